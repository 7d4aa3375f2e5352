/*
 * Builds the update dialog and the release notes card, and opens each in an overlay. The dialog
 * reads what it shows from the Updater: on each change signal it compares a fingerprint of that
 * state, rebuilds its body when the fingerprint differs, and otherwise just moves the progress
 * bar. Its buttons call back into the Updater or close the overlay. Each opener hands the overlay
 * a builder that runs once for opening and again for a language change. Card heights come from the
 * wrapped text at a given width, so the widgets here answer heightForWidth and the placement asks
 * for it.
 */
#include "update/update_view.h"

#include "base/guard.h"
#include "kit/overlay_widget.h"
#include "kit/ui.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"
#include "store/i18n.h"

#include <QAccessible>
#include <QApplication>
#include <QTimer>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace kirro {

namespace {

constexpr QRgb kInk = palette::ink;
constexpr QRgb kGrey = palette::muted;
constexpr QRgb kViolet = palette::violet;
constexpr QRgb kNoteText = palette::night;
constexpr QRgb kNotesGround = 0xFFF4F1FF;
constexpr QRgb kTrack = palette::lavender;

// The barrier both dialogs open over: ink at 30 %.
QColor barrierColor()
{
    QColor c = argb(kInk);
    c.setAlphaF(0.3);
    return c;
}

StickerStyle cardStyle()
{
    StickerStyle s;
    s.fill = Qt::white;
    s.shadowColor = argb(kInk);
    s.borderColor = argb(kInk);
    s.radius = 22;
    s.drop = 6;
    s.borderWidth = 2;
    s.tilt = 0;
    // The 48 px of side padding leave 372 of a 420 px card and 424 of a 472 px one. The size hints
    // below fall back on those two widths before a widget has its own, so they change along with
    // this.
    s.padding = QMarginsF(24, 22, 24, 20);
    return s;
}

TextStyle titleStyle() { return t(22, 800, argb(kInk)); }
TextStyle greyStyle() { return t(15, 400, argb(kGrey)); }

TextLabel* wrapped(const QString& text, const TextStyle& style)
{
    auto* l = new TextLabel(text, style);
    l->setFit(Fit::wrap);
    setSpokenName(l, text);
    return l;
}

QWidget* gap(int h)
{
    auto* w = new QWidget;
    w->setFixedHeight(h);
    // Clicks on the gap go to the widget behind it.
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    return w;
}

// A dialog button: a Press that takes the keyboard focus, answers Space and
// Return, shows its focus and tells assistive tools it is a button.
class DialogButton : public Press {
public:
    DialogButton(const QString& label, bool violet, std::function<void()> onTap)
        : Press(makeLabel(label, violet), onTap, style(violet)), tap_(std::move(onTap))
    {
        setObjectName(label);
        setSpokenName(this, label);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }
    // Keys, assistive tools and UpdateDialog::tap all press the button through here.
    void activate()
    {
        if (tap_) guarded("update button", tap_);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->modifiers() == Qt::NoModifier
            && (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
            activate();
            return;
        }
        Press::keyPressEvent(e);
    }
    // The ring shows when the keyboard brought the focus, not when the
    // dialog gave it to its first button.
    void focusInEvent(QFocusEvent* e) override
    {
        Press::focusInEvent(e);
        ring_ = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason;
        update();
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        Press::focusOutEvent(e);
        ring_ = false;
        update();
    }
    bool focusRingShown() const override { return ring_ && hasFocus(); }

private:
    static QWidget* makeLabel(const QString& label, bool violet)
    {
        auto* l = new TextLabel(label, t(15, 800, violet ? QColor(Qt::white) : argb(kInk)));
        l->setAlignment(Qt::AlignCenter);
        return l;
    }
    static PressStyle style(bool violet)
    {
        PressStyle s;
        s.fill = violet ? argb(kViolet) : QColor(Qt::white);
        s.shadowColor = argb(kInk);
        s.radius = 14;
        s.drop = 3;
        s.lift = 1;
        s.height = 46;
        s.padding = QMarginsF(18, 0, 18, 0);
        return s;
    }
    std::function<void()> tap_;
    bool ring_ = false;
};

class DialogButtonAccessible : public QAccessibleWidget {
public:
    explicit DialogButtonAccessible(DialogButton* w) : QAccessibleWidget(w, QAccessible::Button)
    {
        addControllingSignal(QStringLiteral("destroyed()"));
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name == pressAction()) static_cast<DialogButton*>(widget())->activate();
    }
};

