/*
 * Draws the round mascot picture and two kinds of chat button, and lets custom widgets present
 * themselves as buttons to assistive tools. The avatar works out its face and colour at each
 * paint, from values fixed at construction or else from the settings, so a repaint is enough to
 * pick up a new look. Painting rests on static caches shared by the avatars: decoded faces by
 * name, and finished circles by look, size, border and pixel ratio. ChatButton holds such an
 * avatar beside its label, while IconButton paints itself and sends mouse and keyboard through one
 * tap().
 */
#include "assistant/kirro_avatar_view.h"

#include "assistant/change_card_view.h"
#include "base/guard.h"
#include "kit/ui.h"
#include "l10n/app_localizations.h"
#include "platform/platform.h"
#include "store/settings.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QHash>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kirro {

namespace {

// Name of the property that marks a widget as a button. Only its presence is tested, not its
// value.
const char* const kButtonRole = "kirroChatButton";

class ButtonAccessible : public QAccessibleWidget {
public:
    explicit ButtonAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {}
    QStringList actionNames() const override { return {pressAction()}; }
};

// Qt offers objects of any class to an installed factory. Returning null for an unmarked one
// leaves it to the other factories and Qt's own handling.
QAccessibleInterface* buttonFactory(const QString&, QObject* o)
{
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || !w->property(kButtonRole).isValid()) return nullptr;
    return new ButtonAccessible(w);
}

bool activates(const QKeyEvent* e)
{
    return (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        && e->modifiers() == Qt::NoModifier;
}

} // namespace

