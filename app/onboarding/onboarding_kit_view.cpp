#include "onboarding/onboarding_kit_view.h"

#include "base/guard.h"
#include "kit/field_note_widget.h"
#include "kit/page_widget.h"
#include "kit/ui.h"
#include "l10n/app_localizations.h"
#include "settings/settings_controls_view.h"
#include "platform/platform.h"
#include "store/i18n.h"

#include <QAccessible>
#include <QFile>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHash>
#include <QImageReader>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QWheelEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <QFutureWatcher>
#include <algorithm>
#include <cmath>

namespace kirro {

namespace {

bool activates(QKeyEvent* e)
{
    return e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
}

// A scroll area without frame or background, its content placed by align.
QScrollArea* bareScroll(QWidget* content, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    // Not a Tab stop of its own: it would take the focus and show none.
    area->setFocusPolicy(Qt::NoFocus);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(content);
    keepFocusInView(area);
    area->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    area->setAutoFillBackground(false);
    return area;
}

QColor greyIcon() { return argb(0xFF9C95B8); }

} // namespace

TextStyle leadStyle(qreal size)
{
    TextStyle s = t(size, 500, argb(palette::muted));
    s.height = 1.4;
    return s;
}

// ---- StepDots ----

StepDots::StepDots(int index, int count, QWidget* parent) : QWidget(parent), index_(index), count_(count)
{
    setFixedHeight(10);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleRole(this, QAccessible::ProgressBar);
    set(index, count);
}

void StepDots::set(int index, int count)
{
    index_ = index;
    count_ = count;
    while (int(colors_.size()) < count) colors_.push_back(std::make_unique<ColorAnim>([this] { update(); }, 250));
    setAccessibleName(l10n().onboardingStepOf(index + 1, count));
    update();
}

QList<QRectF> StepDots::bars(qreal width) const
{
    QList<QRectF> out;
    if (count_ <= 0) return out;
    const qreal shares = count_ + 2;
    const qreal unit = std::max<qreal>(0, (width - 6.0 * (count_ - 1)) / shares);
    qreal x = 0;
    for (int i = 0; i < count_; ++i) {
        const qreal w = unit * (i == index_ ? 3 : 1);
        out << QRectF(x, 0, w, 10);
        x += w + 6;
    }
    return out;
}

void StepDots::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QList<QRectF> rs = bars(width());
    for (int i = 0; i < rs.size(); ++i) {
        const QColor target = i == index_ ? argb(palette::violet) : i < index_ ? argb(palette::ink) : QColor(Qt::white);
        p.setPen(Qt::NoPen);
        p.setBrush(argb(palette::ink));
        p.drawRoundedRect(rs[i], 5, 5);
        p.setBrush(colors_[size_t(i)]->value(target));
        p.drawRoundedRect(rs[i].adjusted(2, 2, -2, -2), 3, 3);
    }
}

// ---- PickCard ----

