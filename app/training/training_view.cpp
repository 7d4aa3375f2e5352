#include "training/training_view.h"

#include "base/clock.h"
#include "base/line_merge.h"
#include "editor/copy_box_view.h"
#include "editor/note_highlight.h"
#include "editor/quick_note_sheet_view.h"
#include "editor/quick_note_view.h"
#include "base/guard.h"
#include "kit/overlay_widget.h"
#include "kit/page_widget.h"
#include "kit/theme.h"
#include "kit/ui.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"
#include "platform/haptics.h"
#include "store/i18n.h"
#include "store/nav.h"
#include "store/settings.h"
#include "store/store.h"
#include "training/training_compare_view.h"
#include "training/training_summary.h"
#include "views/date_picker_view.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QBoxLayout>
#include <QCursor>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextEdit>
#include <QTimer>

#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace kirro {

namespace {

constexpr qreal kPi = std::numbers::pi;
QColor ink() { return argb(palette::ink); }
QColor orange() { return argb(palette::orange); }

// Process-wide: the dates whose completion was celebrated, and the sheet's
// last tab.
QSet<QDate>& cheers()
{
    static QSet<QDate> s;
    return s;
}
QuickTab g_lastTab = QuickTab::text;

// The cards' ground: in the compact layout one white sticker holds every
// card row, each on a thin rule, the first without one.
class CardsArea : public QWidget {
public:
    using QWidget::QWidget;
    void setShared(bool on)
    {
        if (on == shared_) return;
        shared_ = on;
        layout()->setContentsMargins(on ? 14 : 0, on ? 2 : 0, on ? 14 : 0, on ? 14 + 5 : 0);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!shared_) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QRectF box;
        QList<QRectF> rows;
        for (auto* c : findChildren<ExerciseCard*>(Qt::FindDirectChildrenOnly)) {
            if (!c->isVisible()) continue;
            rows << QRectF(c->geometry());
            box = box.united(QRectF(c->geometry()));
        }
        if (rows.isEmpty()) return;
        InkBox ink;
        ink.radius = 24;
        ink.borderWidth = 2;
        ink.drop = 5;
        ink.paint(p, QRectF(0, box.top() - 2, width(), box.height() + 4 + 12));
        std::sort(rows.begin(), rows.end(), [](const QRectF& a, const QRectF& b) { return a.top() < b.top(); });
        p.setPen(Qt::NoPen);
        p.setBrush(argb(palette::line));
        for (int i = 1; i < rows.size(); ++i) p.drawRect(QRectF(rows[i].left(), rows[i].top(), rows[i].width(), 2));
    }

private:
    bool shared_ = false;
};

// The empty day's note: a dashed outline around the text and the rest switch.
class EmptyNote : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintDashed(p, rect(), argb(0xFFB7AEDB), 24, 2, 6, 5);
    }
};

StickerStyle inkSticker(qreal radius, qreal drop, QMarginsF padding)
{
    StickerStyle st;
    st.radius = radius;
    st.drop = drop;
    st.borderWidth = 2;
    st.padding = padding;
    return st;
}

} // namespace

// ---- time pill --------------------------------------------------------------

namespace {

// The pill is a button that opens its field; the week grid a list of days.
QAccessibleInterface* trainingAccessible(const QString&, QObject* o)
{
    if (auto* p = qobject_cast<TimePill*>(o)) return new QAccessibleWidget(p, QAccessible::Button);
    if (auto* g = qobject_cast<VsGrid*>(o)) return new QAccessibleWidget(g, QAccessible::List);
    return nullptr;
}

void installTrainingAccessible()
{
    static const bool once = [] {
        QAccessible::installFactory(trainingAccessible);
        return true;
    }();
    Q_UNUSED(once);
}

} // namespace

TimePill::TimePill(std::function<void(std::optional<qint64>)> onSet, QWidget* parent)
    : QWidget(parent), onSet_(std::move(onSet))
{
    installTrainingAccessible();
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    field_ = new QLineEdit(this);
    field_->setFrame(false);
    field_->setAlignment(Qt::AlignCenter);
    field_->setFont(t(17, 800).font());
    field_->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9]{0,3}"_s), field_));
    field_->setMaxLength(3);
    field_->setPlaceholderText(u"0"_s);
    field_->setInputMethodHints(Qt::ImhDigitsOnly);
    QPalette pal = field_->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    field_->setPalette(pal);
    field_->installEventFilter(this);
    field_->hide();
    connect(field_, &QLineEdit::returnPressed, this, [this] { guarded("time pill", [this] { done(); }); });
}

QString TimePill::text() const
{
    return minutes_ ? l10n().trainingMinutes(QString::number(*minutes_)) : l10n().trainingAddTime();
}

void TimePill::set(std::optional<qint64> minutes, bool own)
{
    if (minutes == minutes_ && own == own_ && !toolTip().isEmpty()) return;
    minutes_ = minutes;
    own_ = own;
    const QString tip = own ? l10n().trainingTimeOwn()
                            : (minutes ? l10n().trainingTimeSummed() : l10n().trainingTimeUnset());
    setToolTip(tooltipText(tip));
    setSpokenName(this, text());
    setAccessibleDescription(tip);
    updateGeometry();
    update();
}

QSizeF TimePill::naturalSize() const
{
    if (editing_) {
        const qreal unit = measureText(u" "_s + l10n().trainingMinutesUnit(), t(17, 800)).width();
        return QSizeF(std::ceil(11 + 44 + unit + 11), 6 + 22 + 6 + 3);
    }
    const QSizeF m = measureText(text(), t(17, 800));
    return QSizeF(std::ceil(m.width() + 22), std::ceil(m.height() + 12 + 3));
}

QSize TimePill::sizeHint() const
{
    const QSizeF n = naturalSize();
    return QSize(int(std::ceil(n.width() * scale_)), int(std::ceil(n.height() * scale_)));
}

void TimePill::setScale(qreal scale)
{
    scale = std::clamp<qreal>(scale, 0.05, 1);
    if (std::abs(scale - scale_) < 1e-3) return;
    scale_ = scale;
    placeField();
    updateGeometry();
    update();
}

void TimePill::placeField()
{
    field_->setFont(t(17 * scale_, 800).font());
    field_->setGeometry(QRectF(11 * scale_, 6 * scale_, 44 * scale_, 22 * scale_).toRect());
}

void TimePill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale_, scale_);
    InkBox box;
    box.radius = 16;
    box.drop = 3;
    box.borderWidth = 2;
    box.color = editing_ || own_ ? orange() : QColor(Qt::white);
    const QSizeF n = naturalSize();
    const QRectF r(0, 0, n.width(), n.height() - 3);
    box.paint(p, r);
    if (editing_) {
        paintText(p, QRectF(11 + 44, 0, n.width() - 55, r.height()), u" "_s + l10n().trainingMinutesUnit(), t(17, 800));
        return;
    }
    paintText(p, r, text(), minutes_ ? t(17, 800) : t(17, 800, argb(palette::muted)), Qt::AlignCenter);
    if (hasFocus()) paintRing(p, r.adjusted(2, 2, -2, -2));
}

void TimePill::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && !editing_) guarded("time pill", [this] { start(); });
}

void TimePill::keyPressEvent(QKeyEvent* e)
{
    if (!editing_ && (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return)) start();
    else QWidget::keyPressEvent(e);
}