class UpdateBarAccessible : public QAccessibleWidget {
public:
    explicit UpdateBarAccessible(UpdateBar* w) : QAccessibleWidget(w, QAccessible::ProgressBar) {}
    QString text(QAccessible::Text t) const override
    {
        // A value of 0.426 reads as "43 %". While the progress is unknown the text is empty.
        if (t == QAccessible::Value) {
            const auto v = static_cast<UpdateBar*>(widget())->value();
            return v ? QStringLiteral("%1 %").arg(std::lround(*v * 100)) : QString();
        }
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* updateAccessible(const QString&, QObject* o)
{
    // DialogButton carries no Q_OBJECT, so qobject_cast cannot find it and dynamic_cast does.
    // Returning null leaves other objects to the remaining factories.
    if (auto* b = dynamic_cast<DialogButton*>(o)) return new DialogButtonAccessible(b);
    if (auto* bar = qobject_cast<UpdateBar*>(o)) return new UpdateBarAccessible(bar);
    return nullptr;
}

void installAccessible()
{
    // The initialiser runs once per process, so each constructor can call this without registering
    // the factory again.
    static const bool once = [] {
        QAccessible::installFactory(updateAccessible);
        return true;
    }();
    (void)once;
}

// A row that puts its children right-aligned and wraps them onto further
// lines when they do not fit, 10 px apart both ways.
class WrapRow : public QWidget {
public:
    static constexpr int kGap = 10;
    void add(QWidget* w)
    {
        w->setParent(this);
        items_.append(w);
        updateGeometry();
    }
    const QList<QWidget*>& items() const { return items_; }
    bool hasHeightForWidth() const override { return true; }
    // Measuring and placing share place(), so the height promised to the layout is the one the
    // wrapped lines take.
    int heightForWidth(int w) const override { return place(w, false); }
    QSize sizeHint() const override
    {
        int width = 0, height = 0;
        for (QWidget* i : items_) {
            const QSize s = i->sizeHint();
            // The gap goes before each item but the first: 80, 90 and 100 wide make 290. This is
            // the width of one unbroken line.
            width += s.width() + (width ? kGap : 0);
            height = std::max(height, s.height());
        }
        return {width, height};
    }
    // A minimum width of 0 lets the row become narrower than its single line, which is what makes
    // it wrap.
    QSize minimumSizeHint() const override { return {0, heightForWidth(width() > 0 ? width() : 372)}; }

protected:
    // The children get their positions here, on a resize, so they are added before the row is laid
    // out.
    void resizeEvent(QResizeEvent*) override { place(width(), true); }

private:
    // With apply false this just measures. Items 120, 110 and 150 wide and 46 high in a width of
    // 372: the first two use 240, the third would need 400 and opens a second line. The first line
    // then starts at x 132 and the second at 222, and the height is 46 + 10 + 46 = 102.
    int place(int width, bool apply) const
    {
        // Lines are filled left to right, then each is pushed to the right.
        QList<QList<QWidget*>> lines{{}};
        int used = 0;
        for (QWidget* i : items_) {
            const int w = i->sizeHint().width();
            // The check for an empty line keeps an item wider than the row from leaving a blank
            // line above it; it gets a line to itself and is cut to the row's width below.
            if (!lines.last().isEmpty() && used + kGap + w > width) {
                lines.append(QList<QWidget*>());
                used = 0;
            }
            used += (lines.last().isEmpty() ? 0 : kGap) + w;
            lines.last().append(i);
        }
        int y = 0;
        for (const auto& line : lines) {
            int lineW = 0, lineH = 0;
            for (QWidget* i : line) {
                lineW += i->sizeHint().width() + (lineW ? kGap : 0);
                lineH = std::max(lineH, i->sizeHint().height());
            }
            int x = std::max(0, width - lineW);
            for (QWidget* i : line) {
                const QSize s = i->sizeHint();
                if (apply) i->setGeometry(x, y, std::min(s.width(), width), s.height());
                x += s.width() + kGap;
            }
            y += lineH + kGap;
        }
        // Takes off the gap added after the last line. A row without items still passes through
        // one empty line, so y is 10 and the result 0.
        return std::max(0, y - kGap);
    }
    QList<QWidget*> items_;
};

// The What's New list: as tall as its entries, at most 420, then it scrolls.
class NotesScroll : public QScrollArea {
public:
    static constexpr int kMax = 420;
    NotesScroll()
    {
        QSizePolicy p(QSizePolicy::Expanding, QSizePolicy::Preferred);
        p.setHeightForWidth(true);
        setSizePolicy(p);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        // The scroll area answers for the height of its content, so without a widget or a layout
        // inside there is nothing to measure.
        if (!widget() || !widget()->layout()) return 0;
        const int h = widget()->layout()->totalHeightForWidth(w);
        if (h <= kMax) return h;
        // Past the maximum the scroll bar appears and takes part of the width, so the text is
        // measured again at what remains; the result stays capped.
        return std::min(kMax, widget()->layout()->totalHeightForWidth(w - verticalScrollBar()->sizeHint().width()));
    }
    QSize sizeHint() const override { return {424, heightForWidth(width() > 0 ? width() : 424)}; }
    // Lets the list shrink when the window is too low for the whole card, so the title and the
    // button keep their room.
    QSize minimumSizeHint() const override { return {0, 0}; }
};

// "You have this": green text on a mint pill.
class Pill : public QWidget {
public:
    explicit Pill(const QString& text) : text_(text)
    {
        setObjectName(QStringLiteral("pill"));
        setSpokenName(this, text);
        const QSizeF s = measureText(text, style());
        // Rounded up so the text is not cut. The extra 16 and 4 are the insets of 8 and 2 on each
        // side in paintEvent; text of 60.3 by 15.2 gives a pill of 77 by 20.
        setFixedSize(int(std::ceil(s.width())) + 16, int(std::ceil(s.height())) + 4);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        p.fillPath(RRect{r, r.height() / 2}.path(), argb(0xFFD6F7E5));
        paintText(p, r.adjusted(8, 2, -8, -2), text_, style(), Qt::AlignCenter);
    }

private:
    static TextStyle style() { return t(12, 800, argb(palette::forest)); }
    QString text_;
};

// A card inside a column whose width the card fixes.
Sticker* makeCard(QWidget* owner)
{
    auto* sticker = new Sticker(cardStyle(), owner);
    // The callers space their rows with explicit gaps, so the layout adds none of its own.
    sticker->contentLayout()->setSpacing(0);
    auto* lay = new QVBoxLayout(owner);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(sticker);
    return sticker;
}

void clearLayout(QLayout* l)
{
    while (QLayoutItem* item = l->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // The widget may be the button whose handler is running right now, so it is deleted
            // later, from the event loop. Hiding it keeps it from showing beside its replacement
            // until then.
            w->hide();
            w->deleteLater();
        }
        // takeAt hands the item over to the caller; the widget is not deleted with it.
        delete item;
    }
}

// Places the card centred at its preferred height for the given width.
std::function<QRect(QRect, QWidget*, qreal)> centred(std::function<int(QRect)> width)
{
    return [width = std::move(width)](QRect area, QWidget* card, qreal) {
        const int w = width(area);
        // A card that wraps text must be asked for its height at the width it will get. The area
        // caps it, so a tall card does not run off the window. In an area of 800 by 600, a card of
        // 420 by 300 lands at 190, 150.
        const int h = std::min(area.height(), card->hasHeightForWidth() ? card->heightForWidth(w) : card->sizeHint().height());
        return QRect(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2, w, h);
    };
}

} // namespace

