/*
 * Decodes pictures in worker threads and shows them in a lilac circle, either cut to it or rising
 * over its ring. PopOut loads once through a BytesLoader; a continuation bound to the widget then
 * stores the result, repaints and emits settled(). Avatar hands stickers and assets to a child
 * PopOut but paints a photo itself, so entering one mode first clears the other. Identity strings
 * decide whether a repeated set() loads again. DefaultAvatarPicker holds two Choice boxes that
 * report a pick through the owner's callback; their look follows setValue() alone.
 */
#include "kit/avatar_widget.h"

#include "l10n/app_localizations.h"
#include "platform/platform.h"
#include "kit/theme.h"
#include "kit/ui.h"
#include "kit/ui_widget.h"
#include "base/guard.h"

#include <QAccessibleWidget>
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QtConcurrent>
#include <cmath>
#include <stdexcept>

namespace kirro {

namespace {

// Rounds up so a fractional size loses no pixel row: 44 gives 44 x 60, from 59.4. Taking off 1e-6
// first keeps a product that lands a hair above a whole number from gaining a pixel.
QSize popOutSize(qreal size) { return QSize(int(std::ceil(size - 1e-6)), int(std::ceil(1.35 * size - 1e-6))); }

// The circle of diameter size standing at the bottom of a box 1.35 x size high.
QRectF circleRect(qreal size) { return QRectF(0, 1.35 * size - size, size, size); }

void paintCircle(QPainter& p, qreal size)
{
    const QRectF c = circleRect(size);
    p.setPen(Qt::NoPen);
    p.setBrush(argb(palette::lilac));
    p.drawEllipse(c);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(argb(palette::ink), 2));
    // A pen is centred on its path, so the inset of 1 keeps the 2 px ring wholly inside the
    // circle; at size 44 it covers radii 20 to 22.
    p.drawEllipse(c.adjusted(1, 1, -1, -1));
}

// Scales while decoding, so the full-size picture need not be kept. The height follows the width:
// 4000 x 3000 at width 132 gives 132 x 99. Bytes that cannot be decoded give a null image, which
// the callers test for.
QImage readScaled(const QByteArray& bytes, int width)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // This is the stored size, before the orientation is applied, so for a picture turned by 90
    // degrees the width is that of the unturned one. When the size is unknown the picture is read
    // unscaled. The lower limit of 1 keeps very flat pictures alive: 2000 x 2 at width 256 would
    // round to height 0.
    const QSize natural = reader.size();
    if (natural.isValid() && natural.width() > 0 && width > 0)
        reader.setScaledSize(QSize(width, std::max(1, int(std::lround(qreal(natural.height()) * width / natural.width())))));
    return reader.read();
}

} // namespace

std::optional<PopOutPicture> decodePopOut(const QByteArray& bytes)
{
    QImage img = readScaled(bytes, 256);
    if (img.isNull()) return std::nullopt;
    img = img.convertToFormat(QImage::Format_RGBA8888);
    PopOutPicture out;
    // Measured on the converted image and before it is moved away, so the bounds are in pixels of
    // the very image that paintEvent() cuts from.
    out.bounds = visibleBounds(img);
    out.image = std::move(img);
    return out;
}

// The file is opened only when the loader runs, so a missing file shows up as an exception in the
// worker, where PopOut turns it into "no picture".
BytesLoader PopOut::fileLoader(const QString& path)
{
    return [path] {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
        return f.readAll();
    };
}

BytesLoader PopOut::assetLoader(const QString& asset)
{
    // Drops the 7 characters of the prefix, so "assets/avatar/default.png" and
    // "avatar/default.png" name the same file. The path is resolved here, in the caller's thread;
    // only the reading waits for the worker.
    const QString rel = asset.startsWith(QLatin1String("assets/")) ? asset.mid(7) : asset;
    return fileLoader(assetPath(rel));
}

