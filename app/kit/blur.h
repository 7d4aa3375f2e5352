#pragma once
// A Gaussian blur of a picture, for things that move as a picture and rest
// as live widgets (a panel sliding in, a sheet fading out).

#include <QImage>

namespace kirro {

// The picture blurred with a Gaussian of sigma device pixels, colour and
// alpha alike. The blur runs on a smaller copy that is scaled back up, which
// looks the same and keeps a frame cheap; under half a pixel the picture
// stays as it is. Returns the image premultiplied, of the same size and
// device pixel ratio.
QImage blurred(const QImage& image, qreal sigma);

} // namespace kirro