// ---- notes ---------------------------------------------------------------

QList<NoteLine> noteLines(const QString& text)
{
    static const QRegularExpression trailing(QStringLiteral("\\s+$"));
    static const QRegularExpression headingMark(QStringLiteral("^#+\\s*"));
    static const QRegularExpression bullet(QStringLiteral("^\\s*[-*] "));
    QList<NoteLine> out;
    // Each line is a copy because it is trimmed in place. Trimming also removes the carriage
    // return of a Windows line end and turns a line of blanks into an empty one, which is dropped.
    for (QString line : text.split(u'\n')) {
        line.remove(trailing);
        if (line.isEmpty()) continue;
        // Any number of marks gives the same kind of heading, so "## Fixed" becomes "Fixed". The
        // mark must be the first character; an indented one stays plain text.
        if (line.startsWith(u'#')) {
            out.append({NoteLine::heading, line.remove(headingMark)});
            continue;
        }
        // The mark needs a space after it: "  - Faster" is a bullet with the text "Faster", while
        // "-5" stays plain. The indent is lost, so nested bullets come out at one level.
        const auto m = bullet.match(line);
        if (m.hasMatch()) {
            out.append({NoteLine::bullet, line.mid(m.capturedEnd())});
            continue;
        }
        out.append({NoteLine::plain, line});
    }
    return out;
}