PopOut::PopOut(BytesLoader load, qreal size, QWidget* parent) : QWidget(parent), size_(size)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
    // A failing loader or undecodable bytes leave the empty circle.
    QtConcurrent::run([load = std::move(load)]() -> std::optional<PopOutPicture> {
        try {
            // The worker holds the loader alone and does not touch the widget. An empty loader
            // counts as no picture.
            return load ? decodePopOut(load()) : std::nullopt;
        } catch (...) {
            return std::nullopt;
        }
    }).then(this, [this](std::optional<PopOutPicture> pic) {
        // Runs in the widget's thread. The picture and loading_ are set before settled() goes out,
        // so a slot that asks loading() or picture() sees the final state.
        picture_ = std::move(pic);
        loading_ = false;
        update();
        emit settled();
    });
}

QSize PopOut::sizeHint() const { return popOutSize(size_); }

void PopOut::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintCircle(p, size_);
    if (!picture_ || !picture_->bounds) return;
    const QRect b = *picture_->bounds;
    const QRectF target = popOutTarget(QSizeF(b.size()), size_);
    const QRectF circle = circleRect(size_);
    // Below the circle's middle the picture stays inside the ring; above it
    // the picture may rise over the ring.
    QPainterPath clip;
    // The inset of 2 is the ring's width, so the lower half of the picture does not cover the
    // ring.
    clip.addEllipse(circle.adjusted(2, 2, -2, -2));
    QPainterPath above;
    // Reaches one size beyond the circle at the left, right and top, and down to its middle. At
    // size 100 the circle spans y 35 to 135, so this part ends at y 85.
    above.addRect(QRectF(QPointF(-size_, -size_), QPointF(size_ + size_, circle.center().y())));
    p.setClipPath(clip.united(above));
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Draws just the visible part of the image, so transparent margins in the file do not make the
    // figure smaller.
    p.drawImage(target, picture_->image, QRectF(b));
}

// ---- Avatar --------------------------------------------------------------

Avatar::Avatar(const QString& asset, qreal size, const QString& sticker, const QString& photo, QWidget* parent)
    : QWidget(parent)
{
    setSpokenName(this, l10n().uiYourAvatar());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    set(asset, size, sticker, photo);
}

void Avatar::set(const QString& asset, qreal size, const QString& sticker, const QString& photo)
{
    setSpokenName(this, l10n().uiYourAvatar());
    if (size != size_) {
        size_ = size;
        identity_.clear(); // a new size makes a new pop-out
        setFixedSize(sizeHint());
    }
    const QFileInfo stickerFile(sticker);
    const QFileInfo photoFile(photo);
    // isFile() is false for missing paths and for folders, so both fall through to the next
    // source.
    if (!sticker.isEmpty() && stickerFile.isFile()) {
        source_ = Source::sticker;
        // A rewritten sticker has a new modification time and loads anew.
        showPopOut(QStringLiteral("sticker:%1@%2").arg(stickerFile.absoluteFilePath()).arg(
                       stickerFile.lastModified().toMSecsSinceEpoch()),
                   PopOut::fileLoader(stickerFile.absoluteFilePath()));
    } else if (!photo.isEmpty() && photoFile.isFile()) {
        source_ = Source::photo;
        // Forgotten along with the pop-out, so that a later return to the same sticker or asset
        // builds a new one.
        identity_.clear();
        dropPopOut();
        showPhoto(photoFile.absoluteFilePath());
    } else {
        source_ = Source::asset;
        showPopOut(QStringLiteral("asset:") + asset, PopOut::assetLoader(asset));
    }
    update();
}

void Avatar::showPopOut(const QString& identity, BytesLoader load)
{
    // Leaves photo mode before the early return below. With photoIdentity_ cleared, a decode still
    // under way no longer matches and its result is dropped.
    photo_ = QImage();
    photoIdentity_.clear();
    photoLoading_ = false;
    // Repeating set() with the same source keeps the live pop-out, without a reload or a moment of
    // empty circle.
    if (identity == identity_ && popOut_) return;
    identity_ = identity;
    dropPopOut();
    popOut_ = new PopOut(std::move(load), size_, this);
    connect(popOut_, &PopOut::settled, this, &Avatar::settled);
    popOut_->move(0, 0);
    // A child made after its parent is already on screen stays hidden until shown.
    popOut_->show();
}

void Avatar::dropPopOut()
{
    if (!popOut_) return;
    popOut_->hide();
    // Deleted later because set() may be called from a slot on the pop-out's own settled(). It is
    // hidden at once so that the old picture does not linger beneath the new one.
    popOut_->deleteLater();
    popOut_ = nullptr;
}