PickCard::PickCard(QWidget* child, std::function<void()> onTap, const Look& look, QWidget* parent)
    : QWidget(parent), child_(child), onTap_(std::move(onTap)), look_(look), fill_([this] { update(); }, 120),
      border_([this] { update(); }, 120)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleRole(this, QAccessible::Button);
    setAccessibleSelected(this, false);
    child_->setParent(this);
    child_->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (Anim* a : {&drop_, &offset_}) {
        a->setOnFrame([this] {
            place();
            update();
        });
        a->setDuration(120);
        a->setCurve(linearCurve());
    }
    drop_.value(4);
    offset_.value(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void PickCard::setSelected(bool on)
{
    selected_ = on;
    setAccessibleSelected(this, on);
    place();
    update();
}

qreal PickCard::borderWidth() const
{
    return selected_ && look_.accent != argb(palette::ink) ? 3 : 2;
}

QMarginsF PickCard::contentPadding() const
{
    const qreal d = borderWidth() - 2;
    const QMarginsF& m = look_.padding;
    return QMarginsF(std::max<qreal>(0, m.left() - d), std::max<qreal>(0, m.top() - d), std::max<qreal>(0, m.right() - d),
                     std::max<qreal>(0, m.bottom() - d));
}

QSize PickCard::sizeHint() const
{
    const QSize c = child_->sizeHint();
    const QMarginsF m = look_.padding;
    return QSize(int(c.width() + m.left() + m.right() + 4), int(c.height() + m.top() + m.bottom() + 4 + 4));
}

QSize PickCard::minimumSizeHint() const
{
    const QSize c = child_->minimumSizeHint();
    const QMarginsF m = look_.padding;
    return QSize(int(c.width() + m.left() + m.right() + 4), int(std::max(0, c.height()) + m.top() + m.bottom() + 8));
}

int PickCard::heightForWidth(int w) const
{
    const QMarginsF m = look_.padding;
    const int inner = int(w - m.left() - m.right() - 4);
    const int ch = child_->hasHeightForWidth() ? child_->heightForWidth(inner) : child_->sizeHint().height();
    return int(ch + m.top() + m.bottom() + 4 + 4);
}

void PickCard::resizeEvent(QResizeEvent*) { place(); }

void PickCard::place()
{
    // The card's box leaves 4 px below for the shadow; the content is inside
    // the border and moves with the press.
    const QRectF box(2, 2 + offset_.value(), width() - 4, height() - 8);
    const QMarginsF pad = contentPadding();
    const qreal bw = borderWidth();
    child_->setGeometry(box.adjusted(pad.left() + bw - 2, pad.top() + bw - 2, -pad.right() - bw + 2, -pad.bottom() - bw + 2).toRect());
}

QTransform PickCard::tiltTransform() const
{
    QTransform tr;
    if (look_.tilt == 0) return tr;
    const QPointF c = QRectF(rect()).center();
    tr.translate(c.x(), c.y());
    tr.rotateRadians(tiltRadians(look_.tilt));
    tr.translate(-c.x(), -c.y());
    return tr;
}

void PickCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setTransform(tiltTransform());
    InkBox box;
    box.color = fill_.value(selected_ ? look_.fill : QColor(Qt::white));
    box.borderColor = border_.value(selected_ ? look_.accent : argb(palette::ink));
    box.borderWidth = borderWidth();
    box.radius = look_.radius;
    box.drop = drop_.value(pressed_ ? 1 : 4);
    const qreal off = offset_.value(pressed_ ? 3 : 0);
    box.paint(p, QRectF(2, 2 + off, width() - 4, height() - 8));
    if (hasFocus()) paintFocusRing(p, QRectF(2, 2 + off, width() - 4, height() - 8), look_.radius);
}

void PickCard::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    InkBox shape;
    shape.radius = look_.radius;
    if (!shape.hitTest(size(), tiltTransform().inverted().map(e->position()))) return;
    pressed_ = true;
    update();
}

void PickCard::mouseReleaseEvent(QMouseEvent* e)
{
    if (!pressed_) return;
    pressed_ = false;
    update();
    if (rect().contains(tiltTransform().inverted().map(e->position()).toPoint()) && onTap_) guarded("card", onTap_);
}

void PickCard::keyPressEvent(QKeyEvent* e)
{
    if (activates(e) && onTap_) {
        guarded("card", onTap_);
        return;
    }
    QWidget::keyPressEvent(e);
}

// ---- RoundKey and StepperRow ----

namespace {
const char* const kMinusPath = "<path d='M6 12h12'/>";
const char* const kPlusPath = "<path d='M6 12h12M12 6v12'/>";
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
    setAction({});
}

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

void RoundKey::repeat()
{
    if (!action_ || !pressed()) return;
    ++repeats_;
    action_();
    if (action_) hold_->start(kRepeatMs);
}

