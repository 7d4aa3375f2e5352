#include "editor/quick_note_sheet_view.h"

#include "base/guard.h"
#include "editor/quick_note_large_view.h"
#include "kit/overlay_widget.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

namespace kirro {

namespace {

const QString kPencil = QStringLiteral("<path d=\"M12 20h9M16.5 3.5a2.1 2.1 0 0 1 3 3L7 19l-4 1 1-4Z\"/>");

// A box of one size that says so (a layout would report its icon's size).
class IconBox : public QWidget {
public:
    IconBox(QSize size, QWidget* icon) : size_(size)
    {
        setFixedSize(size);
        icon->setParent(this);
        const QSize s = icon->sizeHint();
        icon->setGeometry((size.width() - s.width()) / 2, (size.height() - s.height()) / 2, s.width(), s.height());
    }
    QSize sizeHint() const override { return size_; }

private:
    QSize size_;
};

// Under the card's solid middle, just below the overlays: an opaque widget
// there tells the window that the page under it needs no painting, so a card
// that grows by a line repaints itself and its edges, not the page under all
// of it. The card at rest paints over it whole.
class SolidUnder : public QWidget {
public:
    explicit SolidUnder(QWidget* window) : QWidget(window)
    {
        setObjectName(QStringLiteral("sheetSolid"));
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent* e) override { QPainter(this).fillRect(e->rect(), argb(0xFF1E1B2E)); }
};

// The spring of the opening: mass 1, stiffness 320, damping ratio 0.78.
Spring openSpring() { return Spring{1, 320, 0.78 * 2 * std::sqrt(320.0)}; }

} // namespace

// ---- QuickOverlay ---------------------------------------------------------

QuickOverlay::QuickOverlay(QWidget* page, QuickBox* box, bool centered)
    : QObject(page), page_(page), box_(box), centered_(centered)
{
    // The box waits here, hidden, while the sheet is closed.
    home_ = new QWidget(page);
    home_->hide();
    home_->setObjectName(QStringLiteral("quickBoxHome"));
    box_->setParent(home_);
}

QuickOverlay::~QuickOverlay()
{
    // Gone (with its page, as a rule) while open: the box it holds goes too,
    // and the sheet goes without a closing motion that would hand the focus
    // back to a page that is half gone.
    if (sheet_ && box_) {
        QWidget* f = QApplication::focusWidget();
        if (f && (f == box_ || box_->isAncestorOf(f))) f->clearFocus();
        delete box_;
    }
    if (overlay_) overlay_->deleteLater();
}

void QuickOverlay::show()
{
    if (sheet_ || !page_ || !box_) return;
    QPointer<QuickOverlay> self = this;
    sheet_ = new NoteSheet(centered_, [self] {
        if (self) self->closed();
    }, box_);
    OverlayOptions o;
    o.barrier = Qt::transparent;
    o.dismissible = false;
    o.place = [](QRect area, QWidget*, qreal) { return area; };
    overlay_ = Overlay::open(page_, sheet_, std::move(o));
}

void QuickOverlay::hide()
{
    if (!sheet_) return;
    sheet_->release();
    if (box_ && home_) {
        box_->hide();
        box_->setParent(home_);
    }
    sheet_ = nullptr;
    if (overlay_) overlay_->dismiss();
    overlay_ = nullptr;
}

void QuickOverlay::setCentered(bool centered)
{
    if (centered == centered_) return;
    centered_ = centered;
    if (sheet_) sheet_->setCentered(centered);
}

void QuickOverlay::closed()
{
    if (onClose_) guarded("quick sheet closed", onClose_);
    else hide();
}

// ---- NoteSheet ------------------------------------------------------------

NoteSheet::NoteSheet(bool centered, std::function<void()> onClose, QWidget* content, QWidget* parent)
    : QWidget(parent), centered_(centered), onClose_(std::move(onClose)), content_(content)
{
    setFocusPolicy(Qt::StrongFocus);
    frame_ = new QWidget(this);
    auto* l = new QVBoxLayout(frame_);
    l->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(frame_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setFocusPolicy(Qt::NoFocus);
    l->addWidget(scroll_);
    if (content_) {
        scroll_->setWidget(content_);
        // The scroll area would paint the page's ground behind the card.
        content_->setAutoFillBackground(false);
        content_->show();
        content_->installEventFilter(this);
    }
    watch(frame_);
    t_.setOnFrame([this] {
        update();
        if (!moving()) frame_->update();
        placeSolid();
    });
    t_.jumpTo(0);
    connect(&EnlargedFlag::instance(), &EnlargedFlag::changed, this, [this] {
        update();
        frame_->update();
        placeSolid();
    });
}

NoteSheet::~NoteSheet()
{
    delete solid_;
    // The box belongs to the page; it must not go down with the sheet.
    if (QWidget* c = release()) c->setParent(nullptr);
}

QWidget* NoteSheet::release()
{
    // Removed: a closing motion still running must not call the action.
    onClose_ = nullptr;
    if (!content_ || scroll_->widget() != content_) return nullptr;
    content_->removeEventFilter(this);
    if (solid_) solid_->hide();
    QWidget* c = scroll_->takeWidget();
    c->hide();
    return c;
}

void NoteSheet::setCentered(bool centered)
{
    if (centered == centered_) return;
    centered_ = centered;
    relayout();
    update();
}

bool NoteSheet::contentHidden() const { return EnlargedFlag::instance().value() && !centered_; }

bool NoteSheet::moving() const { return t_.running() || t_.value() != 1; }

void NoteSheet::watch(QObject* o)
{
    o->installEventFilter(this);
    for (QObject* c : o->children()) watch(c);
}

bool NoteSheet::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::ChildAdded) watch(static_cast<QChildEvent*>(e)->child());
    if (e->type() == QEvent::LayoutRequest && !relayouting_ && content_ && scroll_->widget() == content_ &&
        o->isWidgetType() && (o == content_ || content_->isAncestorOf(static_cast<QWidget*>(o)))) {
        // Something in the box grew or shrank (the field by a line): the
        // box's nested layouts settle now, from there up, and the card
        // follows before anything paints. Left to the event loop, each
        // nested layout takes a pass of its own with a frame painted
        // between, and the card, a pass behind, shows a scroll bar for a
        // frame that narrows the box and lays it all out twice.
        relayouting_ = true;
        guarded("sheet layout", [&] {
            for (auto* w = static_cast<QWidget*>(o); w; w = w->parentWidget()) {
                if (QLayout* l = w->layout()) l->activate();
                if (w == content_) break;
            }
            relayout();
        });
        relayouting_ = false;
    }
    // The box moves in the scroll area or takes a new size there.
    if ((e->type() == QEvent::Move || e->type() == QEvent::Resize) && o == content_) placeSolid();
    if (e->type() == QEvent::Paint && !painting_ && (moving() || contentHidden())) {
        // While it moves the card is painted turned from a still; at rest
        // the live widgets paint upright.
        return true;
    }
    return QWidget::eventFilter(o, e);
}