void TimePill::start()
{
    field_->setText(minutes_ ? QString::number(*minutes_) : QString());
    field_->selectAll();
    editing_ = true;
    placeField();
    field_->show();
    updateGeometry();
    update();
    QPointer<QLineEdit> f(field_);
    QTimer::singleShot(0, this, [f] {
        if (f) {
            f->setFocus(Qt::OtherFocusReason);
            f->selectAll();
        }
    });
}

void TimePill::done()
{
    if (!editing_) return;
    editing_ = false;
    field_->hide();
    updateGeometry();
    update();
    bool ok = false;
    const qint64 v = field_->text().trimmed().toLongLong(&ok);
    const std::optional<qint64> value = ok && v != 0 ? std::optional<qint64>(v) : std::nullopt;
    if (value != minutes_ && onSet_) onSet_(value);
}

void TimePill::cancel()
{
    editing_ = false;
    field_->hide();
    updateGeometry();
    update();
}

bool TimePill::eventFilter(QObject* o, QEvent* e)
{
    if (o == field_) {
        if (e->type() == QEvent::FocusOut && editing_) guarded("time pill", [this] { done(); });
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            cancel();
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

// ---- sets pill and the compact pill line ---------------------------------------

SetsPill::SetsPill(QWidget* parent) : QWidget(parent) {}

void SetsPill::setText(const QString& text)
{
    if (text == text_) return;
    text_ = text;
    setSpokenName(this, text);
    updateGeometry();
    update();
}

QSizeF SetsPill::naturalSize() const
{
    // A white sticker: 11 x 6 inside a 2 px border, with a 3 px drop.
    const QSizeF m = measureText(text_, t(17, 800));
    return QSizeF(std::ceil(m.width() + 22 + 4), std::ceil(m.height() + 12 + 4 + 3));
}

QSize SetsPill::sizeHint() const
{
    const QSizeF n = naturalSize();
    return QSize(int(std::ceil(n.width() * scale_)), int(std::ceil(n.height() * scale_)));
}

void SetsPill::setScale(qreal scale)
{
    scale = std::clamp<qreal>(scale, 0.05, 1);
    if (std::abs(scale - scale_) < 1e-3) return;
    scale_ = scale;
    updateGeometry();
    update();
}

void SetsPill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale_, scale_);
    const QSizeF n = naturalSize();
    InkBox box;
    box.radius = 16;
    box.drop = 3;
    box.borderWidth = 2;
    const QRectF r(0, 0, n.width(), n.height() - 3);
    box.paint(p, r);
    paintText(p, r, text_, t(17, 800), Qt::AlignCenter);
}

