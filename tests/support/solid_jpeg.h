#pragma once
// Photo bytes for tests: a JPEG of one colour.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

namespace kirro::test {

inline QByteArray solidJpeg(int width, int height, QColor color = Qt::darkCyan)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

} // namespace kirro::test
