/*
 * Builds the custom-drawn controls of the onboarding steps: tap keys, a stepper row and a text
 * link. Each control keeps its work in a std::function that may be empty; a round or big key then
 * turns pale and inert. Taps reach it through the setOnTap handler or mouseReleaseEvent, and
 * Space, Return or Enter through keyPressEvent. StepperRow does no arithmetic on its value: steps
 * run the actions of its two RoundKeys, typed numbers go to onTyped_, and the owner hands the
 * result back through setValue.
 */
#include "onboarding/onboarding_keys_view.h"

#include "base/clock.h"
#include "base/guard.h"
#include "kit/field_note_widget.h"
#include "kit/ui.h"
#include "l10n/app_localizations.h"
#include "settings/settings_controls_view.h"
#include "store/i18n.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace kirro {

// Modifiers and auto-repeat are not looked at, so a held Space counts as a run of presses; a
// caller that wants one press per hold must test isAutoRepeat() itself, as BackKey does.
bool onboarding_keys::activates(QKeyEvent* e)
{
    return e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
}

using onboarding_keys::activates;

namespace {

QColor greyIcon() { return argb(0xFF9C95B8); }

const char* const kMinusPath = "<path d='M6 12h12'/>";
const char* const kPlusPath = "<path d='M6 12h12M12 6v12'/>";
const char* const kChevronLeft = "<path d='M15 5l-7 7 7 7'/>";

} // namespace

RoundKey::RoundKey(bool plus, const QString& name, QWidget* parent)
    : Press(nullptr, {}, PressStyle{Qt::white, argb(palette::ink), 23, 3, 1, 46.0, {}, {}}, parent), plus_(plus)
{
    icon_ = new StrokeIcon(QString::fromLatin1(plus ? kPlusPath : kMinusPath), 18, 2.8, greyIcon(), this);
    icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(46, 50);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleRole(this, QAccessible::Button);
    setAccessibleName(name);
    hold_ = new Timer(kHoldMs, true, [this] { guarded("stepper hold", [this] { repeat(); }); }, this);
    // Comes last because it styles icon_ and stops hold_, so both must exist. A new key stays grey
    // and inert until it is given an action.
    setAction({});
}