void Avatar::showPhoto(const QString& path)
{
    const QString identity = QStringLiteral("%1@%2").arg(path).arg(QFileInfo(path).lastModified().toMSecsSinceEpoch());
    // The same unchanged file is neither decoded again nor started twice while its decode is
    // running.
    if (identity == photoIdentity_) return;
    photoIdentity_ = identity;
    photoLoading_ = true;
    const int width = int(std::lround(3 * size_));
    // The old photo stays until the new one is decoded.
    QtConcurrent::run([path, width] {
        try {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) return QImage();
            return readScaled(f.readAll(), width);
        } catch (...) {
            return QImage();
        }
    }).then(this, [this, identity](QImage img) {
        // Another photo or source may have been set meanwhile; a late result must not replace it
        // or end its loading state.
        if (identity != photoIdentity_ || source_ != Source::photo) return;
        photoLoading_ = false;
        // A failed decode keeps the previous photo, yet still ends the loading and emits
        // settled().
        if (!img.isNull()) photo_ = std::move(img);
        update();
        emit settled();
    });
}

QSize Avatar::sizeHint() const { return popOutSize(size_); }

void Avatar::resizeEvent(QResizeEvent*)
{
    if (popOut_) popOut_->move(0, 0);
}

void Avatar::paintEvent(QPaintEvent*)
{
    // In the other modes the child PopOut draws everything.
    if (source_ != Source::photo) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF circle = circleRect(size_);
    p.setPen(Qt::NoPen);
    p.setBrush(argb(palette::lilac));
    p.drawEllipse(circle);
    if (!photo_.isNull()) {
        // Cut to the circle inside the ring, scaled to cover it.
        const QRectF inner = circle.adjusted(2, 2, -2, -2);
        // The larger factor covers the circle. At size 44 the inner box is 40 x 40; a 132 x 99
        // photo has factors 0.303 and 0.404, so it is drawn about 53 x 40 and loses some 7 px at
        // each side.
        const qreal scale = std::max(inner.width() / photo_.width(), inner.height() / photo_.height());
        QRectF target(0, 0, photo_.width() * scale, photo_.height() * scale);
        target.moveCenter(inner.center());
        p.save();
        QPainterPath clip;
        clip.addEllipse(inner);
        p.setClipPath(clip);
        p.drawImage(target, photo_);
        p.restore();
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(argb(palette::ink), 2));
    p.drawEllipse(circle.adjusted(1, 1, -1, -1));
}

// ---- DefaultAvatarPicker -------------------------------------------------

namespace {
// The property's presence marks a widget as a choice for the accessibility factory; its value
// tells whether it is checked.
const char* const kChosen = "kirroAvatarChosen";

// Assistive tools hear the characters as radio buttons, the chosen one
// checked; pressing one picks it.
class ChoiceAccessible : public QAccessibleWidget {
public:
    explicit ChoiceAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::RadioButton) {}
    // Reports no children, so the avatar inside is not announced as a separate item.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = widget()->property(kChosen).toBool();
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name != pressAction()) return;
        // Goes through keyPressEvent(), so an assistive press and a real Space key share one path
        // to pick().
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
        QCoreApplication::sendEvent(widget(), &press);
    }
};

QAccessibleInterface* choiceAccessible(const QString&, QObject* o)
{
    auto* w = qobject_cast<QWidget*>(o);
    // The factory is asked about other objects too; null leaves those to the remaining factories.
    return w && w->property(kChosen).isValid() ? new ChoiceAccessible(w) : nullptr;
}
} // namespace