PillLine::PillLine(SetsPill* sets, TimePill* time, QWidget* parent) : QWidget(parent), sets_(sets), time_(time)
{
    sets_->setParent(this);
    time_->setParent(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QSizeF PillLine::natural() const
{
    qreal w = 0, h = 0;
    for (QWidget* item : {static_cast<QWidget*>(sets_), static_cast<QWidget*>(time_)}) {
        if (item->isHidden()) continue;
        const QSizeF n = item == sets_ ? sets_->naturalSize() : time_->naturalSize();
        w += (w > 0 ? 8 : 0) + n.width();
        h = std::max(h, n.height());
    }
    return {w, h};
}

qreal PillLine::scaleAt(qreal width) const
{
    const QSizeF n = natural();
    return n.width() > width && n.width() > 0 ? std::max<qreal>(0.05, width / n.width()) : 1.0;
}

QSize PillLine::sizeHint() const
{
    const QSizeF n = natural();
    return QSize(int(std::ceil(n.width())), int(std::ceil(n.height())));
}

int PillLine::heightForWidth(int w) const { return int(std::ceil(natural().height() * scaleAt(w))); }

void PillLine::resizeEvent(QResizeEvent*) { place(); }

bool PillLine::event(QEvent* e)
{
    // A pill's text changed its size: the line fits itself again.
    if (e->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return QWidget::event(e);
}

void PillLine::place()
{
    const qreal k = scaleAt(width());
    sets_->setScale(k);
    time_->setScale(k);
    qreal x = 0;
    const qreal h = natural().height() * k;
    for (QWidget* item : {static_cast<QWidget*>(sets_), static_cast<QWidget*>(time_)}) {
        if (item->isHidden()) continue;
        const QSize s = item->sizeHint();
        item->setGeometry(QRectF(x, (h - s.height()) / 2, s.width(), s.height()).toRect());
        x += s.width() + 8 * k;
    }
}

// ---- celebration ------------------------------------------------------------

SunriseCat* SunriseCat::show(QWidget* context)
{
    if (reducedMotion() || !context) return nullptr;
    return new SunriseCat(context->window());
}

SunriseCat::SunriseCat(QWidget* window) : QWidget(window)
{
    setObjectName(u"sunrise-cat"_s);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    window->installEventFilter(this);
    c_.setOnFrame([this] { update(); });
    c_.jumpTo(0);
    c_.setOnFinished([this] {
        if (c_.value() < 1) return;
        hide();
        deleteLater();
    });
    place();
    QWidget::show();
    raise();
    later(this, 700, [this] {
        c_.animateTo(1, 4200, linearCurve());
        const int impacts[] = {1650, 2250, 2730, 3210};
        for (int ms : impacts)
            later(this, ms, [] {
                if (Haptics::enabled) Haptics::tap();
            });
    });
}

void SunriseCat::place()
{
    if (QWidget* w = parentWidget()) setGeometry(w->rect());
}

bool SunriseCat::eventFilter(QObject* o, QEvent* e)
{
    if (o == parentWidget() && e->type() == QEvent::Resize) place();
    return QWidget::eventFilter(o, e);
}

namespace {

qreal bezier(qreal x1, qreal y1, qreal x2, qreal y2, qreal t) { return cubic(x1, y1, x2, y2)(t); }

qreal rise(const std::function<qreal(qreal)>& curve, qreal v, qreal a, qreal b)
{
    if (v > 0.82) return 1 - bezier(0.55, 0.055, 0.675, 0.19, (v - 0.82) / 0.18);
    return curve(std::clamp((v - a) / (b - a), 0.0, 1.0));
}

// Drawn on the 580 x 548 box whose origin is (222, 222) of the artwork grid.
void paintSun(QPainter& p)
{
    const QPointF c(512 - 222, 410 - 222);
    p.setPen(QPen(argb(palette::yellow), 16, Qt::SolidLine, Qt::RoundCap));
    for (int k = 0; k < 12; ++k) {
        const qreal a = (k * 30 - 90) * kPi / 180;
        const QPointF d(std::cos(a), std::sin(a));
        p.drawLine(c + d * 140, c + d * 176);
    }
    p.setPen(QPen(ink(), 14));
    p.setBrush(argb(palette::yellow));
    p.drawEllipse(c, 106, 106);
}

void paintCat(QPainter& p)
{
    auto at = [](qreal x, qreal y) { return QPointF(x - 222, y - 222); };
    QPainterPath head;
    head.moveTo(at(262, 560));
    head.lineTo(at(282, 318));           // left ear tip
    head.lineTo(at(400, 400));
    head.quadTo(at(512, 370), at(624, 400));
    head.lineTo(at(742, 318));           // right ear tip
    head.lineTo(at(762, 560));
    head.cubicTo(at(770, 700), at(660, 758), at(512, 758));
    head.cubicTo(at(364, 758), at(254, 700), at(262, 560));
    p.setPen(QPen(ink(), 16, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(argb(0xFFFFFBF2));
    p.drawPath(head);
    QPainterPath ears;
    ears.moveTo(at(300, 370));
    ears.lineTo(at(306, 450));
    ears.lineTo(at(370, 410));
    ears.closeSubpath();
    ears.moveTo(at(724, 370));
    ears.lineTo(at(718, 450));
    ears.lineTo(at(654, 410));
    ears.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(orange());
    p.drawPath(ears);
    p.setPen(QPen(ink(), 16, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    for (qreal x : {375.0, 649.0}) {
        QPainterPath eye;
        eye.moveTo(at(x - 36, 548));
        eye.quadTo(at(x, 490), at(x + 36, 548));
        p.drawPath(eye);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(ink());
    p.drawRoundedRect(QRectF(at(494, 605), QSizeF(36, 46 - 18)), 12, 12);
    p.setPen(QPen(ink(), 12, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath mouth;
    mouth.moveTo(at(472, 664));
    mouth.quadTo(at(490, 690), at(512, 664));
    mouth.quadTo(at(534, 690), at(552, 664));
    p.drawPath(mouth);
}

} // namespace

void SunriseCat::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal v = c_.value();
    const qreal w = compact(this) ? 150 : 190;
    const qreal h = w * 548 / 580;
    const QRectF box((width() - w) / 2, height() - h, w, h);
    const qreal k = w / 580;
    const qreal s = rise([](qreal x) { return bezier(0.25, 0.46, 0.45, 0.94, x); }, v, 0, 0.44);
    p.save();
    p.translate(box.topLeft() + QPointF(0, h - 0.86 * h * s));
    const QPointF sunCentre(0.5 * w, 0.3431 * h);
    p.translate(sunCentre);
    p.rotate((0.75 * s + 0.25 * v) * 180);
    p.translate(-sunCentre);
    p.scale(k, k);
    paintSun(p);
    p.restore();
    const qreal c = rise([](qreal x) { return bezier(0.175, 0.885, 0.32, 1.275, x); }, v, 0.36, 0.48);
    const qreal wob = v > 0.48 && v < 0.82 ? std::sin(((v - 0.48) / 0.34) * 3 * kPi) : 0;
    p.save();
    p.translate(box.topLeft() + QPointF(0, h - 0.86 * h * c - 3 * std::abs(wob)));
    p.translate(w / 2, h);
    p.rotate(3 * wob);
    p.translate(-w / 2, -h);
    p.scale(k, k);
    paintCat(p);
    p.restore();
}

// ---- week grid --------------------------------------------------------------

VsGrid::VsGrid(QWidget* parent) : QWidget(parent)
{
    installTrainingAccessible();
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void VsGrid::set(const QList<Cell>& cells, bool compact)
{
    // A tick that leaves the week's cells as they were repaints nothing here.
    if (cells == cells_ && compact == compact_) return;
    cells_ = cells;
    compact_ = compact;
    QString selected;
    for (const Cell& c : cells)
        if (c.selected) selected = weekdayDayMonthShort(c.date);
    setSpokenName(this, l10n().trainingWeekVsLast());
    setAccessibleDescription(selected);
    updateGeometry();
    update();
}

int VsGrid::heightForWidth(int) const
{
    const int cell = compact_ ? 26 : 30;
    return 16 + 5 + 2 * (cell + 5);
}

QSize VsGrid::sizeHint() const { return QSize(260, heightForWidth(260)); }

QRectF VsGrid::cellRect(int i) const
{
    const qreal cell = compact_ ? 26 : 30;
    const qreal w = (width() - 40 - 7 * 5) / 7.0;
    const int row = i / 7, col = i % 7;
    return QRectF(40 + 5 + col * (w + 5), 16 + 5 + row * (cell + 5), w, cell);
}

void VsGrid::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 1; i <= 7; ++i) {
        const QRectF r = cellRect(i - 1);
        paintText(p, QRectF(r.x(), 0, r.width(), 16), weekdayLetter(i), captionStyle(), Qt::AlignCenter);
    }
    const qreal cell = compact_ ? 26 : 30;
    paintText(p, QRectF(0, 21, 40, cell), l10n().trainingLastWeek(), t(12, 800, argb(palette::muted)), Qt::AlignLeft | Qt::AlignVCenter, Fit::shrink);
    paintText(p, QRectF(0, 21 + cell + 5, 40, cell), l10n().trainingThisWeek(), t(12, 800, ink()), Qt::AlignLeft | Qt::AlignVCenter, Fit::shrink);
    for (int i = 0; i < cells_.size(); ++i) {
        const Cell& c = cells_[i];
        const QRectF r = cellRect(i);
        const QString& st = c.state.state;
        QColor text = ink();
        if (st == u"rest"_s) {
            paintDashed(p, r, argb(0xFFB7AEDB), 9, 1.5, 3, 3);
            text = argb(0xFF9C95B8);
        } else if (st.isEmpty()) {
            p.setPen(Qt::NoPen);
            p.setBrush(argb(palette::bg));
            p.drawRoundedRect(r, 9, 9);
            text = argb(palette::haze);
        } else {
            p.setPen(QPen(ink(), 1.5));
            p.setBrush(st == u"gym"_s ? orange() : st == u"light"_s ? argb(0xFFFFD6B8) : QColor(Qt::white));
            p.drawRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), 9, 9);
        }
        paintText(p, r, c.state.letter, t(12, 800, text), Qt::AlignCenter);
        if (c.selected) paintRing(p, r);
        if (hasFocus() && focus_ == i) {
            p.setPen(QPen(argb(palette::deepViolet), 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r.adjusted(-3, -3, 3, 3), 11, 11);
        }
    }
}

int VsGrid::cellAt(QPointF pos) const
{
    for (int i = 0; i < cells_.size(); ++i)
        if (cellRect(i).contains(pos)) return i;
    return -1;
}

void VsGrid::mouseMoveEvent(QMouseEvent* e)
{
    const int i = cellAt(e->position());
    setToolTip(i >= 0 ? tooltipText(weekdayDayMonthShort(cells_[i].date)) : QString());
}

void VsGrid::mouseReleaseEvent(QMouseEvent* e)
{
    const int i = cellAt(e->position());
    if (e->button() != Qt::LeftButton || i < 0 || !onTap) return;
    const QDate d = cells_[i].date;
    guarded("week cell", [&] { onTap(d, e->modifiers()); });
}

void VsGrid::keyPressEvent(QKeyEvent* e)
{
    if (cells_.isEmpty()) return QWidget::keyPressEvent(e);
    switch (e->key()) {
    case Qt::Key_Left: focus_ = std::max(0, focus_ - 1); break;
    case Qt::Key_Right: focus_ = std::min(int(cells_.size()) - 1, focus_ + 1); break;
    case Qt::Key_Up: focus_ = std::max(0, focus_ - 7); break;
    case Qt::Key_Down: focus_ = std::min(int(cells_.size()) - 1, focus_ + 7); break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const QDate d = cells_.value(focus_).date;
        if (onTap) guarded("week cell", [&] { onTap(d, e->modifiers()); });
        return;
    }
    default: return QWidget::keyPressEvent(e);
    }
    setAccessibleDescription(weekdayDayMonthShort(cells_.value(focus_).date));
    update();
}

// ---- the page -----------------------------------------------------------------

std::function<void(QWidget*, Store&, QDate, QDate, std::function<void()>)> TrainingView::compareOpener =
    [](QWidget* context, Store& store, QDate a, QDate b, std::function<void()> done) {
        showCompare(context, store, a, b, std::move(done));
    };

std::function<std::optional<SideStrip>(const QWidget*)> TrainingView::sideStripOf = [](const QWidget* w) {
    return sideStrip(w);
};

bool TrainingView::cheered(QDate date) { return cheers().contains(date); }
void TrainingView::forgetCheers() { cheers().clear(); }

TrainingView::TrainingView(Store& store, Nav& nav, Settings& settings, QWidget* parent)
    : QWidget(parent), store_(store), nav_(nav), settings_(settings)
{
    setObjectName(u"training-page"_s);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    // Header: the week's back button, then the page header.
    backLabel_ = new TextLabel({}, t(14, 800));
    auto* backRow = new QWidget;
    auto* br = new QHBoxLayout(backRow);
    br->setContentsMargins(0, 0, 0, 0);
    br->setSpacing(6);
    br->addWidget(new StrokeIcon(u"<path d=\"m15 18-6-6 6-6\"/>"_s, 16, 3, ink()));
    br->addWidget(backLabel_);
    PressStyle backStyle;
    backStyle.radius = 12, backStyle.drop = 3, backStyle.height = 36, backStyle.padding = QMarginsF(12, 0, 14, 0);
    back_ = new Press(backRow, [this] { nav_.go(Screen::week, date_); }, backStyle);
    back_->setFocusPolicy(Qt::TabFocus);
    wideHeader_ = new QWidget;
    auto* wide = new QVBoxLayout(wideHeader_);
    wide->setContentsMargins(0, 0, 0, 0);
    wide->setSpacing(0);
    auto* backLine = new QHBoxLayout();
    backLine->addWidget(back_);
    backLine->addStretch(1);
    wide->addLayout(backLine);
    wide->addSpacing(14);

    sticker_ = new DateSticker(kirro::today(), -5, orange());
    auto* titleBox = new QWidget;
    titleBox_ = titleBox;
    auto* tcol = new QVBoxLayout(titleBox);
    tcol->setContentsMargins(0, 0, 0, 0);
    tcol->setSpacing(2);
    eyebrow_ = new TextLabel({}, eyebrowStyle(argb(palette::rust)));
    title_ = new TextLabel({}, h1Style());
    title_->setFit(Fit::elide);
    tcol->addWidget(eyebrow_);
    tcol->addWidget(title_);
    pills_ = new QWidget;
    auto* pr = new QHBoxLayout(pills_);
    pr->setContentsMargins(0, 0, 0, 0);
    pr->setSpacing(8);
    setsPill_ = new SetsPill;
    time_ = new TimePill([this](std::optional<qint64> m) { setMinutes(m); });
    pr->addWidget(setsPill_);
    pr->addWidget(time_);
    pr->addStretch(1);
    sheetButton_ = new QuickButton([this] { openSheet(); }, false);
    pager_ = new Pager(u"day"_s, [this] { nav_.setDate(date_.addDays(-1)); }, [this] { nav_.today(); },
                       [this] { nav_.setDate(date_.addDays(1)); });
    header_ = new PageHeader(sticker_, titleBox, {pills_}, {sheetButton_, pager_});
    wide->addWidget(header_);
    column_->addWidget(wideHeader_);
    buildCompactHeader();
    headerGap_ = new QWidget;
    headerGap_->setFixedHeight(24);
    column_->addWidget(headerGap_);

    // Body: the cards, then (beside or below) the week panel.
    auto* bodyBox = new QWidget;
    body_ = new QBoxLayout(QBoxLayout::TopToBottom, bodyBox);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(10);
    cardsArea_ = new CardsArea;
    cardsCol_ = new QVBoxLayout(cardsArea_);
    cardsCol_->setContentsMargins(0, 0, 0, 0);
    cardsCol_->setSpacing(0);

    note_ = new EmptyNote;
    auto* nl = new QVBoxLayout(note_);
    nl->setContentsMargins(28, 28, 28, 28);
    nl->setSpacing(18);
    noteText_ = new TextLabel({}, t(16, 600, argb(palette::muted)));
    noteText_->setFit(Fit::wrap);
    noteText_->setAlignment(Qt::AlignCenter);
    nl->addWidget(noteText_);
    restRow_ = new QWidget;
    auto* rr = new QHBoxLayout(restRow_);
    rr->setContentsMargins(0, 0, 0, 0);
    rr->setSpacing(12);
    rr->addStretch(1);
    auto* restLabel = new TextLabel(l10n().trainingRestDay(), t(15, 800));
    setSpokenName(restLabel, {});
    rr->addWidget(restLabel);
    restToggle_ = new Toggle(false, [this](bool on) { setRest(on); }, l10n().trainingRestDay());
    restToggle_->setFocusPolicy(Qt::TabFocus);
    rr->addWidget(restToggle_);
    rr->addStretch(1);
    nl->addWidget(restRow_);
    restDim_ = new QGraphicsOpacityEffect(restRow_);
    restDim_->setOpacity(1);
    restRow_->setGraphicsEffect(restDim_);
    cardsCol_->addWidget(note_);
    cardsCol_->addSpacing(14);
    cardsCol_->addStretch(1);

    panel_ = new Sticker(inkSticker(24, 5, QMarginsF(18, 18, 18, 14)));
    panel_->setObjectName(u"training-week-panel"_s);
    auto* pc = panel_->contentLayout();
    pc->setSpacing(12);
    auto* titleRow = new QHBoxLayout();
    panelTitle_ = new TextLabel(l10n().trainingWeekVsLast(), t(18, 800));
    panelTitle_->setFit(Fit::wrap);
    titleRow->addWidget(panelTitle_, 1);
    PressStyle cmpStyle;
    cmpStyle.radius = 10, cmpStyle.drop = 2, cmpStyle.lift = 1, cmpStyle.height = 30, cmpStyle.padding = QMarginsF(7, 0, 7, 0);
    cmpStyle.tooltip = l10n().trainingCompareTwoDays();
    compareToggle_ = new Press(new StrokeIcon(u"<path d=\"M7 4 3 8l4 4M3 8h14M17 20l4-4-4-4M21 16H7\"/>"_s, 16, 2.6, ink()),
                               [this] { toggleCompare(); }, cmpStyle);
    setSpokenName(compareToggle_, l10n().trainingCompareTwoDays());
    titleRow->addWidget(compareToggle_);
    pc->addLayout(titleRow);
    grid_ = new VsGrid;
    grid_->onTap = [this](QDate d, Qt::KeyboardModifiers m) { clickDay(d, m); };
    pc->addWidget(grid_);
    foot_ = new TextLabel({}, t(14, 600, argb(palette::deepViolet)));
    foot_->setFit(Fit::wrap);
    progress_ = new TextLabel({}, t(14, 600, argb(palette::forest)));
    progress_->setFit(Fit::wrap);
    clickHint_ = new TextLabel(l10n().trainingClickToCompare(u"Ctrl"_s), captionStyle());
    clickHint_->setFit(Fit::wrap);
    pc->addWidget(foot_);
    pc->addWidget(progress_);
    pc->addWidget(clickHint_);

    body_->addWidget(cardsArea_, 1);
    body_->addWidget(panel_, 0, Qt::AlignTop);
    column_->addWidget(bodyBox);
    tailBox_ = new QWidget;
    tailBox_->setFixedHeight(0);
    tailBox_->hide();
    column_->addWidget(tailBox_);

    holdTimer_ = new Timer(500, true, [this] {
        if (hold_ && hold_->card) liftCard(hold_->card, hold_->at);
        hold_.reset();
    }, this);
    scroller_ = new Timer(16, false, [this] {
        QScrollArea* area = pageArea();
        if (!area || !scrollSpeed_) return;
        QScrollBar* bar = area->verticalScrollBar();
        bar->setValue(bar->value() + scrollSpeed_);
        if (lifted_) dragCard(QCursor::pos());
    }, this);

    // Changes reach the page at once, so a card's second change meets a
    // freshly parsed exercise.
    connect(&store_, &Store::notified, this, [this] { guarded("training refresh", [this] { refresh(); }); });
    connect(&nav_, &Nav::changed, this, [this] { guarded("training refresh", [this] { refresh(); }); });
    connect(&settings_, &Settings::changed, this, [this] { guarded("training refresh", [this] { refresh(); }); });
    refresh();
}

TrainingView::~TrainingView() { delete lifted_; }

QScrollArea* TrainingView::pageArea() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) return area;
    return nullptr;
}

QString TrainingView::stored() { return store_.day(date_).training; }

void TrainingView::write(const QString& text)
{
    Day& day = store_.day(date_);
    if (day.training == text) return;
    day.training = text;
    store_.changed(WeekId::of(date_));
}

bool TrainingView::dirty() const
{
    return pending_ && *pending_ != store_.day(date_).training;
}

void TrainingView::setPending(const QString& text)
{
    // As if typed into the sheet's editor.
    if (!text_) buildSheet();
    QTextCursor cur(editor_->document());
    cur.select(QTextCursor::Document);
    cur.insertText(text);
}

QWidget* TrainingView::panel() const { return panel_; }

bool TrainingView::panelBeside() const { return body_->direction() == QBoxLayout::LeftToRight; }

void TrainingView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    layoutBody();
}

void TrainingView::layoutBody()
{
    const bool beside = width() >= 744;
    // Compact follows the window, not the page: an open side panel narrows
    // the page without changing its layout.
    const bool c = compact(this);
    if (beside && body_->direction() != QBoxLayout::LeftToRight) {
        body_->setDirection(QBoxLayout::LeftToRight);
        body_->setSpacing(24);
        panel_->setFixedWidth(300);
    } else if (!beside && body_->direction() != QBoxLayout::TopToBottom) {
        body_->setDirection(QBoxLayout::TopToBottom);
        body_->setSpacing(10);
        panel_->setMinimumWidth(0);
        panel_->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    if (c != compact_) {
        compact_ = c;
        applyHeader();
        QTimer::singleShot(0, this, [p = QPointer<TrainingView>(this)] {
            if (p) guarded("training refresh", [&] { p->refresh(); });
        });
    }
}

void TrainingView::buildCompactHeader()
{
    // A row of the day tile (it opens the date picker) and a column of the
    // title with the sheet button beside it, then the pills on one line.
    compactHeader_ = new QWidget;
    auto* col = new QVBoxLayout(compactHeader_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    compactRow_ = new QWidget(compactHeader_);
    auto* row = new QHBoxLayout(compactRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    dayTile_ = new DayTile(&store_, &nav_, settings_.kcalGoal, Layer::training, orange(), -5, compactRow_);
    row->addWidget(dayTile_, 0, Qt::AlignTop);
    tileGap_ = new QWidget(compactRow_);
    tileGap_->setFixedWidth(16);
    row->addWidget(tileGap_);
    auto* side = new QVBoxLayout();
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);
    auto* titleLine = new QHBoxLayout();
    titleLine->setContentsMargins(0, 0, 0, 0);
    titleLine->setSpacing(8);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    compactEyebrow_ = new TextLabel({}, eyebrowStyle(argb(palette::rust)), compactRow_);
    TextStyle big = t(28, 800);
    big.height = 1.05;
    big.letterSpacing = -1;
    compactTitle_ = new TextLabel({}, big, compactRow_);
    compactTitle_->setFit(Fit::wrap, 2);
    compactTitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titles->addWidget(compactEyebrow_);
    titles->addWidget(compactTitle_);
    titleLine->addLayout(titles, 1);
    compactSheetButton_ = new QuickButton([this] { openSheet(); }, false, compactRow_);
    titleLine->addWidget(compactSheetButton_, 0, Qt::AlignTop);
    side->addLayout(titleLine);
    pillsGap_ = new QWidget(compactRow_);
    pillsGap_->setFixedHeight(10);
    side->addWidget(pillsGap_);
    compactSets_ = new SetsPill;
    compactTime_ = new TimePill([this](std::optional<qint64> m) { setMinutes(m); });
    pillLine_ = new PillLine(compactSets_, compactTime_, compactRow_);
    side->addWidget(pillLine_);
    row->addLayout(side, 1);
    col->addWidget(compactRow_);
    compactHeader_->hide();
    column_->addWidget(besideStatus(this, compactHeader_));
}

void TrainingView::applyHeader()
{
    wideHeader_->setVisible(!compact_);
    compactHeader_->setVisible(compact_);
    headerGap_->setFixedHeight(compact_ ? 16 : 24);
    if (!compact_) return;
    // Beside a day shown next to the page the tile would repeat it.
    const bool beside = DayBeside::of(this);
    dayTile_->setVisible(!beside);
    tileGap_->setVisible(!beside);
    // With a side strip the sheet button goes there, over the header row.
    const bool strip = sideStripOf(this).has_value();
    compactSheetButton_->setVisible(!strip);
    if (strip && !accessory_) {
        accessory_ = new QuickAccessory([this] { openSheet(); }, dirty(), compactHeader_);
        accessory_->show();
    } else if (!strip && accessory_) {
        delete accessory_;
        accessory_ = nullptr;
    }
}

void TrainingView::applyTail()
{
    tailBox_->setFixedHeight(std::max(0, tail_));
    tailBox_->setVisible(tail_ > 0);
}

void TrainingView::refresh()
{
    if (refreshing_) return;
    refreshing_ = true;
    const QDate d = nav_.date();
    if (d != date_) {
        date_ = d;
        pending_.reset();
        // A day pick keeps its room until it has put the panel back.
        if (!holding_ && tail_ != 0) {
            tail_ = 0;
            applyTail();
        }
    }
    if (compact_) applyHeader();
    const QString text = stored();
    if (text_ && !pending_ && !composing(text_) && text_->text() != text) {
        const int caret = editor_ ? editor_->textCursor().position() : 0;
        text_->setText(text);
        if (editor_) {
            QTextCursor cur = editor_->textCursor();
            cur.setPosition(std::clamp(caret, 0, int(text_->text().size())));
            editor_->setTextCursor(cur);
        }
    }
    const Session s = parsedTraining(text);
    qint64 done = 0, total = 0;
    for (const Exercise& e : s.exercises) {
        done += e.done();
        total += e.total();
    }
    refreshHeader(s, done, total);
    refreshCards(s);
    refreshPanel(s);
    if (textNote_) textNote_->setDirty(dirty());
    if (box_) {
        box_->setDirty(dirty());
        box_->refresh();
    }
    if (quick_) quick_->setCentered(!compact_);
    refreshing_ = false;
}

void TrainingView::refreshHeader(const Session& s, qint64 done, qint64 total)
{
    const bool isToday = date_ == kirro::today();
    const QString range = rangeLabel(mondayOf(date_));
    if (range != backLabel_->text()) {
        backLabel_->setText(range);
        back_->updateGeometry();
    }
    if (stickerFor_ != std::pair{date_, kirro::today()}) {
        stickerFor_ = {date_, kirro::today()};
        sticker_->set(date_, -5, orange());
    }
    dayTile_->set(settings_.kcalGoal);
    eyebrow_->setText((isToday ? l10n().trainingTodayEyebrow() : l10n().trainingDayEyebrow(weekdayName(date_.dayOfWeek())))
                          .toUpper());
    title_->setText(s.title.isEmpty() ? l10n().trainingNothingYet() : kindName(s.title));
    const bool any = !s.exercises.isEmpty();
    const QString sets =
        l10n().trainingSetsDone(int(std::min<qint64>(done, INT_MAX)), int(std::min<qint64>(total, INT_MAX)));
    pills_->setVisible(any);
    for (SetsPill* pill : {setsPill_, compactSets_}) {
        pill->setVisible(total > 0);
        pill->setText(sets);
    }
    for (TimePill* pill : {time_, compactTime_}) pill->set(s.totalMinutes(), s.minutes.has_value());
    if (compact_) {
        compactEyebrow_->setText(eyebrow_->text());
        compactTitle_->setText(title_->text());
        pillsGap_->setVisible(any);
        pillLine_->setVisible(any);
    }
    // The sheet button carries a dot while the sheet holds unsaved text.
    sheetButton_->setBadge(dirty());
    compactSheetButton_->setBadge(dirty());
    if (accessory_) accessory_->button()->setBadge(dirty());
}

QList<ExerciseCard*> TrainingView::cards() const
{
    QList<ExerciseCard*> out;
    for (int i = 0; i < cardsCol_->count(); ++i)
        if (auto* c = qobject_cast<ExerciseCard*>(cardsCol_->itemAt(i)->widget())) out << c;
    return out;
}

void TrainingView::refreshCards(const Session& s)
{
    const bool locked = dirty();
    note_->setVisible(s.exercises.isEmpty());
    noteText_->setText(s.rest ? l10n().trainingRestNote() : l10n().trainingNothingLogged());
    restToggle_->setValue(s.rest);
    restRow_->setEnabled(!locked);
    restRow_->setAttribute(Qt::WA_TransparentForMouseEvents, locked);
    restDim_->setOpacity(locked ? 0.5 : 1);

    // Cards keyed by date, index and name; unchanged keys keep their card.
    QHash<QString, QPointer<ExerciseCard>> keep;
    QList<ExerciseCard*> order;
    for (qsizetype i = 0; i < s.exercises.size(); ++i) {
        const Exercise& e = s.exercises[i];
        const QString key = trainingCardKey(date_, i, e.name);
        ExerciseCard* card = cards_.value(key);
        if (card) {
            card->setExercise(e, locked, compact_);
        } else {
            ExerciseCard::Callbacks cb;
            cb.onEditing = [p = QPointer<TrainingView>(this), key](bool on) {
                if (!p) return;
                if (on) p->editingKeys_.insert(key);
                else p->editingKeys_.remove(key);
            };
            cb.onDone = [this, key](qint64 n) {
                if (ExerciseCard* c = cards_.value(key)) tick(c->exercise(), n);
            };
            cb.onSets = [this, key](const std::optional<QList<TSet>>& sets, const std::optional<Extent>& ext) {
                if (ExerciseCard* c = cards_.value(key)) setSets(c->exercise(), sets, ext);
            };
            card = new ExerciseCard(e, cb, locked, compact_, cardsArea_);
            card->setObjectName(key);
            card->installEventFilter(this);
        }
        keep.insert(key, card);
        order << card;
    }
    for (auto it = cards_.begin(); it != cards_.end(); ++it) {
        if (!keep.contains(it.key()) && it.value()) {
            cardsCol_->removeWidget(it.value());
            it.value()->hide();
            it.value()->deleteLater();
        }
    }
    cards_ = keep;
    static_cast<CardsArea*>(cardsArea_)->setShared(compact_ && !s.exercises.isEmpty());
    // Place the cards after the note, in text order, 14 px apart.
    int at = cardsCol_->indexOf(note_) + 2;
    for (ExerciseCard* c : order) {
        const int idx = cardsCol_->indexOf(c);
        if (idx != at) {
            if (idx >= 0) cardsCol_->removeWidget(c);
            cardsCol_->insertWidget(at, c);
        }
        c->setContentsMargins(0, 0, 0, compact_ ? 0 : 14);
        c->show();
        ++at;
    }
}

void TrainingView::refreshPanel(const Session& s)
{
    const QDate monday = mondayOf(date_);
    const auto kind = [](const QString& title) { return kindName(title); };
    QList<VsGrid::Cell> cells;
    for (int i = -7; i < 7; ++i) {
        const QDate d = addDays(monday, i);
        VsGrid::Cell c;
        c.date = d;
        c.state = trainingCell(store_.day(d).training, kind);
        c.selected = compact_ && comparing_ ? (first_ && *first_ == d) : d == date_;
        cells << c;
    }
    grid_->set(cells, compact_);
    compareToggle_->setVisible(compact_);
    panelTitle_->setStyle(t(compact_ ? 16 : 18, 800));
    const bool picking = compact_ && comparing_;
    foot_->setVisible(picking);
    if (picking)
        foot_->setText(first_ ? l10n().trainingPickOtherDay(weekdayDayMonthShort(*first_)) : l10n().trainingPickTwoDays());
    std::optional<QString> note;
    if (!s.exercises.isEmpty()) {
        if (const auto m = progressMatch(s, date_, [this](QDate d) { return store_.day(d).training; })) {
            const QString wd = weekdayShortName(m->when.dayOfWeek());
            note = m->change == 0 ? l10n().trainingProgressSame(m->name, wd)
                                  : l10n().trainingProgressChange(progressChangeText(m->change), m->name, wd);
        }
    }
    progress_->setVisible(!picking && note);
    progress_->setText(note.value_or(QString()));
    clickHint_->setVisible(!compact_);
}

void TrainingView::tick(const Exercise& exercise, qint64 done)
{
    const bool wasComplete = dayComplete(parsedTraining(stored()));
    setSets(exercise, exercise.sets, std::nullopt, done);
    if (wasComplete) return;
    if (dayComplete(parsedTraining(stored())) && !cheers().contains(date_)) {
        cheers().insert(date_);
        SunriseCat::show(this);
    }
}

void TrainingView::setSets(const Exercise& exercise, const std::optional<QList<TSet>>& sets,
                           const std::optional<Extent>& extent)
{
    setSets(exercise, sets, extent, std::nullopt);
}

void TrainingView::setSets(const Exercise& exercise, const std::optional<QList<TSet>>& sets,
                           const std::optional<Extent>& extent, std::optional<qint64> done)
{
    const std::optional<QList<TSet>> list = sets && sets->isEmpty() ? std::nullopt : sets;
    write(replaceExercise(stored(), exercise, list, done, extent));
}

void TrainingView::setMinutes(std::optional<qint64> minutes) { write(setSessionMinutes(stored(), minutes)); }

void TrainingView::moveExercise(qsizetype from, qsizetype to)
{
    if (from == to) return;
    write(kirro::moveExercise(stored(), from, to));
}

void TrainingView::setRest(bool on) { write(restSwitched(stored(), on)); }

QString TrainingView::copyFrom(QDate date)
{
    write(mergeTraining(stored(), planOf(store_.day(date).training)));
    return l10n().trainingCopied(weekdayDayMonthShort(date));
}

void TrainingView::save()
{
    if (!pending_) return;
    const QString draft = pending_->trimmed();
    const QString now = stored();
    // Another change since the draft began is merged, never overwritten.
    const std::optional<QString> merged = mergeLines(draftBase_, draft, now, LineConflict::refuse);
    if (!merged) {
        // Both changed the same lines: keep the draft, show what is stored
        // beside it by making the draft start from it, and let the next
        // save (made knowingly) go through.
        draftBase_ = now;
        QApplication::beep();
        refresh();
        return;
    }
    pending_.reset();
    write(merged->trimmed());
    if (text_ && text_->text() != stored()) text_->setText(stored());
    refresh();
}

void TrainingView::discard()
{
    pending_.reset();
    if (text_) text_->setText(stored());
    refresh();
}

QList<QDate> TrainingView::sessions()
{
    QList<QDate> dates;
    try {
        const QList<Row> rows = store_.db().query(
            u"SELECT DISTINCT date FROM training WHERE deleted = 0 AND date < ? ORDER BY date DESC LIMIT 40"_s,
            {isoDate(date_)});
        for (const Row& r : rows) {
            const QDate d = QDate::fromString(r.value(u"date"_s).toString(), Qt::ISODate);
            if (d.isValid()) dates << d;
        }
    } catch (const std::exception& e) {
        qWarning("training copy list: %s", e.what());
        return {};
    }
    return copyableDays(dates, [this](QDate d) { return store_.day(d).training; });
}

QList<CopyChoice> TrainingView::choices()
{
    QList<CopyChoice> out;
    for (const QDate& d : sessions()) {
        const Session s = parsedTraining(store_.day(d).training);
        QStringList names;
        for (const Exercise& e : s.exercises) names << e.name;
        CopyChoice c;
        c.date = d;
        c.title = kindName(s.title);
        c.detail = names.join(u" · "_s);
        c.action = [p = QPointer<TrainingView>(this), d]() -> QString { return p ? p->copyFrom(d) : QString(); };
        out << c;
    }
    return out;
}

QWidget* TrainingView::copyView(QWidget* current)
{
    if (auto* box = qobject_cast<CopyBox*>(current)) {
        box->setChoices(choices());
        return box;
    }
    return new CopyBox(choices(), l10n().trainingCopyHelp(), l10n().trainingCopyEmpty());
}

void TrainingView::onQuick(const QString& text)
{
    if (composing(text_) || text_->settingText()) return;
    const std::optional<QString> was = pending_;
    if (text == stored()) pending_.reset();
    else {
        if (!pending_) draftBase_ = stored();
        pending_ = text;
    }
    if (was.has_value() != pending_.has_value() || (was && pending_ && (*was == stored()) != (*pending_ == stored())))
        refresh();
}

bool TrainingView::onQuickKey(QKeyEvent* k)
{
    if (k->type() != QEvent::KeyPress || composing(text_)) return false;
    if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
        (k->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        guarded("training save", [this] { save(); });
        return true;
    }
    if (k->key() == Qt::Key_Escape && pending_) {
        guarded("training discard", [this] { discard(); });
        return true;
    }
    return false;
}

void TrainingView::buildSheet()
{
    auto styleFor = [](const QString& line, const QString& token) -> std::optional<TextStyle> {
        switch (trainingTokenStyle(line, token)) {
        case TrainingTokenStyle::heading: return noteHeading();
        case TrainingTokenStyle::number: return noteNumber();
        case TrainingTokenStyle::detail: return noteDetail();
        case TrainingTokenStyle::plain: return std::nullopt;
        }
        return std::nullopt;
    };
    text_ = new HighlightController(styleFor, stored(), this);
    text_->setMaxLength(kMaxDayText);
    connect(text_, &TextController::textChanged, this,
            [this](const QString& t) { guarded("training sheet", [&] { onQuick(t); }); });
    textNote_ = new TextNote(text_);
    textNote_->setCanSave([this] { return dirty(); });
    textNote_->setOnChanged([](const QString&) {});
    textNote_->setOnSave([this] { save(); });
    textNote_->setOnDiscard([this] { discard(); });
    textNote_->setSaveLabel(l10n().trainingUpdateCards());
    textNote_->setHint(l10n().trainingTextHint());
    textNote_->setHelp(l10n().trainingTextHelp());
    textNote_->setKeyHandler([this](QKeyEvent* k) { return onQuickKey(k); });
    editor_ = textNote_->field();
    box_ = new QuickBox(textNote_);
    box_->setCopyView([this](QWidget* current) { return copyView(current); });
    box_->setOnTab([this](QuickTab tab) {
        g_lastTab = tab;
        box_->setTab(tab);
        if (tab == QuickTab::text)
            QTimer::singleShot(0, this, [p = QPointer<TrainingView>(this)] {
                if (p && p->editor_) p->editor_->setFocus(Qt::OtherFocusReason);
            });
    });
    box_->setTab(g_lastTab);
    quick_ = new QuickOverlay(this, box_, !compact_);
    quick_->setOnClose([p = QPointer<TrainingView>(this)] {
        if (p) p->closeSheet();
    });
}

bool TrainingView::sheetOpen() const { return quick_ && quick_->isShown(); }

QVariant TrainingView::handOver() const
{
    if (!sheetOpen() && !pending_) return {};
    QVariantMap m{{QStringLiteral("date"), date_}, {QStringLiteral("sheet"), sheetOpen()}};
    if (pending_) m.insert(QStringLiteral("draft"), *pending_);
    return m;
}

void TrainingView::takeOver(const QVariant& state)
{
    const QVariantMap m = state.toMap();
    if (m.value(QStringLiteral("date")).toDate() != date_) return;
    if (m.contains(QStringLiteral("draft"))) setPending(m.value(QStringLiteral("draft")).toString());
    if (m.value(QStringLiteral("sheet")).toBool()) openSheet();
}

void TrainingView::openSheet()
{
    if (!quick_) buildSheet();
    box_->setDirty(dirty());
    quick_->show();
    if (box_->tab() == QuickTab::text)
        QTimer::singleShot(0, this, [p = QPointer<TrainingView>(this)] {
            if (p && p->editor_) p->editor_->setFocus(Qt::OtherFocusReason);
        });
}

void TrainingView::closeSheet()
{
    if (quick_) quick_->hide();
}

bool TrainingView::eventFilter(QObject* o, QEvent* e)
{
    if (auto* card = qobject_cast<ExerciseCard*>(o); card && cards_.value(card->objectName()) == card) {
        const auto t = e->type();
        if (t == QEvent::MouseButtonPress) {
            auto* m = static_cast<QMouseEvent*>(e);
            if (m->button() == Qt::LeftButton && !dirty() && !editingKeys_.contains(card->objectName()) &&
                !card->editing()) {
                hold_ = Hold{card, m->globalPosition().toPoint()};
                holdTimer_->start(500);
            }
        } else if (t == QEvent::MouseMove) {
            auto* m = static_cast<QMouseEvent*>(e);
            if (lifted_) {
                guarded("card drag", [&] { dragCard(m->globalPosition().toPoint()); });
                return true;
            }
            if (hold_ && (m->globalPosition().toPoint() - hold_->at).manhattanLength() > 10) {
                hold_.reset();
                holdTimer_->stop();
            }
        } else if (t == QEvent::MouseButtonRelease) {
            hold_.reset();
            holdTimer_->stop();
            if (lifted_) {
                auto* m = static_cast<QMouseEvent*>(e);
                guarded("card drop", [&] { dropCard(m->globalPosition().toPoint()); });
                return true;
            }
        }
    }
    return QWidget::eventFilter(o, e);
}

void TrainingView::clickDay(QDate date, Qt::KeyboardModifiers mods)
{
    if (compact_ && comparing_) {
        if (first_ && *first_ != date) {
            const QDate a = *first_;
            first_.reset();
            refresh();
            compareOpener(this, store_, a, date, [p = QPointer<TrainingView>(this)] {
                if (!p) return;
                p->comparing_ = false;
                p->refresh();
            });
            return;
        }
        first_ = first_ ? std::nullopt : std::optional<QDate>(date);
        refresh();
        return;
    }
    if (!compact_ && (mods & Qt::ControlModifier) && date != date_) {
        compareOpener(this, store_, date_, date, {});
        return;
    }
    pickDay(date);
}

void TrainingView::pickDay(QDate date)
{
    // Keeps the panel at the same height on screen while the page changes:
    // room at the foot lets the offset stay, the frame after puts it back.
    QScrollArea* area = pageArea();
    if (!area || !panel_->isVisible() || !panel_->testAttribute(Qt::WA_WState_Created)) {
        nav_.setDate(date);
        return;
    }
    const int top = panel_->mapToGlobal(QPoint(0, 0)).y();
    holding_ = true;
    tail_ = area->viewport()->height();
    applyTail();
    nav_.setDate(date);
    QPointer<QScrollArea> a(area);
    QPointer<TrainingView> self(this);
    QTimer::singleShot(0, this, [a, self, top] {
        if (!self) return;
        guarded("training day pick", [&] {
            self->holding_ = false;
            if (!a) return;
            // Measured once the new day is laid out.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            const int now = self->panel_->mapToGlobal(QPoint(0, 0)).y();
            QScrollBar* bar = a->verticalScrollBar();
            bar->setValue(std::clamp(bar->value() + now - top, bar->minimum(), bar->maximum()));
            self->tail_ = std::max(0, self->tail_ - (bar->maximum() - bar->value()));
            self->applyTail();
        });
    });
}

namespace {

// The lifted card: its picture, a little larger and turned, under the pointer.
class LiftedCard : public QWidget {
public:
    // Compact rows have no ground of their own, so the lifted one gets a
    // white box of its own.
    LiftedCard(const QPixmap& picture, bool boxed, QWidget* parent) : QWidget(parent), picture_(picture)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        if (boxed) {
            box_.emplace();
            box_->radius = 18, box_->borderWidth = 2, box_->drop = 6;
        }
        const QSize s = picture.deviceIndependentSize().toSize() + QSize(box_ ? 28 : 0, 0);
        resize(s + QSize(40, 40));
        t_.setOnFrame([this] { update(); });
        t_.jumpTo(0);
        t_.animateTo(1, 200, linearCurve());
    }
    bool boxed() const { return box_.has_value(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal v = std::clamp<qreal>(cubic(0.175, 0.885, 0.32, 1.275)(std::clamp<qreal>(t_.value(), 0, 1)), 0, 2);
        const QSizeF s = picture_.deviceIndependentSize();
        p.translate(rect().center());
        p.scale(1 + 0.04 * v, 1 + 0.04 * v);
        p.rotate(-1.5 * v);
        if (box_) box_->paint(p, QRectF(-s.width() / 2 - 14, -s.height() / 2, s.width() + 28, s.height()));
        p.drawPixmap(QPointF(-s.width() / 2, -s.height() / 2), picture_);
    }

private:
    QPixmap picture_;
    std::optional<InkBox> box_;
    Anim t_;
};

} // namespace

void TrainingView::liftCard(ExerciseCard* card, QPoint globalPos)
{
    if (lifted_ || !card || dirty() || editingKeys_.contains(card->objectName())) return;
    liftedFrom_ = int(cards().indexOf(card));
    if (liftedFrom_ < 0) return;
    liftedCard_ = card;
    if (Haptics::enabled) Haptics::tap();
    QScrollArea* area = pageArea();
    QWidget* host = area ? area->viewport() : this;
    auto* lifted = new LiftedCard(card->grab(), compact_, host);
    lifted_ = lifted;
    liftedAt_ = card->mapTo(host, QPoint(0, 0)) - QPoint(20 + (lifted->boxed() ? 14 : 0), 20);
    liftedY_ = host->mapFromGlobal(globalPos).y();
    auto* ghost = new QGraphicsOpacityEffect(card);
    ghost->setOpacity(0.25);
    card->setGraphicsEffect(ghost);
    lifted_->show();
    lifted_->raise();
    dragCard(globalPos);
}

int TrainingView::dropIndex(QPoint globalPos) const
{
    int index = 0;
    const QList<ExerciseCard*> list = cards();
    for (ExerciseCard* c : list) {
        if (c == liftedCard_) continue;
        const QPoint centre = c->mapToGlobal(c->rect().center());
        if (globalPos.y() > centre.y()) ++index;
    }
    return index;
}

void TrainingView::dragCard(QPoint globalPos)
{
    if (!lifted_) return;
    lifted_->move(liftedAt_ + QPoint(0, lifted_->parentWidget()->mapFromGlobal(globalPos).y() - liftedY_));
    // Near the page area's edges the page scrolls under the card.
    QScrollArea* area = pageArea();
    scrollSpeed_ = 0;
    if (area) {
        const QPoint in = area->viewport()->mapFromGlobal(globalPos);
        const int edge = 48;
        if (in.y() < edge) scrollSpeed_ = -std::max(1, 20 * (edge - in.y()) / edge);
        else if (in.y() > area->viewport()->height() - edge)
            scrollSpeed_ = std::max(1, 20 * (in.y() - (area->viewport()->height() - edge)) / edge);
    }
    if (scrollSpeed_ && !scroller_->isActive()) scroller_->start(16);
    else if (!scrollSpeed_) scroller_->stop();
}

void TrainingView::dropCard(QPoint globalPos)
{
    if (!lifted_) return;
    const int to = dropIndex(globalPos);
    const int from = liftedFrom_;
    scroller_->stop();
    scrollSpeed_ = 0;
    lifted_->deleteLater();
    lifted_ = nullptr;
    if (liftedCard_) liftedCard_->setGraphicsEffect(nullptr);
    liftedCard_ = nullptr;
    liftedFrom_ = -1;
    if (from >= 0 && to != from) moveExercise(from, to);
}

void TrainingView::toggleCompare()
{
    comparing_ = !comparing_;
    first_.reset();
    refresh();
}

} // namespace kirro