int NoteSheet::contentHeight(int width) const
{
    if (!content_) return 0;
    return content_->hasHeightForWidth() ? content_->heightForWidth(width) : content_->sizeHint().height();
}

QRect NoteSheet::place(QSize window, bool centered, int contentHeight, QMargins m)
{
    const int W = window.width();
    const int H = window.height();
    const int cardContent = contentHeight - m.top() - m.bottom();
    QRect card;
    if (centered) {
        const QRect area(32, 32, std::max(0, W - 64), std::max(0, H - 64));
        const int w = std::min(680, area.width());
        const int h = std::min({cardContent, H - 64, area.height()});
        card = QRect(0, 0, w, std::max(0, h));
        card.moveCenter(area.center());
    } else {
        // The fold float: at most 480 wide, 12 from the sides; 12 above the
        // bottom (no keyboard or safe area here).
        const int w = std::min(480, std::max(0, W - 24));
        const int h = std::min({cardContent, H - 40, H - 12});
        card = QRect((W - w) / 2, H - 12 - std::max(0, h), w, std::max(0, h));
    }
    return card.marginsAdded(m);
}

NoteField* NoteSheet::shownField() const
{
    if (!content_) return nullptr;
    for (NoteField* f : content_->findChildren<NoteField*>())
        if (f->isVisibleTo(content_)) return f;
    return nullptr;
}

QRect NoteSheet::cardGeometry() const { return frame_->geometry().marginsRemoved(QuickBox::cardMargins()); }

void NoteSheet::relayout()
{
    const QMargins m = QuickBox::cardMargins();
    // The width the content gets decides its height.
    const QRect probe = place(size(), centered_, 1 << 20, m);
    // The card never outgrows the window: a long text scrolls inside its
    // field, so the keys under it stay on screen.
    if (NoteField* field = shownField()) {
        const auto key = [&] {
            return std::tuple<const void*, int, int, int>(field, field->contentHeight(), field->maximumHeight(),
                                                          probe.width());
        };
        // Measured afresh, with the field at its whole text's height: the
        // layouts' cached heights may predate the last cap.
        if (key() != measured_)
            for (QLayout* l : content_->findChildren<QLayout*>()) l->invalidate();
        const int natural = contentHeight(probe.width()) - field->maximumHeight() + field->contentHeight();
        const int over = natural - probe.height();
        field->setHeightCap(over > 0 ? field->contentHeight() - over : std::numeric_limits<int>::max());
        measured_ = key();
    }
    const int height = contentHeight(probe.width());
    const QRect r = place(size(), centered_, height, m);
    // Content that fits the card at its whole width never shows a scroll
    // bar: once shown, the scroll area measures the content at the width
    // the bar leaves, where a wrapped help line may be one line taller,
    // and keeps the bar (a narrower box, all of it laid out and painted
    // again at each line).
    const Qt::ScrollBarPolicy bar = height <= r.height() ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
    if (scroll_->verticalScrollBarPolicy() != bar) scroll_->setVerticalScrollBarPolicy(bar);
    if (frame_->geometry() != r) frame_->setGeometry(r);
    placeSolid();
}