void RoundKey::mousePressEvent(QMouseEvent* e)
{
    repeats_ = 0;
    Press::mousePressEvent(e);
    if (e->button() == Qt::LeftButton && action_) hold_->start(kHoldMs);
}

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
    value_->parentWidget()->layout()->replaceWidget(value_, field_);
    value_->hide();
    field_->installEventFilter(this);
    connect(field_, &QLineEdit::returnPressed, this, [this] { guarded("stepper typing", [this] { commitTyped(); }); });
}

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
        const int lead = leading_ && leading_->isVisibleTo(this) ? leading_->sizeHint().width() + 10 : 0;
        return QSize(l.width() + lead, std::max(l.height(), leading_ ? leading_->sizeHint().height() : 0));
    }

    void resizeEvent(QResizeEvent*) override { arrange(); }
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
        p.drawRoundedRect(face, 23, 23);
    }
}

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

TextStyle TextLink::style() const { return t(small_ ? 13 : 15, 700, color_); }

QSize TextLink::sizeHint() const
{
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

// ---- Sprite ----

std::optional<SpriteStrip> spriteStrip(const QString& name)
{
    static const SpriteStrip table[] = {
        {QStringLiteral("kirr"), 8, 960, 3200},
        {QStringLiteral("work"), 8, 900, 900},
        {QStringLiteral("eat"), 8, 1600, 1600},
        {QStringLiteral("train"), 7, 1250, 1250},
    };
    for (const SpriteStrip& s : table)
        if (s.name == name) return s;
    return std::nullopt;
}

int spriteFrame(const SpriteStrip& strip, qreal turn)
{
    const qreal elapsed = turn * strip.turnMs;
    if (elapsed >= strip.playMs) return 0;
    return std::clamp(int(std::floor(elapsed / strip.playMs * strip.frames)), 0, strip.frames - 1);
}

SpriteImage* Sprite::load(const QString& name)
{
    // Entries live as long as the application, failed ones too (not
    // retried); the application frees them when it goes.
    static QHash<QString, SpriteImage*> images;
    if (SpriteImage* hit = images.value(name)) return hit;
    auto* entry = new SpriteImage;
    entry->moveToThread(qApp->thread());
    entry->setParent(qApp);
    QObject::connect(entry, &QObject::destroyed, [name] { images.remove(name); });
    images.insert(name, entry);
    const QString path = assetPath(QStringLiteral("mascot/") + name + QStringLiteral("-sprite.webp"));
    auto* watcher = new QFutureWatcher<QImage>(entry);
    QObject::connect(watcher, &QFutureWatcher<QImage>::finished, entry, [entry, watcher] {
        entry->image_ = watcher->result();
        entry->finished_ = true;
        watcher->deleteLater();
        emit entry->loaded();
    });
    watcher->setFuture(QtConcurrent::run([path] {
        QImageReader reader(path);
        QImage img = reader.read();
        return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }));
    return entry;
}

void Sprite::preload()
{
    for (const char* n : {"kirr", "work", "eat", "train"}) load(QString::fromLatin1(n));
}

Sprite::Sprite(const QString& name, qreal size, bool animate, QWidget* parent)
    : QWidget(parent), strip_(spriteStrip(name).value_or(SpriteStrip{name, 1, 1, 1})), size_(size), animate_(animate)
{
    setFixedSize(int(size), int(size));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    clock_.setOnFrame([this] { onTick(); });
    clock_.setOnFinished([this] {
        if (animate_ && !reducedMotion()) QTimer::singleShot(0, this, [this] { run(); });
    });
    take(load(strip_.name));
    run();
}

void Sprite::take(SpriteImage* entry)
{
    if (entry->finished()) {
        if (!entry->image().isNull()) image_ = entry->image();
        update();
        return;
    }
    QPointer<Sprite> self(this);
    connect(entry, &SpriteImage::loaded, this, [self, entry] {
        if (!self || entry != load(self->strip_.name)) return;
        if (!entry->image().isNull()) self->image_ = entry->image();
        self->update();
    }, Qt::SingleShotConnection);
}

void Sprite::setName(const QString& name)
{
    if (name == strip_.name) return;
    strip_ = spriteStrip(name).value_or(SpriteStrip{name, 1, 1, 1});
    take(load(name));
    clock_.jumpTo(0);
    frame_ = 0;
    run();
}

void Sprite::setAnimate(bool on)
{
    animate_ = on;
    run();
}

void Sprite::run()
{
    if (animate_ && !reducedMotion()) {
        if (!clock_.running()) {
            clock_.jumpTo(0);
            clock_.animateTo(1, strip_.turnMs, linearCurve());
        }
    } else {
        clock_.jumpTo(0);
        if (frame_ != 0) {
            frame_ = 0;
            update();
        }
    }
}

void Sprite::onTick()
{
    const int f = spriteFrame(strip_, clock_.value());
    if (f == frame_) return;
    frame_ = f;
    update();
}

void Sprite::paintEvent(QPaintEvent*)
{
    if (image_.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const int h = image_.height();
    p.drawImage(QRectF(rect()), image_, QRectF(frame_ * h, 0, h, h));
}

// ---- Motion ----

Motion::Motion(QWidget* child, Kind kind, int delayMs, QWidget* parent)
    : QWidget(parent), child_(child), kind_(kind), delay_(delayMs)
{
    child_->setParent(this);
    t_.setOnFrame([this] { frame(); });
    t_.jumpTo(kind == Kind::bob ? 0 : 1);
    if (kind != Kind::bob && !reducedMotion()) {
        t_.jumpTo(0);
        moving_ = true;
        child_->hide();
    }
    setSizePolicy(child_->sizePolicy());
}

void Motion::setBob(qreal height, int periodMs, qreal phase)
{
    bobHeight_ = height;
    bobPeriod_ = periodMs;
    bobPhase_ = phase;
}

bool Motion::atRest() const { return !moving_; }

Motion::Pose Motion::pose() const
{
    Pose pz;
    if (reducedMotion()) return pz;
    if (kind_ == Kind::bob) {
        const qreal e = cubic(0.42, 0, 0.58, 1)(t_.value());
        pz.dy = -bobHeight_ * e;
        pz.radians = e * 0.035;
        return pz;
    }
    const qreal v = started_ ? cubic(0.175, 0.885, 0.32, 1.275)(t_.value()) : 0;
    pz.opacity = std::clamp<qreal>(v, 0, 1);
    if (kind_ == Kind::pop) pz.scale = 0.6 + 0.4 * v;
    else {
        pz.dy = -(1 - v) * 40;
        pz.radians = (1 - v) * -0.14;
    }
    return pz;
}

QSize Motion::sizeHint() const
{
    const QSize s = child_->sizeHint();
    return s.isValid() ? s : child_->minimumSize();
}
QSize Motion::minimumSizeHint() const
{
    const QSize s = child_->minimumSizeHint();
    return s.isValid() ? s : child_->minimumSize();
}
bool Motion::hasHeightForWidth() const { return child_->hasHeightForWidth(); }
int Motion::heightForWidth(int w) const { return child_->heightForWidth(w); }

void Motion::resizeEvent(QResizeEvent*)
{
    child_->setGeometry(rect());
    if (moving_) snapshot();
}

void Motion::snapshot()
{
    // Taken outside painting: a child cannot be rendered from within the
    // paint of its own parent. Only what the child paints is kept, so the
    // moving copy keeps its see-through corners.
    // Rendering may lay the child out, which can come back here.
    if (snapping_) return;
    snapping_ = true;
    const qreal dpr = devicePixelRatioF();
    QPixmap shot(size() * dpr);
    shot.setDevicePixelRatio(dpr);
    shot.fill(Qt::transparent);
    if (!size().isEmpty()) child_->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    grab_ = shot;
    snapping_ = false;
}

void Motion::retake()
{
    if (!moving_) return;
    snapshot();
    update();
}

void Motion::showEvent(QShowEvent*)
{
    if (started_ || reducedMotion()) return;
    started_ = true;
    QPointer<Motion> self(this);
    auto go = [self] {
        if (self) guarded("motion", [&] { self->start(); });
    };
    if (kind_ == Kind::bob || delay_ <= 0) go();
    else QTimer::singleShot(delay_, this, go);
}

void Motion::start()
{
    if (kind_ == Kind::bob) {
        moving_ = true;
        snapshot();
        child_->hide();
        // Start at the phase of the forth-and-back cycle.
        const qreal at = bobPhase_ * 2;
        bobUp_ = at < 1;
        const qreal from = bobUp_ ? at : 2 - at;
        t_.jumpTo(from);
        t_.setOnFinished([this] { QTimer::singleShot(0, this, [this] { bobLeg(); }); });
        t_.animateTo(bobUp_ ? 1 : 0, int(bobPeriod_ * (bobUp_ ? 1 - from : from)), linearCurve());
        return;
    }
    snapshot();
    t_.setOnFinished([this] {
        moving_ = false;
        child_->show();
        grab_ = QPixmap();
        update();
    });
    t_.animateTo(1, kind_ == Kind::pop ? 400 : 550, linearCurve());
}

void Motion::bobLeg()
{
    bobUp_ = !bobUp_;
    t_.animateTo(bobUp_ ? 1 : 0, bobPeriod_, linearCurve());
}

void Motion::frame() { update(); }

void Motion::paintEvent(QPaintEvent*)
{
    if (!moving_ || grab_.isNull()) return;
    const Pose pz = pose();
    if (pz.opacity <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(pz.opacity);
    const QPointF c = QRectF(rect()).center();
    p.translate(c.x(), c.y() + pz.dy);
    p.rotate(pz.radians * 180.0 / M_PI);
    p.scale(pz.scale, pz.scale);
    p.translate(-c.x(), -c.y());
    p.drawPixmap(QPointF(0, 0), grab_);
}

// ---- Caret ----

Caret::Caret(QWidget* parent) : QWidget(parent)
{
    setFixedSize(4, 20);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // On the process clock, so a driven clock drives the blink in tests.
    blink_ = new Timer(500, false, [this] {
        guarded("caret", [this] {
            lit_ = !lit_;
            update();
        });
    }, this);
    blink_->start();
}

bool Caret::blinking() const { return blink_->isActive(); }

void Caret::paintEvent(QPaintEvent*)
{
    if (!lit_) return;
    QPainter p(this);
    p.fillRect(QRectF(2, 0, 2, 20), argb(palette::violet));
}

CaretText::CaretText(const TextStyle& style, QWidget* parent) : QWidget(parent), style_(style)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    caret_ = new Caret(this);
}

void CaretText::setText(const QString& text)
{
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    caret_->move(caretPos(width()));
    update();
}

QStringList CaretText::lines(int width) const
{
    return wrapText(text_, style_, std::max(1, width));
}

QPoint CaretText::caretPos(int width) const
{
    const QStringList ls = lines(width);
    const qreal lh = style_.lineHeight();
    const qreal x = QFontMetricsF(style_.font()).horizontalAdvance(ls.isEmpty() ? QString() : ls.last());
    const int last = std::max<int>(0, int(ls.size()) - 1);
    const qreal y = last * lh + (lh - 20) / 2;
    // No room after the last word: the caret starts the next line.
    if (!text_.isEmpty() && x + caret_->width() > width) return QPoint(0, int(std::round(y + lh)));
    return QPoint(int(std::round(x)), int(std::round(y)));
}

int CaretText::heightForWidth(int w) const
{
    const int rows = std::max<int>(1, int(lines(w).size()));
    return std::max(int(std::ceil(rows * style_.lineHeight())), caretPos(w).y() + 20);
}

QSize CaretText::sizeHint() const
{
    const int w = int(std::ceil(QFontMetricsF(style_.font()).horizontalAdvance(text_))) + caret_->width();
    return QSize(w, heightForWidth(w));
}

QSize CaretText::minimumSizeHint() const { return QSize(caret_->width(), int(std::ceil(style_.lineHeight()))); }

void CaretText::resizeEvent(QResizeEvent*) { caret_->move(caretPos(width())); }

void CaretText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintText(p, QRectF(rect()), text_, style_, Qt::AlignLeft | Qt::AlignTop, Fit::wrap);
}

// ---- CheckBox, TickRow, StepBadge ----

CheckBox::CheckBox(bool checked, QWidget* parent) : QWidget(parent), checked_(checked), fill_([this] { update(); }, 150)
{
    setFixedSize(28, 28);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CheckBox::setChecked(bool on)
{
    checked_ = on;
    update();
}

void CheckBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(argb(palette::ink));
    p.drawRoundedRect(QRectF(0, 0, 28, 28), 9, 9);
    const QColor fill = fill_.value(checked_ ? argb(palette::violet) : QColor(Qt::white));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(2, 2, 24, 24), 7, 7);
    if (checked_) CheckMark::paintAt(p, QRectF(6, 6, 16, 16));
}

