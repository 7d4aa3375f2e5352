// The photo pipeline: bounded JPEGs, orientation baked in, the avatar crop
// and the crop dialog's arithmetic.
#include "base/ai_error.h"
#include "onboarding/photo.h"

#include <QBuffer>
#include <cstring>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <memory>

using namespace kirro;

namespace {

// Encodes in memory, so the tests need no image files on disk. A quality of -1 leaves the choice
// to Qt's encoder for that format.
QByteArray encode(const QImage& image, const char* format, int quality = -1)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return out;
}

QImage solid(int w, int h, QColor c = Qt::darkCyan)
{
    // A new QImage holds uninitialised pixels, so the fill is what makes the content predictable.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(c);
    return image;
}

QSize sizeOf(const QByteArray& jpeg)
{
    // The format is forced, so output that isn't JPEG fails to decode. The check after it only
    // records the failure, and the null image then reports an empty size that matches no expected
    // value.
    const QImage image = QImage::fromData(jpeg, "JPEG");
    EXPECT_FALSE(image.isNull());
    return image.size();
}

// A JPEG carrying an EXIF orientation tag in an APP1 segment right after SOI.
QByteArray withOrientation(const QByteArray& jpeg, quint16 orientation)
{
    QByteArray tiff;
    // Each literal is given with its length because it contains zero bytes; without the length,
    // QByteArray would stop at the first one.
    tiff += QByteArray("MM\x00\x2a", 4);              // big-endian TIFF
    tiff += QByteArray("\x00\x00\x00\x08", 4);        // first IFD at 8
    tiff += QByteArray("\x00\x01", 2);                // one entry
    tiff += QByteArray("\x01\x12\x00\x03", 4);        // orientation, SHORT
    tiff += QByteArray("\x00\x00\x00\x01", 4);        // count 1
    // The SHORT sits in the first two bytes of a four-byte value field, high byte first, and two
    // zero bytes pad the rest. Orientation 6 becomes 00 06 00 00.
    tiff += char(orientation >> 8);
    tiff += char(orientation & 0xff);
    tiff += QByteArray("\x00\x00", 2);
    tiff += QByteArray("\x00\x00\x00\x00", 4);        // no next IFD
    const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
    // A JPEG segment length counts its own two bytes but not the marker. The TIFF part is 26 bytes
    // and the Exif prefix 6, so the length is 34, written as 00 22.
    const int len = int(payload.size()) + 2;
    QByteArray app1 = QByteArray("\xff\xe1", 2);
    app1 += char(len >> 8);
    app1 += char(len & 0xff);
    app1 += payload;
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

} // namespace

TEST(Photo, ShrinkBoundsTheLongerSide)
{
    struct Case {
        int w, h;
        QSize expected;
    };
    // The scale is 1568 divided by the longer side: 4000 gives 0.392, and 3000 * 0.392 = 1176.
    const Case cases[] = {
        {4000, 3000, {1568, 1176}},
        {1568, 1000, {1568, 1000}},   // already small enough: re-encoded only
        {2000, 2000, {1568, 1568}},
        {1000, 3000, {523, 1568}},    // portrait goes by height; 522.67 rounds up
        {300, 200, {300, 200}},       // never enlarged
    };
    for (const Case& c : cases) {
        const auto out = shrinkPhoto(encode(solid(c.w, c.h), "PNG"));
        ASSERT_TRUE(out.has_value()) << c.w << "x" << c.h;
        EXPECT_EQ(sizeOf(*out), c.expected) << c.w << "x" << c.h;
    }
    // The second argument replaces the default limit of 1568.
    EXPECT_EQ(sizeOf(*shrinkPhoto(encode(solid(400, 400), "PNG"), 192)), QSize(192, 192));
}

TEST(Photo, ShrinkEncodesJpegAtQualityEighty)
{
    QImage image = solid(64, 48);
    // Draws a diagonal that wraps to the top row at i = 48. The largest i, 63, gives red 252 and
    // green 66, so the components stay within 0..255.
    for (int i = 0; i < 64; ++i) image.setPixelColor(i, i % 48, QColor(i * 4, 255 - i * 3, 90));
    const auto out = shrinkPhoto(encode(image, "PNG"));
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->startsWith("\xff\xd8"));
    // An exact byte match is possible because PNG is lossless and 64 x 48 is under the limit: both
    // sides encode the same unscaled pixels with the same Qt encoder.
    EXPECT_EQ(*out, encode(image, "JPEG", 80));
}

TEST(Photo, ShrinkReadsWebpAndRejectsNonImages)
{
    EXPECT_EQ(sizeOf(*shrinkPhoto(encode(solid(50, 30), "WEBP"))), QSize(50, 30));
    // Undecodable and empty input both come back as an empty optional, not as an exception.
    EXPECT_FALSE(shrinkPhoto(QByteArray("not an image at all")).has_value());
    EXPECT_FALSE(shrinkPhoto(QByteArray()).has_value());
}