// An empty function greys the key and stops a hold in progress, so a key that loses its action
// while held takes no further steps.
void RoundKey::setAction(std::function<void()> f)
{
    action_ = std::move(f);
    PressStyle s{action_ ? argb(palette::peach) : QColor(Qt::white), argb(palette::ink), 23, 3, 1, 46.0, {}, {}};
    setStyle(s);
    icon_->setColor(action_ ? argb(palette::ink) : greyIcon());
    setCursor(action_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (!action_) hold_->stop();
    setOnTap([this] {
        // A release after a hold that stepped adds no step of its own.
        if (repeats_ > 0) return;
        if (action_) action_();
    });
}

// Runs one step of a hold, then starts the timer for the next, so a slow action delays the steps
// instead of piling them up. A key held for 600 ms steps at about 400, 480 and 560 ms. action_ is
// tested again afterwards because a step can leave the key without one.
void RoundKey::repeat()
{
    if (!action_ || !pressed()) return;
    ++repeats_;
    action_();
    if (action_) hold_->start(kRepeatMs);
}

void RoundKey::mousePressEvent(QMouseEvent* e)
{
    // Cleared before the press is handled, so the count of an earlier hold cannot swallow this
    // tap.
    repeats_ = 0;
    Press::mousePressEvent(e);
    if (e->button() == Qt::LeftButton && action_) hold_->start(kHoldMs);
}

// The order matters: the timer stops first, the base class handles the release while repeats_
// still holds its count, and only then is the count cleared. Clearing it earlier would let the tap
// handler add a step after a hold.
void RoundKey::mouseReleaseEvent(QMouseEvent* e)
{
    hold_->stop();
    Press::mouseReleaseEvent(e);
    repeats_ = 0;
}

void RoundKey::keyPressEvent(QKeyEvent* e)
{
    if (activates(e)) {
        if (action_) guarded("key", action_);
        return;
    }
    Press::keyPressEvent(e);
}

void RoundKey::paintEvent(QPaintEvent* e)
{
    Press::paintEvent(e);
    const QRectF face = boxRect();
    // Half of the 18 px icon is 9, so this centres it on the face wherever boxRect() is at this
    // paint.
    icon_->move(int(face.center().x() - 9), int(face.center().y() - 9));
}

StepperRow::StepperRow(const QString& label, QWidget* valueView, QWidget* parent)
    : Sticker(StickerStyle{Qt::white, argb(palette::ink), argb(palette::ink), 18, 3, 2, 0, QMarginsF(16, 10, 12, 10), false}, parent),
      label_(label)
{
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    labelView_ = new TextLabel(label, t(13, 700, argb(palette::muted)));
    labelView_->setFit(Fit::elide);
    col->addWidget(labelView_);
    valueView_ = valueView;
    // With a view passed in, value_ and unit_ stay null: setValue then returns at once, valueText
    // is empty and setTyping makes no field.
    if (valueView) col->addWidget(valueView);
    else {
        auto* line = new QHBoxLayout;
        line->setSpacing(0);
        TextStyle vs = t(24, 800);
        vs.letterSpacing = -0.4;
        value_ = new TextLabel(QString(), vs);
        unit_ = new TextLabel(QString(), t(14, 700, argb(palette::muted)));
        line->addWidget(value_, 0, Qt::AlignBaseline);
        line->addSpacing(4);
        line->addWidget(unit_, 0, Qt::AlignBottom);
        line->addStretch(1);
        col->addLayout(line);
    }
    h->addLayout(col, 1);
    minus_ = new RoundKey(false, l10n().onboardingLess(label));
    plus_ = new RoundKey(true, l10n().onboardingMore(label));
    h->addWidget(minus_, 0, Qt::AlignVCenter);
    h->addSpacing(8);
    h->addWidget(plus_, 0, Qt::AlignVCenter);
    contentLayout()->addWidget(row);
}

void StepperRow::setLabel(const QString& label)
{
    label_ = label;
    labelView_->setText(label);
    minus_->setAccessibleName(l10n().onboardingLess(label));
    plus_->setAccessibleName(l10n().onboardingMore(label));
}

void StepperRow::setValue(const QString& value, const QString& unit)
{
    if (!value_) return;
    value_->setText(value);
    // A field with focus is left alone so that typing is not overwritten; commitTyped refreshes it
    // later. When the text is replaced, a note about the old text no longer fits and goes too.
    if (field_ && !field_->hasFocus() && field_->text() != value) {
        field_->setText(value);
        clearFieldNote(field_);
    }
    unit_->setText(unit);
    setAccessibleDescription(value + ' ' + unit);
}

QString StepperRow::valueText() const { return value_ ? value_->text() : QString(); }

void StepperRow::setActions(std::function<void()> onMinus, std::function<void()> onPlus)
{
    minus_->setAction(std::move(onMinus));
    plus_->setAction(std::move(onPlus));
}

void styleNumberField(QLineEdit* field, const QFont& font)
{
    field->setFrame(false);
    field->setMaxLength(4);
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), field));
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    field->setFont(font);
    QPalette pal = field->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, argb(palette::ink));
    field->setPalette(pal);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
}

// The first call swaps the value label for a field; later calls only replace the callback and the
// range. lo must not exceed hi, because commitTyped passes both to std::clamp.
void StepperRow::setTyping(std::function<void(int)> onTyped, int lo, int hi)
{
    onTyped_ = std::move(onTyped);
    lo_ = lo;
    hi_ = hi;
    if (field_ || !value_) return;
    field_ = new QLineEdit(value_->text(), value_->parentWidget());
    styleNumberField(field_, value_->style().font());
    // What was typed stays as typed until it is taken or refused with a
    // note; keys are not dropped one by one on the way.
    field_->setValidator(nullptr);
    field_->setMaxLength(32);
    field_->setFixedWidth(int(std::ceil(measureText(QStringLiteral("0000"), value_->style()).width())) + 6);
    field_->setAccessibleName(label_);
    // replaceWidget also searches nested layouts, which is needed because value_ sits in a line
    // inside the row's column. The hidden label lives on as the store of the row's own value.
    value_->parentWidget()->layout()->replaceWidget(value_, field_);
    value_->hide();
    field_->installEventFilter(this);
    connect(field_, &QLineEdit::returnPressed, this, [this] { guarded("stepper typing", [this] { commitTyped(); }); });
}