TickRow::TickRow(bool checked, const QString& label, const QString& detail, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap))
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleRole(this, QAccessible::CheckBox);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(4, 6, 4, 6);
    h->setSpacing(12);
    box_ = new CheckBox(checked);
    h->addWidget(box_, 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    label_ = new TextLabel(label, t(15, 800));
    label_->setFit(Fit::wrap);
    detail_ = new TextLabel(detail, t(13, 600, argb(palette::muted)));
    detail_->setFit(Fit::wrap);
    col->addWidget(label_);
    col->addWidget(detail_);
    h->addLayout(col, 1);
    for (QWidget* w : {static_cast<QWidget*>(label_), static_cast<QWidget*>(detail_)}) w->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(label);
    setAccessibleDescription(detail);
    setAccessibleChecked(this, checked);
}

void TickRow::setChecked(bool on)
{
    box_->setChecked(on);
    setAccessibleChecked(this, on);
}

void TickRow::setTexts(const QString& label, const QString& detail)
{
    label_->setText(label);
    detail_->setText(detail);
    setAccessibleName(label);
    setAccessibleDescription(detail);
}

void TickRow::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) guarded("tick", onTap_);
}

void TickRow::keyPressEvent(QKeyEvent* e)
{
    if (activates(e) && onTap_) {
        guarded("tick", onTap_);
        return;
    }
    QWidget::keyPressEvent(e);
}