// A HEIC file as phones write it, of `image`, made with the system's HEVC
// encoder.
QByteArray heic(const QImage& image)
{
    // The libheif objects are held with their own release functions, so the early returns below
    // free whatever has been created.
    std::unique_ptr<heif_context, decltype(&heif_context_free)> ctx(heif_context_alloc(), heif_context_free);
    heif_encoder* rawEncoder = nullptr;
    // This fails when libheif has no HEVC encoder available. The empty result then stops the
    // calling test at its isEmpty check.
    if (heif_context_get_encoder_for_format(ctx.get(), heif_compression_HEVC, &rawEncoder).code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_encoder, decltype(&heif_encoder_release)> encoder(rawEncoder, heif_encoder_release);
    heif_encoder_set_lossy_quality(encoder.get(), 90);
    heif_image* rawImage = nullptr;
    heif_image_create(image.width(), image.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &rawImage);
    std::unique_ptr<heif_image, decltype(&heif_image_release)> out(rawImage, heif_image_release);
    heif_image_add_plane(out.get(), heif_channel_interleaved, image.width(), image.height(), 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(out.get(), heif_channel_interleaved, &stride);
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    // Copied row by row because the two buffers may pad their rows differently: libheif reports
    // its own stride, and QImage aligns scan lines to four bytes. Only the width * 3 bytes of real
    // pixels are copied.
    for (int y = 0; y < rgb.height(); ++y) std::memcpy(plane + y * stride, rgb.constScanLine(y), size_t(rgb.width()) * 3);
    if (heif_context_encode_image(ctx.get(), out.get(), encoder.get(), nullptr, nullptr).code != heif_error_Ok) return {};
    QByteArray bytes;
    // libheif takes a plain C function pointer, so the lambda can't capture anything. The target
    // array arrives through userdata, which is the &bytes passed to heif_context_write. Data is
    // appended, so several calls would also work.
    heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* userdata) {
                           static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), qsizetype(size));
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                       }};
    if (heif_context_write(ctx.get(), &writer, &bytes).code != heif_error_Ok) return {};
    return bytes;
}

TEST(Photo, ShrinkReadsHeicFromPhones)
{
    // Red above, blue below, large enough to be shrunk.
    QImage image = solid(160, 240, Qt::blue);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) image.setPixelColor(x, y, Qt::red);
    const QByteArray file = heic(image);
    ASSERT_FALSE(file.isEmpty());
    const auto shrunk = shrinkPhoto(file, 120);
    ASSERT_TRUE(shrunk.has_value());
    const QImage out = QImage::fromData(*shrunk, "JPEG");
    EXPECT_EQ(out.size(), QSize(80, 120));
    // At half scale the colour border falls on row 60. Rows 20 and 100 are well clear of it, so
    // blending from scaling and compression can't disturb the samples.
    EXPECT_GT(out.pixelColor(40, 20).red(), 200);
    EXPECT_GT(out.pixelColor(40, 100).blue(), 200);
    // A file cut short is not a photo.
    EXPECT_FALSE(shrinkPhoto(file.left(file.size() / 2)).has_value());
    // So short a prefix holds no picture data, only the start of the container.
    EXPECT_FALSE(shrinkPhoto(file.left(24)).has_value());
}

TEST(Photo, OrientationIsBakedIntoThePixels)
{
    // A landscape picture with a red left half, stored with "rotate 90° clockwise".
    QImage image = solid(80, 40, Qt::blue);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) image.setPixelColor(x, y, Qt::red);
    const auto up = uprightPhoto(withOrientation(encode(image, "JPEG", 95), 6));
    ASSERT_TRUE(up);
    // A quarter turn swaps the sides, so 80 x 40 becomes 40 x 80. The reported size has to be the
    // one after the turn.
    EXPECT_EQ(up->width, 40);
    EXPECT_EQ(up->height, 80);
    const QImage out = QImage::fromData(up->bytes, "JPEG");
    // The left half turned clockwise ends up on top.
    EXPECT_GT(out.pixelColor(20, 10).red(), 200);
    // Red now fills rows 0 to 39 and blue rows 40 to 79; both samples stay away from the border.
    EXPECT_GT(out.pixelColor(20, 70).blue(), 200);
    // Re-decoding the result applies no second rotation.
    EXPECT_EQ(sizeOf(up->bytes), QSize(40, 80));
}

TEST(Photo, CropIsAtMost512)
{
    const QByteArray upright = encode(solid(1200, 1000), "JPEG", 90);
    EXPECT_EQ(sizeOf(cropPhoto(upright, 0, 0, 512)), QSize(512, 512));
    // One pixel over the limit is already scaled down, while the 200 pixel crop below keeps its
    // size and isn't enlarged.
    EXPECT_EQ(sizeOf(cropPhoto(upright, 10, 10, 513)), QSize(512, 512));
    EXPECT_EQ(sizeOf(cropPhoto(upright, 100, 0, 1000)), QSize(512, 512));
    EXPECT_EQ(sizeOf(cropPhoto(upright, 5, 7, 200)), QSize(200, 200));
}

