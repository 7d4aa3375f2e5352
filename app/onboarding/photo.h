#pragma once
// Every photo that enters the app: a meal photo for the assistant, a selfie
// for the avatar sticker, and its small upload copy. Image work takes bytes
// and returns bytes so it can run in a background worker sharing nothing.

#include <QByteArray>
#include <QFuture>
#include <QPointF>
#include <QString>
#include <optional>

namespace kirro {

struct Photo {
    QByteArray bytes;
    QString mediaType = QStringLiteral("image/jpeg");
};

struct UprightPhoto {
    QByteArray bytes;
    int height = 0;
    int width = 0;
};

constexpr int kPhotoMaxSide = 1568;
constexpr int kPhotoQuality = 80;
constexpr int kCropMaxSide = 512;
constexpr int kCropQuality = 85;

// JPEG bytes with the orientation baked in and the longer side at most
// maxSide; none when the bytes are no image the codec decodes.
std::optional<QByteArray> shrinkPhoto(const QByteArray& bytes, int maxSide = kPhotoMaxSide);

// shrinkPhoto at the default size, with the result's size.
std::optional<UprightPhoto> uprightPhoto(const QByteArray& bytes);

// The side x side square at (x, y) of an upright JPEG, at most 512 px, as JPEG.
QByteArray cropPhoto(const QByteArray& bytes, int x, int y, int side);

// What the file picker hands back: the chosen file converted to a bounded
// JPEG. Throws AiError(photoUnreadable) when the file cannot be read or
// decoded. This stands in for the Mac's image conversion tool, so it reads
// the file itself instead of writing a temporary copy.
Photo convertPickedPhoto(const QString& path);

// The same jobs in a background worker.
QFuture<Photo> convertPickedPhotoAsync(const QString& path);
QFuture<std::optional<UprightPhoto>> uprightPhotoAsync(const QByteArray& bytes);
QFuture<QByteArray> cropPhotoAsync(const QByteArray& bytes, int x, int y, int side);

// The crop dialog's arithmetic, kept apart from the widget so it can be
// tested with the numbers alone.
struct CropRect {
    int x = 0;
    int y = 0;
    int side = 0;
    bool operator==(const CropRect&) const = default;
};

// The scale at which the photo's shorter side fills a square of viewSide.
double cropFit(double viewSide, int width, int height);
// The start translation for a square of side: centred across, a portrait
// photo showing its upper part (10 % of the overflow above).
QPointF cropStartTranslation(double side, int width, int height);
// The pixel square under the view for a view scale and translation.
CropRect cropRectFor(double viewSide, int width, int height, double scale, QPointF translation);

} // namespace kirro