void TickRow::paintEvent(QPaintEvent*)
{
    if (!hasFocus()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintFocusRing(p, QRectF(rect()).adjusted(1, 1, -1, -1), 12);
}

StepBadge::StepBadge(const QString& text, QWidget* parent) : QWidget(parent), text_(text)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

QSize StepBadge::sizeHint() const
{
    const QSizeF s = measureText(text_, t(12, 800));
    return QSize(int(std::ceil(s.width() + 16 + 4)), int(std::ceil(s.height() + 4 + 4)));
}

void StepBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(QPen(argb(palette::ink), 2));
    p.setBrush(argb(palette::yellow));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    paintText(p, r, text_, t(12, 800), Qt::AlignCenter);
}

// ---- layouts ----

StepSplit::StepSplit(QWidget* start, QWidget* end, QWidget* top, const QList<QWidget*>& buttons, bool flip, QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* centre = new QWidget;
    centre->setMaximumWidth(1200);
    outer->addWidget(centre);
    auto* col = new QVBoxLayout(centre);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    if (top) col->addWidget(top);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(56, 8, 56, 32);
    row->setSpacing(48);
    row->setDirection(flip ? QBoxLayout::RightToLeft : QBoxLayout::LeftToRight);

    auto* startBox = new QWidget;
    auto* sc = new QVBoxLayout(startBox);
    sc->setContentsMargins(0, 16, 0, 16);
    sc->setSpacing(0);
    sc->addStretch(1);
    sc->addWidget(start);
    if (!buttons.isEmpty()) {
        sc->addSpacing(32);
        auto* keys = new QWidget;
        keys->setMaximumWidth(420);
        auto* kc = new QVBoxLayout(keys);
        kc->setContentsMargins(0, 0, 0, 0);
        kc->setSpacing(4);
        for (QWidget* b : buttons) kc->addWidget(b);
        sc->addWidget(keys);
    }
    sc->addStretch(1);
    auto* endBox = new QWidget;
    auto* ec = new QVBoxLayout(endBox);
    ec->setContentsMargins(16, 16, 16, 16);
    ec->addStretch(1);
    end->setMaximumWidth(540);
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(end, 100);
    centred->addStretch(1);
    ec->addLayout(centred);
    ec->addStretch(1);
    row->addWidget(bareScroll(startBox, this), 5);
    row->addWidget(bareScroll(endBox, this), 6);
    col->addLayout(row, 1);
}

