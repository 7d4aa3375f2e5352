#pragma once
// The avatar crop dialog: the photo under a round guide, moved by dragging
// and zoomed by the wheel (1 to 8 times); "Use this" cuts the square under
// the view in a background worker.

#include "onboarding/photo.h"

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <exception>
#include <functional>
#include <optional>

namespace kirro {

class Overlay;
class TextButton;
class TextLabel;

// The square the user moves and zooms the photo in.
class CropArea : public QWidget {
    Q_OBJECT
public:
    CropArea(QImage image, int width, int height, QWidget* parent = nullptr);
    qreal viewSide() const { return viewSide_; }
    qreal scale() const { return scale_; }
    QPointF translation() const { return translation_; }
    // Sets pan and zoom, kept so the photo covers the square.
    void setView(qreal scale, QPointF translation);
    // The pixel square under the view.
    CropRect cropRect() const;
    void place(qreal side);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return w; }
    QSize sizeHint() const override { return QSize(328, 328); }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;

private:
    QImage image_;
    int width_, height_;
    qreal viewSide_ = 0;
    qreal scale_ = 1;
    QPointF translation_;
    QPointF dragFrom_;
};

class AvatarCrop : public QWidget {
    Q_OBJECT
public:
    using Done = std::function<void(std::exception_ptr, std::optional<Photo>)>;
    AvatarCrop(UprightPhoto photo, QWidget* parent = nullptr);
    CropArea* area() const { return area_; }
    TextButton* useButton() const { return use_; }
    TextButton* cancelButton() const { return cancel_; }
    bool cropping() const { return cropping_; }
    // Starts the crop; the overlay closes with the photo, or with the error
    // when the crop fails.
    void use();
    void setOverlay(Overlay* o) { overlay_ = o; }
    // The texts in the current language; the photo, where it is moved and
    // zoomed to, and a crop under way stay.
    void retranslate();

    // Shows the dialog over context's window; done gets the crop, none when
    // closed without one, or the crop's failure. A language change puts its
    // texts in the new language where it stands; when it builds the opener
    // again, the dialog stays only if outlastOpener (done reaches the
    // opener's successor), else it closes with its opener.
    static AvatarCrop* show(QWidget* context, UprightPhoto photo, Done done, bool outlastOpener = false);

signals:
    void finished();

private:
    UprightPhoto photo_;
    CropArea* area_;
    TextLabel* title_;
    TextLabel* hint_;
    TextButton* use_;
    TextButton* cancel_;
    bool cropping_ = false;
    QPointer<Overlay> overlay_;
    std::exception_ptr error_;
    friend struct AvatarCropAccess;

public:
    std::exception_ptr error() const { return error_; }
};

// Photo record -> upright photo in a worker -> the crop dialog.
void cropAvatarPhoto(QWidget* context, Photo photo, AvatarCrop::Done done, bool outlastOpener = false);
// The file dialog, the conversion, then cropAvatarPhoto.
void pickAvatarPhoto(QWidget* context, AvatarCrop::Done done, bool outlastOpener = false);

} // namespace kirro