void markButton(QWidget* w)
{
    // The static initializer runs once, at the first marked button, so the factory is not
    // installed again for each widget.
    static const bool installed = [] {
        QAccessible::installFactory(buttonFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // Needs to be set before anything asks for the widget's accessible interface, because Qt keeps
    // the interface it made first.
    w->setProperty(kButtonRole, true);
}

QColor kirroFill(const QString& colorName)
{
    if (colorName == u"white") return Qt::white;
    if (colorName == u"violet") return argb(palette::violet);
    // Also the answer for a name that is not known, so a stored colour always yields a fill.
    return argb(palette::lavender);
}

QImage kirroFace(const QString& face)
{
    static QHash<QString, QImage> cache;
    auto it = cache.find(face);
    if (it == cache.end()) {
        QImage img;
        // Only the three names that have pictures; a stored name never becomes a path.
        if (face == u"smile" || face == u"wink" || face == u"wave") {
            // Named as PNG, not guessed: guessing asks every image plugin
            // (and loads each with its libraries) before Qt's own PNG reader.
            QImageReader reader(assetPath(QStringLiteral("mascot/face-%1.png").arg(face)), "png");
            reader.setAutoDetectImageFormat(false);
            img = reader.read();
        }
        // An unknown name or a failed read is cached as a null image too and is not tried again.
        // The avatar then shows its plain circle.
        it = cache.insert(face, img);
    }
    return *it;
}

// Scales the picture to cover the box, keeping its proportions, centred across and held at the
// top. For size 100 the box is 92 by 90 at (4, 10); a 200 by 100 image gets scale max(0.46, 0.9) =
// 0.9, so it is drawn 180 by 90 from x = -40. The caller's clip cuts what sticks out.
QRectF kirroFaceRect(QSizeF image, qreal size)
{
    const QRectF box(size * 0.04, size * 0.10, size * 0.92, size * 0.90);
    // An empty image would otherwise divide by zero.
    if (image.isEmpty()) return box;
    const qreal scale = std::max(box.width() / image.width(), box.height() / image.height());
    const QSizeF shown = image * scale;
    return QRectF(box.center().x() - shown.width() / 2, box.top(), shown.width(), shown.height());
}

// The settings pointer is kept and read at paint time, so it must outlive the avatar unless it is
// null. A given face or colour overrides the settings.
KirroAvatar::KirroAvatar(const Settings* settings, qreal size, qreal border, std::optional<QString> face,
                         std::optional<QString> color, QWidget* parent)
    : QWidget(parent), settings_(settings), size_(size), border_(border), face_(std::move(face)), color_(std::move(color))
{
    // Clicks pass through to the widget beneath, which lets the avatar sit inside a button.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

QString KirroAvatar::faceName() const
{
    if (face_) return *face_;
    return settings_ ? settings_->kirroFace : QStringLiteral("wink");
}

QString KirroAvatar::colorName() const
{
    if (color_) return *color_;
    return settings_ ? settings_->kirroColor : QStringLiteral("violet");
}

QSize KirroAvatar::sizeHint() const { return QSize(int(std::ceil(size_)), int(std::ceil(size_))); }

void KirroAvatar::paintEvent(QPaintEvent*)
{
    // Every reply shows one: the drawn circle is shared by look and size.
    static QHash<QString, QPixmap> drawn;
    const qreal dpr = devicePixelRatioF();
    const QString face = faceName(), color = colorName();
    // The avatar keeps the circle it drew last while its look stays.
    if (!shown_.isNull() && shownFace_ == face && shownColor_ == color && shown_.devicePixelRatio() == dpr) {
        QPainter p(this);
        p.drawPixmap(0, 0, shown_);
        return;
    }
    // Whatever changes the pixels must be part of this key, or one avatar would be shown the
    // circle of another.
    const QString key = QStringLiteral("%1|%2|%3|%4|%5").arg(face, color).arg(size_).arg(border_).arg(dpr);
    auto it = drawn.find(key);
    if (it == drawn.end()) {
        // The pixmap is sized in device pixels but painted in logical units: size 36 at ratio 1.5
        // gives 54 pixels, and the code below still draws to 36.
        QPixmap pm(QSize(int(std::ceil(size_ * dpr)), int(std::ceil(size_ * dpr))));
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF circle(0, 0, size_, size_);
        QPainterPath clip;
        clip.addEllipse(circle);
        p.fillPath(clip, kirroFill(color));
        const QImage img = kirroFace(face);
        if (!img.isNull()) {
            p.save();
            p.setClipPath(clip);
            const QRectF at = kirroFaceRect(img.size(), size_);
            // Scaled smoothly to the exact device size first, so the painter has little left to
            // resample. The ratio can be ignored because kirroFaceRect already kept it.
            p.drawImage(at, img.scaled((at.size() * dpr).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            p.restore();
        }
        if (border_ > 0) {
            QPainterPath ring;
            ring.addEllipse(circle);
            ring.addEllipse(circle.adjusted(border_, border_, -border_, -border_));
            // With odd-even filling the inner ellipse becomes a hole and only the band between the
            // two is painted. The band lies inside the circle and covers the edge of the face.
            ring.setFillRule(Qt::OddEvenFill);
            p.fillPath(ring, argb(palette::ink));
        }
        // The painter has to let go of the pixmap before it is copied into the cache.
        p.end();
        it = drawn.insert(key, pm);
    }
    shown_ = *it;
    shownFace_ = face;
    shownColor_ = color;
    QPainter p(this);
    p.drawPixmap(0, 0, shown_);
}

// ---- ChatButton -------------------------------------------------------------

namespace {
PressStyle chatButtonStyle(qreal height)
{
    PressStyle s;
    s.fill = argb(palette::ink);
    s.shadowColor = argb(palette::violet);
    s.radius = 999;
    s.drop = 4;
    s.lift = 1;
    s.height = height;
    s.padding = QMarginsF(4, 0, 18, 0);
    return s;
}
} // namespace

namespace {
// Press centres its content at the content's size hint: this one asks for
// the whole face.
class FillRow : public QWidget {
public:
    // The height matches the 36 of the avatar placed in it.
    QSize sizeHint() const override { return QSize(4096, 36); }
};
} // namespace

// The base is given an empty FillRow; the avatar and label are laid out inside it afterwards.
ChatButton::ChatButton(const Settings* settings, std::function<void()> onTap, qreal height, const QString& label,
                       QWidget* parent)
    : Press(new FillRow, std::move(onTap), chatButtonStyle(height), parent)
{
    // The sidebar's pill takes the focus on a click too, as the chat's other
    // controls do.
    setFocusPolicy(Qt::StrongFocus);
    // Heard by what it shows.
    setSpokenName(this, label.isEmpty() ? l10n().chatWithKirro() : label);
    // Giving content() as parent installs the layout there, and addWidget then makes it the owner
    // of the avatar and label.
    auto* row = new QHBoxLayout(content());
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    avatar_ = new KirroAvatar(settings, 36, 0);
    label_ = new TextLabel(label, t(15, 800, Qt::white));
    label_->setFit(Fit::shrink);
    row->addWidget(avatar_);
    row->addWidget(label_, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ChatButton::setLabel(const QString& label)
{
    label_->setText(label);
    setSpokenName(this, label.isEmpty() ? l10n().chatWithKirro() : label);
    // The avatar reads the settings only when painted, so this also brings it up to date with a
    // changed look.
    avatar_->update();
}

QString ChatButton::label() const { return label_->text(); }

QSize ChatButton::sizeHint() const
{
    // Only the height comes from the base. The width is a fixed figure, since the content itself
    // asks for 4096.
    const int h = Press::sizeHint().height();
    return QSize(160, h);
}

QSize ChatButton::minimumSizeHint() const { return QSize(80, Press::sizeHint().height()); }

// ---- IconButton ---------------------------------------------------------------

IconButton::IconButton(const QString& icon, const QString& tooltip, std::function<void()> onTap, qreal size,
                       qreal stroke, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)), icon_(icon), iconSize_(size), stroke_(stroke)
{
    // Comes before setTooltip sets the spoken name, so the role is already in place by then.
    markButton(this);
    setFixedSize(44, 44);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setTooltip(tooltip);
}

void IconButton::setTooltip(const QString& tooltip)
{
    setToolTip(tooltipText(tooltip));
    setSpokenName(this, tooltip);
}

void IconButton::tap()
{
    // Mouse and keyboard both end here; without a callback the button does nothing.
    if (onTap_) guarded("icon button", onTap_);
}

void IconButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const RRect box{QRectF(rect()), 12};
    if (pressed_ || hovered_) {
        QColor c = argb(palette::ink);
        c.setAlphaF(pressed_ ? 0.12 : 0.06);
        p.fillPath(box.path(), c);
    }
    if (hasFocus()) paintFocusRing(p, QRectF(rect()), 12);
    // Where an icon widget of whole pixels, centred in the button, drew it.
    const int side = int(std::ceil(iconSize_));
    QRectF icon(0, 0, iconSize_, iconSize_);
    // Whole-number division places the box: for an icon of 22.5 in the 44 wide button, side is 23,
    // the box starts at 10 and its centre is 21.5, so the icon starts at 10.25 and not at the
    // 10.75 of exact centring.
    icon.moveCenter(QRectF((width() - side) / 2, (height() - side) / 2, side, side).center());
    paintStrokeIcon(p, icon_, stroke_, argb(palette::night), icon);
}

void IconButton::enterEvent(QEnterEvent*)
{
    hovered_ = true;
    update();
}

void IconButton::leaveEvent(QEvent*)
{
    hovered_ = false;
    // Also drops the pressed state, so the darker shade does not stay behind once the pointer has
    // gone.
    pressed_ = false;
    update();
}

void IconButton::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        pressed_ = true;
        update();
    }
}

void IconButton::mouseReleaseEvent(QMouseEvent* e)
{
    const bool was = pressed_;
    pressed_ = false;
    update();
    // Fires only if the press began on this button and the release is still within it, so dragging
    // off cancels. The state is reset first, and nothing of the button is used after tap()
    // returns.
    if (e->button() == Qt::LeftButton && was && rect().contains(e->position().toPoint())) tap();
}

void IconButton::keyPressEvent(QKeyEvent* e)
{
    if (activates(e)) {
        tap();
        return;
    }
    // QWidget ignores keys it does not handle, which lets them travel on to the parent.
    QWidget::keyPressEvent(e);
}

} // namespace kirro