StepFill::StepFill(QWidget* content, QWidget* top, QMargins padding, const QList<QWidget*>& buttons, QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* centre = new QWidget;
    centre->setMaximumWidth(560);
    outer->addWidget(centre);
    auto* col = new QVBoxLayout(centre);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    if (top) col->addWidget(top);
    auto* inner = new QWidget;
    auto* ic = new QVBoxLayout(inner);
    ic->setContentsMargins(padding.left(), padding.top(), padding.right(), padding.bottom() + 20);
    ic->addWidget(content);
    ic->addStretch(1);
    scroll_ = bareScroll(inner, this);
    col->addWidget(scroll_, 1);
    if (!buttons.isEmpty()) {
        auto* keys = new QWidget;
        auto* kc = new QVBoxLayout(keys);
        kc->setContentsMargins(padding.left(), 4, padding.right(), 24);
        kc->setSpacing(4);
        for (QWidget* b : buttons) kc->addWidget(b);
        col->addWidget(keys);
    }
}

// ---- StepFrame ----

namespace {
const char* const kChevronLeft = "<path d='M15 5l-7 7 7 7'/>";
} // namespace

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

StepFrame::StepFrame(Parts parts, QWidget* body, QList<QWidget*> buttons, QWidget* parent)
    : QWidget(parent), parts_(std::move(parts)), body_(body), buttons_(std::move(buttons))
{
    body_->setParent(this);
    for (QWidget* b : buttons_) b->setParent(this);
    build(width() >= kWide);
}

