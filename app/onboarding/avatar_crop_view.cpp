/*
 * Lets the user choose an avatar photo, frame a square of it and get the cut bytes back.
 * pickAvatarPhoto() converts the chosen file in the background, cropAvatarPhoto() turns the result
 * upright, and AvatarCrop::show() puts the dialog in an overlay. CropArea holds pan and zoom as a
 * scale and a translation in view coordinates; use() reads them once as a pixel square and hands
 * that to a worker. The outcome travels through the overlay: bytes as its result, a failure
 * through error_, which the close callback reads before calling done.
 */
#include "onboarding/avatar_crop_view.h"

#include "base/ai_error.h"
#include "base/guard.h"
#include "kit/overlay_widget.h"
#include "l10n/app_localizations.h"
#include "settings/settings_controls_view.h"

#include <QFileDialog>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace kirro {

CropArea::CropArea(QImage image, int width, int height, QWidget* parent)
    : QWidget(parent), image_(std::move(image)), width_(width), height_(height)
{
    // Layouts ask heightForWidth() only when the policy carries this flag; with it the area gets
    // as much height as width.
    QSizePolicy p(QSizePolicy::Expanding, QSizePolicy::Preferred);
    p.setHeightForWidth(true);
    setSizePolicy(p);
    setCursor(Qt::OpenHandCursor);
}

void CropArea::place(qreal side)
{
    // A resize that leaves the shorter edge alone keeps the user's pan and zoom. A new side starts
    // over at scale 1, since the translation is measured in view pixels of the old side.
    if (side == viewSide_) return;
    viewSide_ = side;
    scale_ = 1;
    translation_ = cropStartTranslation(side, width_, height_);
    update();
}

void CropArea::setView(qreal scale, QPointF translation)
{
    scale_ = std::clamp(scale, 1.0, 8.0);
    const qreal fit = cropFit(viewSide_, width_, height_) * scale_;
    // The drawn photo has to be at least viewSide_ in both directions, or the lower bounds below
    // would lie above 0. With a side of 328 and a drawn width of 656, x may run from -328 to 0, so
    // a drag to 20 lands on 0 and no gap opens at the left edge.
    const qreal w = width_ * fit, h = height_ * fit;
    translation_ = QPointF(std::clamp(translation.x(), viewSide_ - w, 0.0), std::clamp(translation.y(), viewSide_ - h, 0.0));
    update();
}

CropRect CropArea::cropRect() const { return cropRectFor(viewSide_, width_, height_, scale_, translation_); }

void CropArea::resizeEvent(QResizeEvent*) { place(std::min(width(), height())); }