class DefaultAvatarPicker::Choice : public QWidget {
public:
    Choice(DefaultAvatarPicker* owner, const QString& key, const QString& label, qreal size)
        : QWidget(owner), owner_(owner), key_(key), ground_([this] { update(); }, 160),
          ring_([this] { update(); }, 160), ringWidth_([this] { update(); }, 160, linearCurve())
    {
        // A static local runs its initializer once, so the factory is installed once however many
        // choices are made.
        static const bool factory = [] {
            QAccessible::installFactory(choiceAccessible);
            return true;
        }();
        Q_UNUSED(factory);
        // Marked before anything asks for its accessible interface.
        setProperty(kChosen, false);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setSpokenName(this, label);
        auto* box = new QHBoxLayout(this);
        box->setContentsMargins(10, 4, 10, 8);
        avatar_ = new Avatar(assetOf(key), size, {}, {}, this);
        box->addWidget(avatar_);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    void setChosen(bool chosen)
    {
        const bool changed = chosen != chosen_;
        chosen_ = chosen;
        setProperty(kChosen, chosen);
        if (changed) {
            // The event's state names the bits that changed, not their new values. Tools read the
            // new value back through state(), so the property has to be set before this.
            QAccessible::State s;
            s.checked = true;
            QAccessibleStateChangeEvent ev(this, s);
            tellTools(ev);
        }
        // Given also when nothing changed: the first call may pass false, and the constructor sets
        // no colours.
        ground_.value(chosen ? argb(palette::lavender) : QColor(Qt::transparent));
        ring_.value(argb(chosen ? palette::violet : palette::line));
        ringWidth_.value(chosen ? 2.5 : 2);
        update();
    }
    bool chosen() const { return chosen_; }
    Avatar* avatar() const { return avatar_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const RRect box{QRectF(rect()), 18};
        p.fillPath(box.path(), ground_.value());
        QPainterPath ring = box.path();
        // With the odd-even rule only the band between the outer and the inner outline is filled,
        // which gives a ring of fractional width inside the box.
        ring.addPath(box.shrunk(ringWidth_.value()).path());
        ring.setFillRule(Qt::OddEvenFill);
        p.fillPath(ring, ring_.value());
        if (hasFocus()) paintFocusRing(p, QRectF(rect()).adjusted(3, 3, -3, -3), 15);
    }
    // An ignored press would pass to the parent, and the release would then not arrive here.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // Letting go outside the box cancels the pick.
        if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
        pick();
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        const int k = e->key();
        // The keypad's Enter carries KeypadModifier, so that one is masked out; combinations such
        // as Ctrl+Space go on to the base class.
        if ((k == Qt::Key_Space || k == Qt::Key_Return || k == Qt::Key_Enter) &&
            (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            pick();
            return;
        }
        QWidget::keyPressEvent(e);
    }
    void focusInEvent(QFocusEvent* e) override
    {
        QWidget::focusInEvent(e);
        update();
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        QWidget::focusOutEvent(e);
        update();
    }
    // Reports the key and leaves the chosen state alone; whoever handles the callback calls
    // setValue().
    void pick()
    {
        if (owner_->onPick_) guarded("avatar pick", [&] { owner_->onPick_(key_); });
    }

private:
    DefaultAvatarPicker* owner_;
    QString key_;
    Avatar* avatar_;
    bool chosen_ = false;
    ColorAnim ground_;
    ColorAnim ring_;
    Anim ringWidth_;
};

QString DefaultAvatarPicker::assetOf(const QString& key)
{
    return key == QLatin1String("f") ? QStringLiteral("assets/avatar/default-f.png")
                                     : QStringLiteral("assets/avatar/default.png");
}

DefaultAvatarPicker::DefaultAvatarPicker(const QString& value, std::function<void(const QString&)> onPick, qreal size,
                                         QWidget* parent)
    : QWidget(parent), onPick_(std::move(onPick))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // Index 0 is "m" and index 1 is "f"; setValue() and choice() rely on this order.
    choices_[0] = new Choice(this, QStringLiteral("m"), l10n().uiDefaultAvatarHim(), size);
    choices_[1] = new Choice(this, QStringLiteral("f"), l10n().uiDefaultAvatarHer(), size);
    for (Choice* c : choices_) row->addWidget(c);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setValue(value);
}

// A value other than "m" or "f" is kept but leaves both boxes unchosen.
void DefaultAvatarPicker::setValue(const QString& value)
{
    value_ = value;
    choices_[0]->setChosen(value == QLatin1String("m"));
    choices_[1]->setChosen(value == QLatin1String("f"));
}

QWidget* DefaultAvatarPicker::choice(const QString& key) const
{
    if (key == QLatin1String("m")) return choices_[0];
    if (key == QLatin1String("f")) return choices_[1];
    return nullptr;
}

} // namespace kirro