qreal StepFrame::wideTitleSize(qreal width) { return std::clamp<qreal>(width / 29.0, 36, 44); }

QWidget* StepFrame::topBar(bool wide)
{
    auto* bar = new QWidget;
    auto* h = new QHBoxLayout(bar);
    h->setContentsMargins(wide ? 48 : 20, wide ? 16 : 12, wide ? 48 : 20, 0);
    h->setSpacing(0);
    auto* back = new BackKey([this] {
        if (parts_.onBack) parts_.onBack();
    });
    back->setAccessibleName(tr("Back"));
    backKey_ = back;
    h->addWidget(back, 0, Qt::AlignVCenter);
    h->addSpacing(12);
    if (parts_.dots) {
        dotsView_ = new StepDots(parts_.dots->first, parts_.dots->second);
        h->addWidget(dotsView_, 1, Qt::AlignVCenter);
    } else h->addStretch(1);
    if (parts_.skip) {
        h->addSpacing(4);
        skipLink_ = new TextLink(l10n().onboardingSkip(), parts_.skip, argb(palette::muted), false, true);
        h->addWidget(skipLink_, 0, Qt::AlignVCenter);
    } else h->addSpacing(12);
    bar->setFixedHeight((wide ? 16 : 12) + 48);
    return bar;
}