void NoteSheet::placeSolid()
{
    auto* box = qobject_cast<QuickBox*>(content_.data());
    QWidget* win = window();
    QRect solid;
    if (box && win != this && scroll_->widget() == box && isVisible() && !closing_ && !moving() && !contentHidden()) {
        const QRect viewport(scroll_->viewport()->mapTo(win, QPoint()), scroll_->viewport()->size());
        solid = box->solidRect().translated(box->mapTo(win, QPoint())) & viewport;
    }
    if (solid.isEmpty()) {
        if (solid_) solid_->hide();
        return;
    }
    if (solid_ && solid_->parentWidget() != win) delete solid_;
    if (!solid_) solid_ = new SolidUnder(win);
    if (solid_->isHidden()) {
        // Right under the overlays' layer: over the page, under every sheet.
        QWidget* layer = this;
        while (layer->parentWidget() && layer->parentWidget() != win) layer = layer->parentWidget();
        solid_->stackUnder(layer);
    }
    if (solid_->geometry() != solid) solid_->setGeometry(solid);
    solid_->show();
}

void NoteSheet::resizeEvent(QResizeEvent*) { relayout(); }

void NoteSheet::hideEvent(QHideEvent*)
{
    if (solid_) solid_->hide();
}

void NoteSheet::showEvent(QShowEvent*)
{
    relayout();
    if (opened_) return;
    opened_ = true;
    // After the first frame, if still shown.
    QPointer<NoteSheet> self = this;
    QTimer::singleShot(0, this, [self] {
        if (self) guarded("sheet open", [&] { self->open(); });
    });
}

void NoteSheet::open()
{
    if (closing_ || !isVisible()) return;
    if (reducedMotion()) {
        t_.jumpTo(1);
        frame_->update();
        return;
    }
    relayout();
    grabCard();
    t_.springTo(1, openSpring());
}

void NoteSheet::grabCard()
{
    painting_ = true;
    still_ = frame_->grab();
    painting_ = false;
}

void NoteSheet::close()
{
    if (closing_) return;
    closing_ = true;
    placeSolid();
    QWidget* f = QApplication::focusWidget();
    if (f && (f == this || isAncestorOf(f))) f->clearFocus();
    QPointer<NoteSheet> self = this;
    auto done = [self] {
        if (self && self->onClose_) guarded("sheet close", self->onClose_);
    };
    if (reducedMotion()) {
        t_.jumpTo(0);
        done();
        return;
    }
    grabCard();
    t_.setOnFinished(done);
    t_.animateTo(0, 220, easing(QEasingCurve::InCubic));
}

void NoteSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const qreal v = t_.value();
    const qreal shown = std::clamp<qreal>(v, 0, 1);
    QColor backdrop = argb(0xFF1E1B2E);
    backdrop.setAlphaF(0.35 * shown);
    auto* box = qobject_cast<QuickBox*>(content_.data());
    if (box && !moving() && !contentHidden()) {
        // The card at rest covers the dim inside its solid part: a growing
        // card repaints its whole area, so the dim is laid around it only.
        const QRect viewport(scroll_->viewport()->mapTo(this, QPoint()), scroll_->viewport()->size());
        const QRect solid = box->solidRect().translated(box->mapTo(this, QPoint())) & viewport;
        if (!solid.isEmpty()) p.setClipRegion(QRegion(rect()) - solid);
    }
    p.fillRect(rect(), backdrop);
    p.setClipping(false);
    if (!moving() || still_.isNull() || contentHidden()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = frame_->geometry();
    const QPointF c = card.center();
    if (centered_) {
        p.setOpacity(shown);
        const qreal s = 0.94 + 0.06 * v;
        p.translate(c);
        p.scale(s, s);
        p.translate(-c);
    } else {
        p.translate(0, (1 - v) * 1.15 * card.height());
        p.translate(c);
        p.rotate(qRadiansToDegrees((1 - v) * -0.04));
        p.translate(-c);
    }
    p.drawPixmap(card.topLeft(), still_);
}

void NoteSheet::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape && !(e->modifiers() & ~Qt::KeypadModifier)) {
        close();
        e->accept();
        return;
    }
    e->ignore();
}