TEST(Photo, CropTakesTheRequestedSquare)
{
    QImage image = solid(300, 300, Qt::white);
    for (int y = 100; y < 200; ++y)
        for (int x = 200; x < 300; ++x) image.setPixelColor(x, y, Qt::black);
    // The crop covers exactly the black square. x and y differ on purpose: swapped, they would
    // select a white area. The lightness limit leaves room for JPEG loss.
    const QImage out = QImage::fromData(cropPhoto(encode(image, "JPEG", 95), 200, 100, 100), "JPEG");
    EXPECT_LT(out.pixelColor(50, 50).lightness(), 30);
}

TEST(Photo, PickedFileIsConvertedOrRejectedWithAUserMessage)
{
    QTemporaryDir dir;
    const QString good = dir.filePath("meal.png");
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(encode(solid(3000, 2000), "PNG"));
    // Closing flushes the data, so the conversion reads a complete file by its path.
    f.close();
    const Photo photo = convertPickedPhoto(good);
    EXPECT_EQ(photo.mediaType, "image/jpeg");
    // 2000 * 1568 / 3000 is 1045.33, which rounds down.
    EXPECT_EQ(sizeOf(photo.bytes), QSize(1568, 1045));

    const QString bad = dir.filePath("notes.heic");
    QFile b(bad);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.write("plain text");
    b.close();
    // Unreadable content and a file that doesn't exist must give the user the same message.
    for (const QString& path : {bad, dir.filePath("missing.jpg")}) {
        try {
            convertPickedPhoto(path);
            // Reached only when nothing was thrown. It doesn't end the test, so the second path is
            // still tried.
            ADD_FAILURE() << "no error for " << path.toStdString();
        } catch (const AiError& e) {
            EXPECT_EQ(e.message(), "Couldn't read that photo");
        }
    }
}

TEST(Photo, WorkersReturnTheSameBytes)
{
    const QByteArray png = encode(solid(2000, 1000), "PNG");
    auto up = uprightPhotoAsync(png);
    // Blocks until the worker is done, so the result can be read without an event loop.
    up.waitForFinished();
    ASSERT_TRUE(up.result().has_value());
    EXPECT_EQ(up.result()->bytes, uprightPhoto(png)->bytes);
    auto crop = cropPhotoAsync(up.result()->bytes, 0, 0, 600);
    crop.waitForFinished();
    EXPECT_EQ(crop.result(), cropPhoto(up.result()->bytes, 0, 0, 600));
}

TEST(CropMaths, PlacementAndCropRect)
{
    // Portrait 1000 x 1500 in a square of 300.
    EXPECT_DOUBLE_EQ(cropFit(300, 1000, 1500), 0.3);
    // At fit scale 0.3 the photo is shown as 300 x 450, so only the vertical axis has spare
    // length. The start shifts it up by 15 of those 150 view pixels, not by the 75 that would
    // centre it.
    const QPointF start = cropStartTranslation(300, 1000, 1500);
    EXPECT_NEAR(start.x(), 0, 1e-9);
    EXPECT_NEAR(start.y(), -15, 1e-9);
    // View units divided by the scale give photo pixels: 15 / 0.3 = 50 for y and 300 / 0.3 = 1000
    // for the side.
    EXPECT_EQ(cropRectFor(300, 1000, 1500, 1, start), (CropRect{0, 50, 1000}));
    // Zoomed twice: the side halves wherever the view was moved.
    EXPECT_EQ(cropRectFor(300, 1000, 1500, 2, QPointF(-100, -200)).side, 500);
    // Landscape: centred across, no vertical offset.
    const QPointF land = cropStartTranslation(300, 1500, 1000);
    EXPECT_NEAR(land.x(), -75, 1e-9);
    EXPECT_NEAR(land.y(), 0, 1e-9);
    // The photo is shown 450 wide, so centring shifts it by 75, and 75 / 0.3 = 250.
    EXPECT_EQ(cropRectFor(300, 1500, 1000, 1, land), (CropRect{250, 0, 1000}));
}

TEST(CropMaths, ClampsInsideThePhoto)
{
    // A tiny photo in a large square: side stays within 1 .. the shorter side.
    const CropRect small = cropRectFor(300, 40, 30, 1, cropStartTranslation(300, 40, 30));
    EXPECT_EQ(small.side, 30);
    EXPECT_GE(small.x, 0);
    // The photo is 40 wide and the side 30, which leaves 10 as the largest x.
    EXPECT_LE(small.x, 10);
    // The fit scale is 10, so zoom 8 gives 80, and 300 / 80 = 3.75 rounds to a side of 4. The
    // far-off translation is clamped to the last position that fits: 40 - 4 = 36 and 30 - 4 = 26.
    EXPECT_EQ(cropRectFor(300, 40, 30, 8, QPointF(-5000, -5000)), (CropRect{36, 26, 4}));
    // A view dragged past the edge still crops inside.
    EXPECT_EQ(cropRectFor(300, 1000, 1500, 1, QPointF(50, 80)), (CropRect{0, 0, 1000}));
}
