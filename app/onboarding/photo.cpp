#include "onboarding/photo.h"

#include "base/ai_error.h"
#include "l10n/app_localizations.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>
#include <dlfcn.h>
#include <libheif/heif.h>
#include <memory>
#include <optional>
#include <type_traits>

namespace kirro {

namespace {

// An ISO base media file ("ftyp" box first) of a HEIF brand: the photos
// phones take (HEIC) and AVIF.
bool isHeif(const QByteArray& bytes)
{
    return bytes.size() >= 12 && bytes.mid(4, 4) == "ftyp";
}

// libheif's functions, looked up when the first HEIF photo comes: the library
// and the codecs behind it (x265, aom, dav1d, libde265) took about 6 ms of
// every start to load and set up, for a photo picked now and then.
struct Heif {
    decltype(&heif_context_alloc) contextAlloc;
    decltype(&heif_context_free) contextFree;
    decltype(&heif_context_read_from_memory_without_copy) readFromMemory;
    decltype(&heif_context_get_primary_image_handle) primaryHandle;
    decltype(&heif_image_handle_release) handleRelease;
    decltype(&heif_decode_image) decodeImage;
    decltype(&heif_image_release) imageRelease;
    decltype(&heif_image_get_plane_readonly) planeReadonly;
    decltype(&heif_image_get_width) width;
    decltype(&heif_image_get_height) height;
};

// Null when the library or one of its functions is missing: HEIF photos
// then read as no image, as any other unreadable file does.
const Heif* heif()
{
    static const std::optional<Heif> loaded = []() -> std::optional<Heif> {
        // Never closed: the codecs it loads stay for the process.
        void* lib = dlopen("libheif.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return std::nullopt;
        bool all = true;
        auto fn = [&](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(lib, name));
            all = all && slot;
        };
        Heif h{};
        fn(h.contextAlloc, "heif_context_alloc");
        fn(h.contextFree, "heif_context_free");
        fn(h.readFromMemory, "heif_context_read_from_memory_without_copy");
        fn(h.primaryHandle, "heif_context_get_primary_image_handle");
        fn(h.handleRelease, "heif_image_handle_release");
        fn(h.decodeImage, "heif_decode_image");
        fn(h.imageRelease, "heif_image_release");
        fn(h.planeReadonly, "heif_image_get_plane_readonly");
        fn(h.width, "heif_image_get_width");
        fn(h.height, "heif_image_get_height");
        if (!all) return std::nullopt;
        return h;
    }();
    return loaded ? &*loaded : nullptr;
}

// No image plugin of the toolkit reads HEIF, so the system's libheif does;
// it applies the file's rotation and mirroring itself.
QImage decodeHeif(const QByteArray& bytes)
{
    const Heif* lib = heif();
    if (!lib) return {};
    std::unique_ptr<heif_context, decltype(lib->contextFree)> ctx(lib->contextAlloc(), lib->contextFree);
    if (!ctx) return {};
    if (lib->readFromMemory(ctx.get(), bytes.constData(), size_t(bytes.size()), nullptr).code != heif_error_Ok)
        return {};
    heif_image_handle* rawHandle = nullptr;
    if (lib->primaryHandle(ctx.get(), &rawHandle).code != heif_error_Ok) return {};
    std::unique_ptr<heif_image_handle, decltype(lib->handleRelease)> handle(rawHandle, lib->handleRelease);
    heif_image* rawImage = nullptr;
    if (lib->decodeImage(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code !=
        heif_error_Ok)
        return {};
    std::unique_ptr<heif_image, decltype(lib->imageRelease)> image(rawImage, lib->imageRelease);
    int stride = 0;
    const uint8_t* data = lib->planeReadonly(image.get(), heif_channel_interleaved, &stride);
    const int w = lib->width(image.get(), heif_channel_interleaved);
    const int h = lib->height(image.get(), heif_channel_interleaved);
    if (!data || w <= 0 || h <= 0 || stride < w * 4) return {};
    return QImage(data, w, h, stride, QImage::Format_RGBA8888).copy();
}

// Decodes any format the codec knows, with the EXIF orientation applied to
// the pixels; a null image when the bytes are not an image.
QImage decodeUpright(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull() && isHeif(bytes)) image = decodeHeif(bytes);
    return image;
}

QByteArray encodeJpeg(const QImage& image, int quality)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    // JPEG has no alpha: flatten onto white rather than black.
    QImage flat = image;
    if (image.hasAlphaChannel()) {
        flat = QImage(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter(&flat).drawImage(0, 0, image);
    }
    flat.save(&buffer, "JPEG", quality);
    return out;
}

} // namespace

std::optional<QByteArray> shrinkPhoto(const QByteArray& bytes, int maxSide)
{
    QImage image = decodeUpright(bytes);
    if (image.isNull()) return std::nullopt;
    const int w = image.width(), h = image.height();
    if (maxSide < std::max(w, h)) {
        // Narrower than tall goes by height, anything else by width.
        if (w < h) {
            const int nw = std::max(1, int(std::lround(double(w) * maxSide / h)));
            image = image.scaled(nw, maxSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        } else {
            const int nh = std::max(1, int(std::lround(double(h) * maxSide / w)));
            image = image.scaled(maxSide, nh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
    }
    return encodeJpeg(image, kPhotoQuality);
}

std::optional<UprightPhoto> uprightPhoto(const QByteArray& bytes)
{
    auto shrunk = shrinkPhoto(bytes);
    if (!shrunk) return std::nullopt;
    const QImage image = QImage::fromData(*shrunk, "JPEG");
    if (image.isNull()) return std::nullopt;
    return UprightPhoto{*shrunk, image.height(), image.width()};
}

QByteArray cropPhoto(const QByteArray& bytes, int x, int y, int side)
{
    QImage image = QImage::fromData(bytes, "JPEG");
    QImage square = image.copy(x, y, side, side);
    if (side > kCropMaxSide)
        square = square.scaled(kCropMaxSide, kCropMaxSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return encodeJpeg(square, kCropQuality);
}

Photo convertPickedPhoto(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw AiError(l10n().photoUnreadable());
    const auto jpeg = shrinkPhoto(file.readAll());
    if (!jpeg) throw AiError(l10n().photoUnreadable());
    return Photo{*jpeg, QStringLiteral("image/jpeg")};
}

QFuture<Photo> convertPickedPhotoAsync(const QString& path)
{
    return QtConcurrent::run([path] { return convertPickedPhoto(path); });
}

QFuture<std::optional<UprightPhoto>> uprightPhotoAsync(const QByteArray& bytes)
{
    return QtConcurrent::run([bytes] { return uprightPhoto(bytes); });
}

QFuture<QByteArray> cropPhotoAsync(const QByteArray& bytes, int x, int y, int side)
{
    return QtConcurrent::run([bytes, x, y, side] { return cropPhoto(bytes, x, y, side); });
}

double cropFit(double viewSide, int width, int height)
{
    const int shorter = std::min(width, height);
    return shorter > 0 ? viewSide / shorter : 0.0;
}

QPointF cropStartTranslation(double side, int width, int height)
{
    const double fit = cropFit(side, width, height);
    const double shownW = width * fit, shownH = height * fit;
    const double share = shownH > shownW ? 0.1 : 0.5;
    return QPointF((side - shownW) / 2, (side - shownH) * share);
}

CropRect cropRectFor(double viewSide, int width, int height, double scale, QPointF translation)
{
    const double k = cropFit(viewSide, width, height) * scale;
    const int shorter = std::max(1, std::min(width, height));
    if (k <= 0) return CropRect{0, 0, shorter};
    const int side = std::clamp(int(std::lround(viewSide / k)), 1, shorter);
    const int x = std::clamp(int(std::lround(-translation.x() / k)), 0, std::max(0, width - side));
    const int y = std::clamp(int(std::lround(-translation.y() / k)), 0, std::max(0, height - side));
    return CropRect{x, y, side};
}

} // namespace kirro
