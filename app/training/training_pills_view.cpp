/*
 * Draws the header's pills and fits them into one line. Each pill measures itself unscaled in
 * naturalSize, and its size hint and painting apply one common scale, which PillLine derives from
 * its width. TimePill swaps its text for a child line edit: start opens it, done reports a changed
 * value through onSet_ and cancel drops the input. The pill does not adopt the typed minutes
 * itself; they show once the owner calls set.
 */
#include "training/training_pills_view.h"
#include "training/training_colors_view.h"

#include "base/guard.h"
#include "kit/theme.h"
#include "kit/ui.h"
#include "kit/ui_widget.h"
#include "training/card_effects_view.h"
#include "l10n/app_localizations.h"
#include "training/vs_grid_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpressionValidator>

#include <cmath>

using namespace Qt::StringLiterals;

namespace kirro {

namespace {

// The pill is a button that opens its field; the week grid a list of days.
QAccessibleInterface* trainingAccessible(const QString&, QObject* o)
{
    if (auto* p = qobject_cast<TimePill*>(o)) return new QAccessibleWidget(p, QAccessible::Button);
    if (auto* g = qobject_cast<VsGrid*>(o)) return new QAccessibleWidget(g, QAccessible::List);
    // Null leaves the object to Qt's other accessibility factories.
    return nullptr;
}

} // namespace

void installTrainingAccessible()
{
    // The initializer of a static local runs on the first call only, so later pills install
    // nothing more.
    static const bool once = [] {
        QAccessible::installFactory(trainingAccessible);
        return true;
    }();
    Q_UNUSED(once);
}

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
    // Empty input has to stay valid, since clearing the field is how a time is removed.
    field_->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9]{0,3}"_s), field_));
    field_->setMaxLength(3);
    field_->setPlaceholderText(u"0"_s);
    field_->setInputMethodHints(Qt::ImhDigitsOnly);
    // The transparent base lets the pill painted by the parent show behind the digits.
    QPalette pal = field_->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    field_->setPalette(pal);
    // The pill has to see the field's focus loss and Escape, which never reach its own handlers
    // otherwise.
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
    // A new pill already holds no minutes and own_ false, so a first call with those values would
    // look unchanged; the empty tooltip reveals that the texts were never set.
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
        // The 11, 44, 6 and 22 are the field's place in placeField and the last 3 is the drop;
        // change them together.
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
    // The floor keeps font and geometry above zero, and the ceiling means a pill is never
    // enlarged.
    scale = std::clamp<qreal>(scale, 0.05, 1);
    // Also ends the layout round trip: updateGeometry makes PillLine place its pills, which calls
    // setScale again with the same value.
    if (std::abs(scale - scale_) < 1e-3) return;
    scale_ = scale;
    placeField();
    updateGeometry();
    update();
}

void TimePill::placeField()
{
    // The field is a real widget that the painter's scale in paintEvent does not reach, so its
    // font and rectangle are scaled by hand.
    field_->setFont(t(17 * scale_, 800).font());
    field_->setGeometry(QRectF(11 * scale_, 6 * scale_, 44 * scale_, 22 * scale_).toRect());
}

void TimePill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Everything below is in unscaled units, the same as naturalSize.
    p.scale(scale_, scale_);
    InkBox box;
    box.radius = 16;
    box.drop = 3;
    box.borderWidth = 2;
    box.color = editing_ || own_ ? orange() : QColor(Qt::white);
    const QSizeF n = naturalSize();
    // The bottom 3 units are left for the drop.
    const QRectF r(0, 0, n.width(), n.height() - 3);
    box.paint(p, r);
    if (editing_) {
        // The unit starts right of the field, at 11 + 44, which is the 55 taken off the width.
        paintText(p, QRectF(11 + 44, 0, n.width() - 55, r.height()), u" "_s + l10n().trainingMinutesUnit(), t(17, 800));
        return;
    }
    paintText(p, r, text(), minutes_ ? t(17, 800) : t(17, 800, argb(palette::muted)), Qt::AlignCenter);
    if (hasFocus()) paintRing(p, r.adjusted(2, 2, -2, -2));
}

void TimePill::mouseReleaseEvent(QMouseEvent* e)
{
    // start refills the field from minutes_, so a click while editing must not run it again.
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
    // Focus is taken on the next event loop pass, once the click or key that opened the field has
    // been handled. The QPointer covers a field deleted in between.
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
    // Cleared before hide, because hiding the focused field sends FocusOut, which eventFilter
    // would turn into a second done.
    editing_ = false;
    field_->hide();
    updateGeometry();
    update();
    bool ok = false;
    const qint64 v = field_->text().trimmed().toLongLong(&ok);
    // Empty and 0 both mean no time.
    const std::optional<qint64> value = ok && v != 0 ? std::optional<qint64>(v) : std::nullopt;
    // Confirming the value already shown reports nothing, so opening and leaving a pill at 45 does
    // not turn a summed time into an own one.
    if (value != minutes_ && onSet_) onSet_(value);
}

void TimePill::cancel()
{
    // Has to precede hide here as well, or the focus loss would commit the input being dropped.
    editing_ = false;
    field_->hide();
    updateGeometry();
    update();
}

bool TimePill::eventFilter(QObject* o, QEvent* e)
{
    if (o == field_) {
        // Leaving the field by any route commits it, including a switch to another window. The
        // event still goes on to the field.
        if (e->type() == QEvent::FocusOut && editing_) guarded("time pill", [this] { done(); });
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            cancel();
            // Escape is consumed, so nothing above the field reacts to it too.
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
    // Same limits and tolerance as the time pill, so both take the line's scale alike.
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
    // The line becomes the owner of both pills. It has no layout; place sets their geometry.
    sets_->setParent(this);
    time_->setParent(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QSizeF PillLine::natural() const
{
    qreal w = 0, h = 0;
    for (QWidget* item : {static_cast<QWidget*>(sets_), static_cast<QWidget*>(time_)}) {
        // isHidden tests explicit hiding only, so pills are measured correctly even before the
        // line itself is on screen.
        if (item->isHidden()) continue;
        const QSizeF n = item == sets_ ? sets_->naturalSize() : time_->naturalSize();
        // The gap counts only between two shown pills: widths 90 and 60 give 158, one alone gives
        // 90.
        w += (w > 0 ? 8 : 0) + n.width();
        h = std::max(h, n.height());
    }
    return {w, h};
}

qreal PillLine::scaleAt(qreal width) const
{
    const QSizeF n = natural();
    // A natural width of 200 in 150 gives 0.75. With both pills hidden the width is 0 and the
    // scale stays 1.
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
    // Scales go first, because the size hints read below already include them.
    sets_->setScale(k);
    time_->setScale(k);
    qreal x = 0;
    const qreal h = natural().height() * k;
    for (QWidget* item : {static_cast<QWidget*>(sets_), static_cast<QWidget*>(time_)}) {
        if (item->isHidden()) continue;
        const QSize s = item->sizeHint();
        // The pills differ in height, so each is centred on the line.
        item->setGeometry(QRectF(x, (h - s.height()) / 2, s.width(), s.height()).toRect());
        x += s.width() + 8 * k;
    }
}

} // namespace kirro
