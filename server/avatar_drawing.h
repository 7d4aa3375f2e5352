#pragma once
// The avatar sticker drawn from a photo without any image model: a square
// around the face found by skin tone, the colours flattened to a few flat
// areas with ink lines between them, in a white sticker border like the
// app's default avatars. The same photo always gives the same bytes.

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <optional>

namespace kirro::server {

// The sticker is a square PNG of this side, like the default avatars.
inline constexpr int kStickerSide = 512;
// Photos with more pixels than this are refused before they are decoded.
inline constexpr qint64 kMaxPhotoPixels = 50'000'000;

enum class PhotoProblem { notImage, tooLarge };

struct Sticker {
    QByteArray png;
    std::optional<PhotoProblem> problem;
};

// Decodes a JPEG, PNG or WebP photo upright, on white, and already made
// small enough to draw from; a null image with the problem otherwise.
QImage readPhoto(const QByteArray& bytes, PhotoProblem* problem);

// The square of the photo to draw: around the largest skin-coloured area
// near the middle, with room for hair and shoulders; the upper middle of
// the photo when it shows no skin.
QRect faceSquare(const QImage& photo);

// The sticker, kStickerSide square, transparent outside its border.
QImage drawSticker(const QImage& photo);

// The photo's bytes to the sticker's PNG bytes.
Sticker stickerFrom(const QByteArray& photoBytes);

} // namespace kirro::server