void CropArea::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square(0, 0, viewSide_, viewSide_);
    QPainterPath clip;
    clip.addRoundedRect(square, 14, 14);
    p.setClipPath(clip);
    const qreal fit = cropFit(viewSide_, width_, height_) * scale_;
    p.drawImage(QRectF(translation_, QSizeF(width_ * fit, height_ * fit)), image_);
    // The guide: a dark veil outside the circle and a white ring.
    const QRectF circle = square.adjusted(6, 6, -6, -6);
    // Veil and ring are only a guide: cropRect() takes no account of the circle, so the corners
    // under the veil belong to the cut as well.
    QPainterPath veil;
    veil.addRect(square);
    QPainterPath hole;
    hole.addEllipse(circle);
    QColor dark = argb(palette::ink);
    dark.setAlphaF(0.55);
    p.fillPath(veil.subtracted(hole), dark);
    p.setPen(QPen(Qt::white, 3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(circle);
}

void CropArea::mousePressEvent(QMouseEvent* e) { dragFrom_ = e->position(); }

void CropArea::mouseMoveEvent(QMouseEvent* e)
{
    if (!(e->buttons() & Qt::LeftButton)) return;
    const QPointF d = e->position() - dragFrom_;
    // Moving the start along makes d the step since the last event, so a photo stopped at its edge
    // follows at once when the pointer turns back.
    dragFrom_ = e->position();
    setView(scale_, translation_ + d);
}

void CropArea::wheelEvent(QWheelEvent* e)
{
    // Plain trackpad scrolling (pixel deltas without a modifier) does not zoom.
    if (!e->pixelDelta().isNull() && !(e->modifiers() & Qt::ControlModifier)) return;
    // Qt reports 120 for one notch of an ordinary wheel, so a notch zooms by 1.15 and finer wheels
    // give fractions of it. A purely sideways turn gives 0 and is ignored.
    const qreal steps = e->angleDelta().y() / 120.0;
    if (steps == 0) return;
    // Clamped here as well as in setView(), because k must be the ratio really applied; at scale 8
    // an unclamped step would shift the photo without enlarging it.
    const qreal next = std::clamp(scale_ * std::pow(1.15, steps), 1.0, 8.0);
    // Zoom about the pointer.
    const QPointF at = e->position();
    const qreal k = next / scale_;
    // The photo point under the pointer stays put: pointer at 100, translation -20 and k 1.15 give
    // 100 - 120 * 1.15 = -38, and the point 120 from the photo's edge, now 138 from it, still
    // shows at 100. setView() may then shift it to keep the square covered.
    setView(next, at - (at - translation_) * k);
}

AvatarCrop::AvatarCrop(UprightPhoto photo, QWidget* parent) : QWidget(parent), photo_(std::move(photo))
{
    const auto& m = l10n();
    auto* card = new Sticker(StickerStyle{Qt::white, argb(palette::ink), argb(palette::ink), 22, 6, 2, 0,
                                          QMarginsF(16, 18, 16, 16)},
                             this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);
    auto* col = card->contentLayout();
    col->setSpacing(12);
    title_ = new TextLabel(m.avatarCropTitle(), t(20, 800));
    title_->setFit(Fit::wrap);
    col->addWidget(title_);
    hint_ = new TextLabel(m.avatarCropHint(), t(14, 400, argb(palette::muted)));
    hint_->setFit(Fit::wrap);
    col->addWidget(hint_);
    QImage image;
    image.loadFromData(photo_.bytes);
    area_ = new CropArea(image, photo_.width, photo_.height);
    col->addWidget(area_);
    cancel_ = new TextButton(m.avatarCropCancel(), [this] {
        if (!cropping_ && overlay_) overlay_->dismiss();
    });
    use_ = new TextButton(m.avatarCropUse(), [this] { use(); }, false, nullptr, argb(palette::violet));
    use_->setInk(Qt::white);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch(1);
    row->addWidget(cancel_);
    row->addWidget(use_);
    col->addLayout(row);
    setFixedWidth(360);
}

void AvatarCrop::retranslate()
{
    const auto& m = l10n();
    title_->setText(m.avatarCropTitle());
    hint_->setText(m.avatarCropHint());
    cancel_->setText(m.avatarCropCancel());
    use_->setText(m.avatarCropUse());
    if (overlay_) overlay_->relayout();
}

void AvatarCrop::use()
{
    // The first press wins; cropping_ is not set back, because success and failure both go on to
    // close the overlay.
    if (cropping_) return;
    cropping_ = true;
    const CropRect r = area_->cropRect();
    auto* watcher = new QFutureWatcher<QByteArray>(this);
    QPointer<AvatarCrop> self(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [self, watcher] {
        watcher->deleteLater();
        if (!self) return;
        guarded("crop", [&] {
            try {
                // result() rethrows an exception from the worker, and an empty result is thrown as
                // one too, so both end in the same catch.
                const QByteArray bytes = watcher->result();
                if (bytes.isEmpty()) throw AiError(l10n().photoUnreadable());
                if (self->overlay_) self->overlay_->closeWith(QVariant::fromValue(bytes));
            } catch (...) {
                // A failed crop closes the dialog with its error instead of
                // leaving it open with inert buttons.
                self->error_ = std::current_exception();
                // error_ must be set before this: the close callback in show() checks it first,
                // and only by it can tell a failed crop from a plain cancel.
                if (self->overlay_) self->overlay_->dismiss();
            }
        });
    });
    // Set after the connection, so that a quickly finished future cannot signal before anyone
    // listens.
    watcher->setFuture(cropPhotoAsync(photo_.bytes, r.x, r.y, r.side));
}

AvatarCrop* AvatarCrop::show(QWidget* context, UprightPhoto photo, Done done, bool outlastOpener)
{
    auto* dialog = new AvatarCrop(std::move(photo));
    OverlayOptions o;
    QColor barrier = argb(palette::ink);
    barrier.setAlphaF(0.3);
    o.barrier = barrier;
    o.place = [](QRect area, QWidget* card, qreal) {
        const int w = std::min(360, area.width() - 32);
        const int h = std::min(card->heightForWidth(w) > 0 ? card->heightForWidth(w) : card->sizeHint().height(), area.height() - 32);
        return QRect(area.center().x() - w / 2, area.center().y() - h / 2, w, h);
    };
    QPointer<AvatarCrop> self(dialog);
    Overlay* overlay = Overlay::open(context, dialog, o, [self, done](const OverlayResult& result) {
        guarded("crop closed", [&] {
            if (self && self->error_) return done(self->error_, std::nullopt);
            if (!result) return done(nullptr, std::nullopt);
            done(nullptr, Photo{result->toByteArray(), QStringLiteral("image/jpeg")});
        });
    });
    dialog->setOverlay(overlay);
    // A language change puts the texts in place and leaves the photo where
    // it was moved.
    QPointer<QWidget> opener(context);
    QPointer<Overlay> shown(overlay);
    overlay->setRetranslate([self, opener, shown, outlastOpener] {
        if (!self || !shown) return;
        if (!outlastOpener && (!opener || !opener->isVisibleTo(shown->window()))) return shown->dismiss();
        self->retranslate();
    });
    return dialog;
}

void cropAvatarPhoto(QWidget* context, Photo photo, AvatarCrop::Done done, bool outlastOpener)
{
    QPointer<QWidget> ctx(context);
    auto* watcher = new QFutureWatcher<std::optional<UprightPhoto>>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [ctx, watcher, done, outlastOpener] {
        watcher->deleteLater();
        guarded("upright", [&] {
            std::optional<UprightPhoto> up;
            try {
                up = watcher->result();
            } catch (...) {
                return done(std::current_exception(), std::nullopt);
            }
            // No value from the worker is reported as an unreadable photo, while a context that is
            // gone or hidden counts as a cancel, with neither error nor photo.
            if (!up) return done(std::make_exception_ptr(AiError(l10n().photoUnreadable())), std::nullopt);
            if (!ctx || !ctx->isVisible()) return done(nullptr, std::nullopt);
            AvatarCrop::show(ctx, *up, done, outlastOpener);
        });
    });
    watcher->setFuture(uprightPhotoAsync(photo.bytes));
}

void pickAvatarPhoto(QWidget* context, AvatarCrop::Done done, bool outlastOpener)
{
    const QString path = QFileDialog::getOpenFileName(context, QString(), QString(),
                                                      l10n().photoFileType() +
                                                          QStringLiteral(" (*.jpg *.jpeg *.png *.heic *.webp)"));
    // A cancelled file dialog gives an empty path and is reported like a cancelled crop.
    if (path.isEmpty()) return done(nullptr, std::nullopt);
    QPointer<QWidget> ctx(context);
    auto* watcher = new QFutureWatcher<Photo>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [ctx, watcher, done, outlastOpener] {
        watcher->deleteLater();
        guarded("photo", [&] {
            Photo photo;
            try {
                photo = watcher->result();
            } catch (...) {
                return done(std::current_exception(), std::nullopt);
            }
            if (!ctx || !ctx->isVisible()) return done(nullptr, std::nullopt);
            cropAvatarPhoto(ctx, std::move(photo), done, outlastOpener);
        });
    });
    watcher->setFuture(convertPickedPhotoAsync(path));
}

} // namespace kirro