// Refuses text with other characters, puts the old value back for an empty field, and clamps a
// number before handing it on. With a range of 30 to 200, a typed 250 is reported as 200 with a
// note. It runs on Return and again when the focus leaves, so onTyped_ may get the same number
// twice.
void StepperRow::commitTyped()
{
    if (!field_) return;
    const QString typed = field_->text().trimmed();
    const bool digits = std::all_of(typed.begin(), typed.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (!digits) {
        // No number: refused, and left as typed to be mended.
        showFieldNote(field_, l10n().fieldWholeNumberFrom(number(lo_), number(hi_)));
        return;
    }
    if (typed.isEmpty()) {
        clearFieldNote(field_);
    } else {
        // Ten digits may not fit an int, so longer input counts as one above the range and clamps
        // to hi_. Nine digits reach at most 999999999, which fits.
        const int v = typed.size() > 9 ? hi_ + 1 : typed.toInt();
        const int bounded = std::clamp(v, lo_, hi_);
        // A number outside the range lands on its nearest end, which is said.
        if (bounded != v) showFieldNote(field_, l10n().fieldWholeNumberFrom(number(lo_), number(hi_)));
        else clearFieldNote(field_);
        if (onTyped_) onTyped_(bounded);
    }
    // The row's own value, which the owner may have bounded.
    field_->setText(value_->text());
}

bool StepperRow::eventFilter(QObject* o, QEvent* e)
{
    if (o == field_ && e->type() == QEvent::FocusOut) guarded("stepper typing", [this] { commitTyped(); });
    return Sticker::eventFilter(o, e);
}

void StepperRow::keyPressEvent(QKeyEvent* e)
{
    RoundKey* key = e->key() == Qt::Key_Up ? plus_ : e->key() == Qt::Key_Down ? minus_ : nullptr;
    if (key && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        // Typed text is committed first, so the step starts from that number and enabledKey() is
        // read after the owner has heard of it.
        if (field_ && field_->hasFocus()) commitTyped();
        if (key->enabledKey()) key->tap();
        e->accept();
        return;
    }
    Sticker::keyPressEvent(e);
}

void StepperRow::wheelEvent(QWheelEvent* e)
{
    // One step per notch; a touchpad's small deltas add up to one.
    wheel_ += e->angleDelta().y();
    // The remainder carries over: deltas of 50, 50 and 50 make one plus step and leave 30, and a
    // single -240 makes two minus steps. Notches turned while a key has no action are used up
    // without a step.
    while (std::abs(wheel_) >= 120) {
        RoundKey* key = wheel_ > 0 ? plus_ : minus_;
        wheel_ += wheel_ > 0 ? -120 : 120;
        if (key->enabledKey()) key->tap();
    }
    e->accept();
}

// ---- BigKey ----

namespace {
// The key's face: the leading view, 10 px, the label; centred, the label
// elided when the key is narrow.
class KeyFace : public QWidget {
public:
    KeyFace(QWidget* leading, TextLabel* label) : leading_(leading), label_(label)
    {
        if (leading_) leading_->setParent(this);
        label_->setParent(this);
    }
    QSize sizeHint() const override
    {
        const QSize l = label_->sizeHint();
        // isVisibleTo() holds for a child that is not explicitly hidden, even before the window is
        // shown, so early size hints already count the leading view.
        const int lead = leading_ && leading_->isVisibleTo(this) ? leading_->sizeHint().width() + 10 : 0;
        return QSize(l.width() + lead, std::max(l.height(), leading_ ? leading_->sizeHint().height() : 0));
    }

    void resizeEvent(QResizeEvent*) override { arrange(); }
    // Centres the view and the label as one block. In 300 px, a 24 px view and a 100 px label give
    // x = (300 - 34 - 100) / 2 = 83, with the label at 117. In 120 px the label is cut to 86 and
    // the block starts at 0.
    void arrange()
    {
        const bool lead = leading_ && leading_->isVisibleTo(this);
        const QSize ls = lead ? leading_->sizeHint() : QSize();
        const int leadW = lead ? ls.width() + 10 : 0;
        const int labelW = std::min(label_->sizeHint().width(), width() - leadW);
        int x = (width() - leadW - labelW) / 2;
        if (lead) {
            leading_->setGeometry(x, (height() - ls.height()) / 2, ls.width(), ls.height());
            x += leadW;
        }
        label_->setGeometry(x, 0, labelW, height());
    }

private:
    QWidget* leading_;
    TextLabel* label_;
};
} // namespace

BigKey::BigKey(const QString& label, std::function<void()> onTap, QColor fill, QColor textColor, QWidget* leading, QWidget* parent)
    : Press(nullptr, {}, PressStyle{}, parent), fill_(fill), text_(textColor)
{
    label_ = new TextLabel(label, t(18, 800, textColor));
    label_->setFit(Fit::elide);
    label_->setAlignment(Qt::AlignCenter);
    face_ = new KeyFace(leading, label_);
    face_->setParent(this);
    face_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The face height plus the drop, both set in restyle(); the numbers have to change together.
    setFixedHeight(58 + 4);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleRole(this, QAccessible::Button);
    setAccessibleName(label);
    setAction(std::move(onTap));
}

void BigKey::resizeEvent(QResizeEvent* e)
{
    Press::resizeEvent(e);
    placeFace();
}

// Fits the face inside the key, shifted by faceOffset(). arrange() is called as well because
// setGeometry sends no resize event when the size is unchanged, while the label may have a new
// width.
void BigKey::placeFace()
{
    const QRectF face = boxRect().translated(0, faceOffset()).adjusted(18, 2, -18, -2);
    face_->setGeometry(face.toRect());
    static_cast<KeyFace*>(face_)->arrange();
}

void BigKey::setLabel(const QString& label)
{
    label_->setText(label);
    setAccessibleName(label);
    placeFace();
    face_->update();
}

QString BigKey::label() const { return label_->text(); }

void BigKey::setAction(std::function<void()> onTap)
{
    action_ = std::move(onTap);
    // Without an action the key is really disabled: assistive tools hear it,
    // focus passes it by and presses never reach it. Qt tells assistive
    // tools of the change itself.
    setEnabled(bool(action_));
    setFocusPolicy(action_ ? Qt::StrongFocus : Qt::NoFocus);
    restyle();
    setOnTap([this] {
        if (action_) action_();
    });
}

// Picks its colours and lift from action_, so it has to run after action_ is set.
void BigKey::restyle()
{
    PressStyle s;
    s.fill = action_ ? fill_ : argb(palette::lilac);
    s.radius = 29;
    s.drop = 4;
    s.lift = action_ ? 1 : 0;
    s.height = 58;
    s.padding = QMarginsF(18, 0, 18, 0);
    setStyle(s);
    label_->setStyle(t(18, 800, action_ ? text_ : argb(palette::muted)));
    setCursor(action_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void BigKey::keyPressEvent(QKeyEvent* e)
{
    if (activates(e)) {
        if (action_) guarded("key", action_);
        return;
    }
    Press::keyPressEvent(e);
}

void BigKey::paintEvent(QPaintEvent* e)
{
    Press::paintEvent(e);
    placeFace();
    // The kit's violet ring is lost on a violet key and faint on a white
    // one over violet ground: an ink ring inside the face shows on both.
    if (hasFocus() && focusFromKeyboard_) {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(argb(palette::ink), 2.5, Qt::DashLine));
        const QRectF face = boxRect().translated(0, faceOffset()).adjusted(6, 6, -6, -6);
        // The key's radius of 29 less the 6 px inset gives 23, which keeps the ring parallel to
        // the edge.
        p.drawRoundedRect(face, 23, 23);
    }
}

// Only Tab, Backtab and shortcut focus turn the ring on; a click, a plain setFocus() or the window
// becoming active again does not.
void BigKey::focusInEvent(QFocusEvent* e)
{
    focusFromKeyboard_ = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason ||
                         e->reason() == Qt::ShortcutFocusReason;
    Press::focusInEvent(e);
    update();
}

void BigKey::focusOutEvent(QFocusEvent* e)
{
    focusFromKeyboard_ = false;
    Press::focusOutEvent(e);
    update();
}

// ---- TextLink ----

TextLink::TextLink(const QString& label, std::function<void()> onTap, QColor color, bool underline, bool small, QWidget* parent)
    : QWidget(parent), label_(label), onTap_(std::move(onTap)), color_(color), underline_(underline), small_(small)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleRole(this, QAccessible::Button);
    setAccessibleName(label);
    setFixedHeight(small ? 40 : 46);
}

void TextLink::setLabel(const QString& label)
{
    label_ = label;
    setAccessibleName(label);
    updateGeometry();
    update();
}

// Hides QWidget::style() inside this class. sizeHint and paintEvent share it so that measured and
// drawn text match.
TextStyle TextLink::style() const { return t(small_ ? 13 : 15, 700, color_); }

QSize TextLink::sizeHint() const
{
    // Must equal the padding in paintEvent, or a link given its hinted width could elide its own
    // text.
    const qreal pad = small_ ? 8 : 4;
    return QSize(int(std::ceil(measureText(label_, style()).width() + 2 * pad)), small_ ? 40 : 46);
}

void TextLink::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal pad = small_ ? 8 : 4;
    const QRectF box = QRectF(rect()).adjusted(pad, 0, -pad, 0);
    TextStyle s = style();
    QFont f = s.font();
    f.setUnderline(underline_);
    p.setFont(f);
    p.setPen(color_);
    p.drawText(box, Qt::AlignCenter | Qt::TextSingleLine,
               QFontMetricsF(f).elidedText(label_, Qt::ElideRight, box.width()));
    if (hasFocus()) paintFocusRing(p, QRectF(rect()).adjusted(1, 4, -1, -4), 10);
}