void StepFrame::build(bool wide)
{
    // The body and the buttons outlive the layout they sit in.
    body_->setParent(this);
    for (QWidget* b : buttons_) b->setParent(this);
    if (container_) container_->deleteLater();
    wide_ = wide;
    built_ = true;
    QWidget* top = topBar(wide);

    TextStyle eb = eyebrowStyle(parts_.eyebrowColor);
    eb.size = wide ? 14 : 13;
    eyebrow_ = new TextLabel(parts_.eyebrow.toUpper(), eb);
    eyebrow_->setFit(Fit::wrap);
    TextStyle ts = t(wide ? wideTitleSize(width()) : 31, 800);
    ts.height = wide ? 1.04 : 1.08;
    ts.letterSpacing = wide ? -1.2 : -0.8;
    title_ = new TextLabel(parts_.title, ts);
    title_->setFit(Fit::wrap);
    lead_ = new TextLabel(parts_.lead.value_or(QString()), leadStyle(wide ? 19 : 17));
    lead_->setFit(Fit::wrap);
    // Only hidden here: showing a label before it has a parent would open it
    // as a window of its own.
    if (!parts_.lead) lead_->hide();
    corner_ = parts_.corner ? new Sprite(*parts_.corner, 88, true) : nullptr;

    if (wide) {
        auto* start = new QWidget;
        auto* c = new QVBoxLayout(start);
        c->setContentsMargins(0, 0, 0, 0);
        c->setSpacing(0);
        if (corner_) {
            c->addWidget(new Motion(corner_, Motion::Kind::pop), 0, Qt::AlignLeft);
            c->addSpacing(16);
        }
        c->addWidget(eyebrow_);
        c->addSpacing(8);
        c->addWidget(title_);
        c->addSpacing(14);
        c->addWidget(lead_);
        container_ = new StepSplit(start, body_, top, buttons_, false, this);
    } else {
        auto* content = new QWidget;
        auto* c = new QVBoxLayout(content);
        c->setContentsMargins(0, 0, 0, 0);
        c->setSpacing(0);
        auto* head = new QHBoxLayout;
        head->setSpacing(8);
        auto* words = new QVBoxLayout;
        words->setSpacing(6);
        words->addWidget(eyebrow_);
        words->addWidget(title_);
        head->addLayout(words, 1);
        if (corner_) head->addWidget(new Motion(corner_, Motion::Kind::pop), 0, Qt::AlignBottom | Qt::AlignRight);
        c->addLayout(head);
        c->addSpacing(parts_.lead ? 10 : 0);
        c->addWidget(lead_);
        c->addSpacing(20);
        c->addWidget(body_);
        container_ = new StepFill(content, top, QMargins(24, 16, 24, 0), buttons_, this);
    }
    container_->setGeometry(rect());
    container_->show();
}

void StepFrame::setHeading(const QString& eyebrow, const QString& title, const std::optional<QString>& lead)
{
    parts_.eyebrow = eyebrow;
    parts_.title = title;
    parts_.lead = lead;
    if (eyebrow_) eyebrow_->setText(eyebrow.toUpper());
    if (title_) title_->setText(title);
    if (lead_) {
        lead_->setText(lead.value_or(QString()));
        lead_->setVisible(lead.has_value());
    }
}

void StepFrame::setDots(std::optional<std::pair<int, int>> dots)
{
    parts_.dots = dots;
    if (dotsView_ && dots) dotsView_->set(dots->first, dots->second);
}

void StepFrame::setCorner(const std::optional<QString>& name)
{
    if (!name || !corner_ || corner_->name() == *name) return;
    // A new name starts the sprite afresh.
    parts_.corner = name;
    corner_->setName(*name);
}

void StepFrame::resizeEvent(QResizeEvent*)
{
    const bool wide = width() >= kWide;
    if (wide != wide_ || !built_) build(wide);
    if (title_ && wide_) {
        TextStyle ts = title_->style();
        ts.size = wideTitleSize(width());
        title_->setStyle(ts);
    }
    if (container_) container_->setGeometry(rect());
}

} // namespace kirro