void NoteSheet::mousePressEvent(QMouseEvent* e)
{
    e->accept();
    if (e->button() != Qt::LeftButton) return;
    if (!frame_->geometry().contains(e->position().toPoint())) {
        backdropPress_ = true;
        return;
    }
    // A tap on the card that no control took: the note lets go of focus.
    QWidget* f = QApplication::focusWidget();
    if (f && isAncestorOf(f)) f->clearFocus();
}

void NoteSheet::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
    if (!backdropPress_ || e->button() != Qt::LeftButton) return;
    backdropPress_ = false;
    if (!frame_->geometry().contains(e->position().toPoint())) close();
}

// ---- QuickButton ----------------------------------------------------------

class QuickButton::Badge : public QWidget {
public:
    explicit Badge(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(12, 12);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(argb(0xFF1E1B2E));
        p.drawEllipse(QRectF(rect()));
        p.setBrush(argb(0xFFFFD43B));
        p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
    }
};

QuickButton::QuickButton(std::function<void()> onTap, bool badge, QWidget* parent) : QWidget(parent), badge_(badge)
{
    auto* box = new IconBox(QSize(40, 40), new StrokeIcon(kPencil, 18, 2.5, argb(0xFF1E1B2E)));
    PressStyle s;
    s.fill = argb(0xFFFFFFFF);
    s.shadowColor = argb(0xFF1E1B2E);
    s.radius = 12;
    s.drop = 3;
    s.lift = 1;
    s.height = 40;
    onTap_ = std::move(onTap);
    press_ = new Press(box, [this] {
        if (onTap_) onTap_();
    }, s, this);
    press_->setFocusPolicy(Qt::StrongFocus);
    setSpokenName(press_, l10n().noteEditOrCopy());
    press_->installEventFilter(this);
    setSpokenName(this, l10n().noteEditOrCopy());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The dot reaches 3 px beyond the button's top and right edges.
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 3, 3, 0);
    l->addWidget(press_);
    dot_ = new Badge(this);
    dot_->move(40 + 3 - 12, 0);
    dot_->raise();
    dot_->setVisible(badge_);
}

void QuickButton::setOnTap(std::function<void()> f) { onTap_ = std::move(f); }

bool QuickButton::eventFilter(QObject* o, QEvent* e)
{
    if (o == press_ && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if ((k->key() == Qt::Key_Space || k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
            k->modifiers() == Qt::NoModifier) {
            if (onTap_) guarded("quick button", onTap_);
            return true;
        }
    }
    if (o == press_ && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)) update();
    return QWidget::eventFilter(o, e);
}

void QuickButton::setBadge(bool badge)
{
    if (badge == badge_) return;
    badge_ = badge;
    dot_->setVisible(badge_);
}

QSize QuickButton::sizeHint() const
{
    const QSize p = press_->sizeHint();
    return QSize(p.width() + 3, p.height() + 3);
}

void QuickButton::paintEvent(QPaintEvent*)
{
    if (!press_->hasFocus()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(argb(0xFF6D4AFF), 2));
    p.drawPath(RRect{QRectF(press_->geometry()).adjusted(-1, -1, 1, 1), 13}.path());
}

// ---- QuickAccessory -------------------------------------------------------

QuickAccessory::QuickAccessory(std::function<void()> onTap, bool badge, QWidget* parent)
    : StripAccessory(new QuickButton(std::move(onTap), badge), parent)
{
    button_ = findChild<QuickButton*>();
}

// ---- Waiting --------------------------------------------------------------

Waiting::Waiting(bool busy, QWidget* child, QWidget* parent)
    : QWidget(parent), child_(child), busy_(busy), fade_({}, 160, linearCurve())
{
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(child);
    effect_ = new QGraphicsOpacityEffect(this);
    child->setGraphicsEffect(effect_);
    fade_.setOnFrame([this] { apply(); });
    fade_.value(busy_ ? 0.35 : 1);
    watch(child);
    apply();
}

void Waiting::setBusy(bool busy)
{
    if (busy == busy_) return;
    busy_ = busy;
    fade_.value(busy_ ? 0.35 : 1);
    apply();
}

void Waiting::apply()
{
    const qreal o = fade_.value();
    effect_->setOpacity(o);
    // At full opacity the effect only costs.
    effect_->setEnabled(o < 1);
}

void Waiting::watch(QObject* o)
{
    o->installEventFilter(this);
    for (QObject* c : o->children()) watch(c);
}

bool Waiting::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::ChildAdded) watch(static_cast<QChildEvent*>(e)->child());
    if (busy_) {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Enter:
        case QEvent::HoverEnter:
        case QEvent::HoverMove:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(o, e);
}

} // namespace kirro