// ---- UpdateBar -------------------------------------------------------------

UpdateBar::UpdateBar(std::optional<double> value, QWidget* parent)
    : QWidget(parent), value_(value), sweep_([this] { update(); }, 1400, linearCurve())
{
    installAccessible();
    setFixedHeight(10);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSpokenName(this, l10n().updaterChecking());
}

void UpdateBar::setValue(std::optional<double> value)
{
    // A repeated value, or unknown again after unknown, causes no repaint and no announcement.
    if (value == value_) return;
    const bool was = value_.has_value();
    value_ = value;
    // Going from a known to an unknown value starts the sweep. The other way needs no stop: the
    // running pass ends and sweep() then declines to start another. A hidden bar starts when it is
    // shown.
    if (!value_ && was && isVisible()) sweep();
    QAccessibleValueChangeEvent ev(this, value_ ? QVariant(*value_) : QVariant());
    QAccessible::updateAccessibility(&ev);
    update();
}

void UpdateBar::sweep()
{
    // Without motion the bar shows a still segment.
    if (value_ || reducedMotion() || !isVisible()) return;
    sweep_.jumpTo(0);
    // Each finished pass calls sweep() again, which makes the loop. The conditions above are
    // checked on each round, so a value, a hidden bar or reduced motion ends it.
    sweep_.setOnFinished([this] { sweep(); });
    sweep_.animateTo(1, 1400, linearCurve());
}

void UpdateBar::showEvent(QShowEvent*) { sweep(); }

void UpdateBar::hideEvent(QHideEvent*)
{
    // The callback goes first, so nothing the jump does can start another pass on a hidden bar.
    sweep_.setOnFinished({});
    sweep_.jumpTo(0);
}

void UpdateBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    const qreal radius = r.height() / 2;
    p.fillPath(RRect{r, radius}.path(), argb(kTrack));
    QRectF bar;
    if (value_) {
        bar = QRectF(r.x(), r.y(), r.width() * std::clamp(*value_, 0.0, 1.0), r.height());
    } else {
        // A third of the track sweeping across; still at the start without motion.
        const qreal w = r.width() / 3;
        // The segment enters from outside the left edge and leaves past the right one. On a 300 px
        // track it is 100 wide and x runs from -100 to 300, with 100 at half time.
        const qreal x = reducedMotion() ? r.x() : r.x() - w + (r.width() + w) * sweep_.value();
        bar = QRectF(x, r.y(), w, r.height()).intersected(r);
    }
    // Nothing to fill at a value of 0, or while the segment is still wholly outside the track.
    if (bar.width() <= 0) return;
    // A short fill is narrower than its own rounding, so the track's outline clips it at the ends.
    p.setClipPath(RRect{r, radius}.path());
    p.fillPath(RRect{bar, radius}.path(), argb(kViolet));
}

// ---- UpdateNotes -------------------------------------------------------------