void TextLink::mouseReleaseEvent(QMouseEvent* e)
{
    // The button has to come up inside the link, so dragging off it cancels.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) guarded("link", onTap_);
}

void TextLink::keyPressEvent(QKeyEvent* e)
{
    if (activates(e) && onTap_) {
        guarded("link", onTap_);
        return;
    }
    QWidget::keyPressEvent(e);
}

// Sets a button role but no accessible name, so the creator has to supply one, as
// StepFrame::topBar does.
BackKey::BackKey(std::function<void()> onBack, QWidget* parent)
    : Press(new StrokeIcon(QString::fromLatin1(kChevronLeft), 20, 2.6, argb(palette::ink)), {},
            PressStyle{Qt::white, argb(palette::ink), 22, 3, 1, 44.0, QMarginsF(12, 12, 12, 12), {}}, parent),
      onBack_(std::move(onBack))
{
    setOnTap([this] {
        if (onBack_) onBack_();
    });
    setFixedSize(44, 48);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleRole(this, QAccessible::Button);
}

void BackKey::keyPressEvent(QKeyEvent* e)
{
    // Auto-repeat is left out so that a held key does not call onBack_ here again and again.
    if (activates(e) && !e->isAutoRepeat()) {
        if (onBack_) guarded("back", onBack_);
        return;
    }
    Press::keyPressEvent(e);
}

void BackKey::paintEvent(QPaintEvent* e)
{
    Press::paintEvent(e);
    if (!hasFocus()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintFocusRing(p, boxRect(), 22);
}

} // namespace kirro