UpdateNotes::UpdateNotes(const QString& text, std::optional<int> maxHeight, QWidget* parent)
    : QWidget(parent), text_(text), maxHeight_(maxHeight), scroll_(new QScrollArea(this)), column_(new QWidget)
{
    setSpokenName(this, text);
    auto* col = new QVBoxLayout(column_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    for (const NoteLine& line : noteLines(text)) {
        QWidget* w = nullptr;
        switch (line.kind) {
        case NoteLine::heading:
            w = wrapped(line.text, t(14, 800, argb(kInk)));
            break;
        case NoteLine::plain:
            w = wrapped(line.text, t(14, 400, argb(kNoteText)));
            break;
        case NoteLine::bullet: {
            w = new QWidget;
            auto* row = new QHBoxLayout(w);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(0);
            auto* dot = new TextLabel(QStringLiteral("•  "), t(14, 800, argb(kViolet)));
            dot->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            row->addWidget(dot, 0, Qt::AlignTop);
            // The text has its own stretching column, so wrapped lines stay clear of the dot.
            row->addWidget(wrapped(line.text, t(14, 400, argb(kNoteText))), 1, Qt::AlignTop);
            setSpokenName(w, line.text);
            break;
        }
        }
        col->addWidget(w);
        col->addSpacing(4);
    }
    scroll_->setWidget(column_);
    // The column follows the viewport's width, which is what makes the labels wrap instead of
    // running out sideways.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without a maximum the box grows to its full text and leaves scrolling to the area around it.
    scroll_->setVerticalScrollBarPolicy(maxHeight_ ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // These come after setWidget, which turns filling on for the column. The rounded ground from
    // paintEvent has to show through all three.
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    column_->setAutoFillBackground(false);
    // Keyboard users scroll long notes.
    scroll_->setFocusPolicy(maxHeight_ ? Qt::StrongFocus : Qt::NoFocus);
    // No layout of its own: the column above asks this box's height for a
    // width, which a layout would answer in its place.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// The insets of 14 and 12 are the 28 and 24 that heightForWidth counts; change them together.
void UpdateNotes::resizeEvent(QResizeEvent*) { scroll_->setGeometry(rect().adjusted(14, 12, -14, -12)); }

int UpdateNotes::heightForWidth(int w) const
{
    const int inner = std::max(0, w - 28);
    const int scrollbar = maxHeight_ ? scroll_->verticalScrollBar()->sizeHint().width() : 0;
    int content = column_->layout()->hasHeightForWidth() ? column_->layout()->heightForWidth(inner)
                                                          : column_->sizeHint().height();
    // Text too tall for the maximum is measured again beside the scroll bar. At a width of 372 and
    // a maximum of 220, a content of 150 gives 174, while 210 would make 234 and is capped at 220.
    if (maxHeight_ && content + 24 > *maxHeight_)
        content = column_->layout()->heightForWidth(std::max(0, inner - scrollbar));
    const int h = content + 24;
    return maxHeight_ ? std::min(h, *maxHeight_) : h;
}

QSize UpdateNotes::sizeHint() const { return {372, heightForWidth(width() > 0 ? width() : 372)}; }

void UpdateNotes::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(RRect{QRectF(rect()), 14}.path(), argb(kNotesGround));
}

// ---- UpdateDialog -------------------------------------------------------------

UpdateDialog::UpdateDialog(Updater& updater, std::function<bool()> beforeRelaunch, std::function<void()> close,
                           QWidget* parent)
    : QWidget(parent), updater_(updater), beforeRelaunch_(std::move(beforeRelaunch)), close_(std::move(close))
{
    installAccessible();
    setFixedWidth(420);
    // The card must exist before the first refresh(), which fills its layout.
    sticker_ = makeCard(this);
    setSpokenName(this, l10n().updaterTitle());
    // With this as the context object, the connection ends together with the dialog.
    connect(&updater_, &Updater::changed, this, [this] { guarded("update dialog", [this] { refresh(); }); });
    refresh();
}

QString UpdateDialog::shape()
{
    // Everything but the progress: a change of it rebuilds the body.
    const bool enabled = updater_.enabled();
    // The separator keeps neighbouring fields apart: version "1" with notes "2x" must not equal
    // "12" with "x". The language is part of it because the labels are translated while the body
    // is built. A missing text and an empty one count as the same.
    return QStringList{enabled ? QStringLiteral("1") : QStringLiteral("0"), QString::number(int(updater_.state())),
                       updater_.installing() ? QStringLiteral("1") : QStringLiteral("0"),
                       updater_.version().value_or(QString()), updater_.notes().value_or(QString()),
                       updater_.current(), updater_.error().value_or(QString()), uiLanguageCode()}
        .join(QChar(0x1F));
}

void UpdateDialog::refresh()
{
    const QString s = shape();
    // The missing body covers the first call, from the constructor.
    if (s != shape_ || !body_) {
        shape_ = s;
        rebuild();
    }
    // The checking face has a bar as well, and that one must keep sweeping, so the state is tested
    // and not just bar_.
    if (bar_ && updater_.state() == UpdateState::downloading && updater_.enabled()) bar_->setValue(updater_.progress());
}

void UpdateDialog::addButton(const QString& label, bool violet, std::function<void()> action)
{
    auto* b = new DialogButton(label, violet, [this, action = std::move(action)] {
        // The action may close the dialog: nothing after it touches this.
        action();
    });
    // rebuild() has to create the row before any button is added. Buttons appear in the order of
    // these calls.
    static_cast<WrapRow*>(buttonRow_)->add(b);
}

void UpdateDialog::rebuild()
{
    // Read before the old body goes, since the focused button is removed with it.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    auto* lay = sticker_->contentLayout();
    clearLayout(lay);
    // The old widgets are on their way out, and some faces create neither a bar nor notes; a stale
    // pointer here would be used by the next refresh().
    bar_ = nullptr;
    notes_ = nullptr;
    body_ = new QWidget;
    auto* col = new QVBoxLayout(body_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    buttonRow_ = new WrapRow;
    const QString version = updater_.version().value_or(QString());
    auto close = [this] {
        if (close_) close_();
    };
    Updater* u = &updater_;
    auto title = [&](const QString& text) {
        auto* l = wrapped(text, titleStyle());
        // title() finds the label by this name.
        l->setObjectName(QStringLiteral("title"));
        col->addWidget(l);
    };
    auto grey = [&](const QString& text) { col->addWidget(wrapped(text, greyStyle())); };

    // A disabled updater shows this face whatever its state is.
    if (!updater_.enabled()) {
        title(l10n().updaterTitle());
        col->addWidget(gap(8));
        grey(l10n().updaterNotSelf());
        addButton(l10n().updaterOk(), true, close);
    } else {
        switch (updater_.state()) {
        // Idle shares the checking face. The bar gets no value, so it sweeps.
        case UpdateState::idle:
        case UpdateState::checking:
            title(l10n().updaterChecking());
            col->addWidget(gap(16));
            bar_ = new UpdateBar;
            setSpokenName(bar_, l10n().updaterChecking());
            col->addWidget(bar_);
            addButton(l10n().updaterCancel(), false, close);
            break;
        case UpdateState::upToDate:
            title(l10n().updaterUpToDate());
            col->addWidget(gap(8));
            grey(l10n().updaterNewest(updater_.current()));
            addButton(l10n().updaterOk(), true, close);
            break;
        case UpdateState::available:
            title(l10n().updaterOut(version));
            col->addWidget(gap(4));
            col->addWidget(wrapped(l10n().updaterYouHave(updater_.current()), t(14, 600, argb(kGrey))));
            // Missing and empty notes both leave out the box along with its gap. Long ones scroll
            // within 220 px, so the buttons stay in view.
            if (updater_.notes() && !updater_.notes()->isEmpty()) {
                col->addWidget(gap(14));
                notes_ = new UpdateNotes(*updater_.notes(), 220);
                col->addWidget(notes_);
            }
            addButton(l10n().updaterSkip(), false, [u, close] {
                // The updater acts before the dialog closes. Should its signal rebuild the body in
                // between, this button still exists, because clearLayout defers the deletion.
                u->skip();
                close();
            });
            addButton(l10n().updaterLater(), false, [u, close] {
                u->later();
                close();
            });
            // Installing leaves the dialog open; the updater's change of state then turns it into
            // the download face.
            addButton(l10n().updaterInstall(), true, [u] { u->install(); });
            break;
        case UpdateState::downloading:
            title(l10n().updaterDownloading(version));
            col->addWidget(gap(16));
            // Starts at the current progress, so a dialog opened in the middle of a download does
            // not begin at nothing.
            bar_ = new UpdateBar(updater_.progress());
            setSpokenName(bar_, l10n().updaterDownloading(version));
            col->addWidget(bar_);
            // Cancel stops a download; the installer is never cut off, so
            // while it runs there is nothing to offer.
            if (!updater_.installing()) addButton(l10n().updaterCancel(), false, [u] { u->cancel(); });
            break;
        case UpdateState::ready: {
            title(l10n().updaterReady(version));
            col->addWidget(gap(8));
            grey(l10n().updaterRestartOther());
            addButton(l10n().updaterLater(), false, close);
            // The button holds its own copy of the hook, so pressing it does not reach back into
            // the dialog.
            auto hook = beforeRelaunch_;
            addButton(l10n().updaterRestart(), true, [u, hook] { u->relaunch(hook); });
            break;
        }
        case UpdateState::failed:
            title(l10n().updaterFailedTitle());
            col->addWidget(gap(8));
            grey(updater_.error().value_or(l10n().updaterSomethingWrong()));
            addButton(l10n().updaterClose(), false, close);
            addButton(l10n().updaterTryAgain(), true, [u] {
                // Without a version there is nothing to install yet, so the check is repeated;
                // with one, the installation is.
                if (!u->version())
                    u->check();
                else
                    u->install();
            });
            break;
        }
    }
    col->addWidget(gap(18));
    col->addWidget(buttonRow_);
    lay->addWidget(body_);
    updateGeometry();
    // The overlay places the card again at its new height.
    for (QWidget* p = parentWidget(); p; p = p->parentWidget()) {
        if (auto* o = qobject_cast<Overlay*>(p)) {
            QPointer<Overlay> overlay(o);
            // Deferred until the event loop runs again, after the new body is in place. The
            // overlay is the context and also watched, so nothing happens once it is gone. Focus
            // is given back just when the card had it, so a rebuild does not take it from
            // elsewhere. During construction from showUpdateDialog there is no parent yet and the
            // loop finds no overlay.
            QTimer::singleShot(0, o, [overlay, hadFocus] {
                if (!overlay) return;
                overlay->relayout();
                if (hadFocus) overlay->focusFirst();
            });
            break;
        }
    }
}

// Asks the card's layout for the height its wrapped text needs at the dialog's fixed width.
QSize UpdateDialog::sizeHint() const { return {420, layout()->heightForWidth(420)}; }

QString UpdateDialog::title() const
{
    auto* l = body_ ? body_->findChild<TextLabel*>(QStringLiteral("title")) : nullptr;
    return l ? l->text() : QString();
}

QStringList UpdateDialog::buttons() const
{
    QStringList out;
    if (!buttonRow_) return out;
    for (QWidget* w : static_cast<WrapRow*>(buttonRow_)->items()) out << w->accessibleName();
    return out;
}

bool UpdateDialog::tap(const QString& label)
{
    if (!buttonRow_) return false;
    for (QWidget* w : static_cast<WrapRow*>(buttonRow_)->items())
        if (w->accessibleName() == label) {
            static_cast<DialogButton*>(w)->activate();
            // Returns at once, because the action may have rebuilt the body and replaced the row
            // this loop walks.
            return true;
        }
    return false;
}

Overlay* showUpdateDialog(QWidget* context, std::function<bool()> beforeRelaunch, Updater* updater)
{
    Updater& u = updater ? *updater : Updater::instance();
    // A running download or a finished one is left alone and shown as it stands; opening the
    // dialog in any other state starts a check.
    if (u.state() != UpdateState::downloading && u.state() != UpdateState::ready) u.check();
    // The dialog is built before its overlay exists, so its close action holds this shared slot,
    // which is filled once the overlay is open. The QPointer inside turns null when the overlay is
    // deleted, and closing then does nothing.
    auto overlay = std::make_shared<QPointer<Overlay>>();
    QPointer<Updater> live(&u);
    auto build = [live, overlay, beforeRelaunch = std::move(beforeRelaunch)]() -> QWidget* {
        // The builder is kept for language changes and may run after the updater is gone.
        if (!live) return nullptr;
        return new UpdateDialog(*live, beforeRelaunch, [overlay] {
            if (*overlay) (*overlay)->dismiss();
        });
    };
    OverlayOptions o;
    o.barrier = barrierColor();
    o.motionMs = 200;
    o.place = centred([](QRect area) { return std::min(420, area.width() - 32); });
    *overlay = Overlay::open(context, build(), std::move(o));
    (*overlay)->rebuildOnLanguage(build);
    return *overlay;
}

// ---- WhatsNew ---------------------------------------------------------------

WhatsNew::WhatsNew(Updater& updater, std::function<void()> close, QWidget* parent) : QWidget(parent)
{
    installAccessible();
    setSpokenName(this, l10n().updaterWhatsNew());
    sticker_ = makeCard(this);
    auto* col = sticker_->contentLayout();
    auto* title = wrapped(l10n().updaterWhatsNew(), titleStyle());
    col->addWidget(title);
    col->addWidget(gap(14));
    // Read while the card is built; the card keeps no reference to the updater, so a language
    // change reads them again with a new card.
    const QList<ReleaseNote> notes = releaseNotes(updater.options().notesDir, updater.current());
    if (notes.isEmpty()) {
        col->addWidget(wrapped(l10n().updaterNoNotes(), greyStyle()));
    } else {
        auto* list = new QWidget;
        auto* lcol = new QVBoxLayout(list);
        lcol->setContentsMargins(0, 0, 0, 0);
        lcol->setSpacing(0);
        for (int i = 0; i < notes.size(); ++i) {
            const ReleaseNote& n = notes[i];
            versions_ << n.version;
            if (i > 0) lcol->addWidget(gap(16));
            auto* row = new QHBoxLayout;
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(0);
            auto* head = new TextLabel(l10n().updaterVersion(n.version), t(16, 800, argb(kInk)));
            setSpokenName(head, head->text());
            row->addWidget(head);
            // Just the first entry can carry the pill, and it does so when its version is the
            // running one. pill_ records that it is there.
            if (i == 0 && n.version == updater.current()) {
                pill_ = true;
                row->addSpacing(8);
                auto* pill = new Pill(l10n().updaterYouHaveThis());
                row->addWidget(pill, 0, Qt::AlignVCenter);
            }
            row->addStretch(1);
            lcol->addLayout(row);
            lcol->addWidget(gap(8));
            // No maximum here: the boxes take their full height and the list around them scrolls
            // as one.
            lcol->addWidget(new UpdateNotes(n.notes));
        }
        auto* scroll = new NotesScroll;
        scroll->setWidget(list);
        // setWidget paints the list's ground; the card shows through.
        list->setAutoFillBackground(false);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setAutoFillBackground(false);
        // Lets the keyboard scroll the list, since the boxes inside take no focus.
        scroll->setFocusPolicy(Qt::StrongFocus);
        scroll->setObjectName(QStringLiteral("notes"));
        col->addWidget(scroll);
    }
    col->addWidget(gap(18));
    auto* row = new WrapRow;
    row->add(new DialogButton(l10n().updaterOk(), true, [close = std::move(close)] {
        if (close) close();
    }));
    // Added to the card and not to the list, so the button stays in place while the notes scroll.
    col->addWidget(row);
}

QSize WhatsNew::sizeHint() const { return {472, layout()->heightForWidth(472)}; }

Overlay* showWhatsNew(QWidget* context, Updater* updater)
{
    Updater& u = updater ? *updater : Updater::instance();
    // The same slot as in showUpdateDialog: the close action needs an overlay that does not exist
    // yet.
    auto overlay = std::make_shared<QPointer<Overlay>>();
    QPointer<Updater> live(&u);
    auto build = [live, overlay]() -> QWidget* {
        if (!live) return nullptr;
        return new WhatsNew(*live, [overlay] {
            if (*overlay) (*overlay)->dismiss();
        });
    };
    OverlayOptions o;
    o.barrier = barrierColor();
    o.motionMs = 200;
    // At most 472 wide, and in a narrower window 16 px clear on each side: an area of 480 gives
    // 448.
    o.place = centred([](QRect area) { return std::min(472, area.width() - 32); });
    *overlay = Overlay::open(context, build(), std::move(o));
    (*overlay)->rebuildOnLanguage(build);
    return *overlay;
}

} // namespace kirro
