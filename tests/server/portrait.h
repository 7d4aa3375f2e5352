#pragma once
// A painted stand-in for a selfie: a wall with soft light, a person in a
// shirt with a shaded face and hair, and sensor noise, the same for the same
// arguments. The face's middle is at (faceX, faceY) as shares of the size,
// its width faceShare of the shorter side.

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>

namespace kirro::test {

inline QImage portrait(int width, int height, double faceX = 0.5, double faceY = 0.42, double faceShare = 0.2)
{
    QImage img(width, height, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient wall(0, 0, width, height);
    wall.setColorAt(0, QColor(0x9C, 0xB4, 0xC8));
    wall.setColorAt(1, QColor(0x4E, 0x63, 0x78));
    p.fillRect(img.rect(), wall);
    // A bright window on one side.
    p.fillRect(QRectF(width * 0.72, height * 0.08, width * 0.2, height * 0.4), QColor(0xEE, 0xF2, 0xE6));

    const double face = std::min(width, height) * faceShare;
    const QPointF c(width * faceX, height * faceY);
    // Shirt and neck.
    QPainterPath shirt;
    shirt.addEllipse(QPointF(c.x(), c.y() + face * 2.3), face * 1.55, face * 1.1);
    QLinearGradient cloth(0, c.y() + face, 0, c.y() + face * 3);
    cloth.setColorAt(0, QColor(0xE8, 0x6A, 0x2C));
    cloth.setColorAt(1, QColor(0xA8, 0x42, 0x14));
    p.fillPath(shirt, cloth);
    p.fillRect(QRectF(c.x() - face * 0.2, c.y() + face * 0.5, face * 0.4, face * 0.75), QColor(0xC9, 0x8E, 0x6A));
    // Face, lit from the window side.
    QRadialGradient skin(QPointF(c.x() + face * 0.15, c.y() - face * 0.1), face * 0.75);
    skin.setColorAt(0, QColor(0xF1, 0xC2, 0x9E));
    skin.setColorAt(1, QColor(0xC8, 0x8A, 0x66));
    p.setPen(Qt::NoPen);
    p.setBrush(skin);
    p.drawEllipse(c, face * 0.5, face * 0.64);
    // Hair over the top of the head.
    QPainterPath hair;
    hair.moveTo(c.x() - face * 0.54, c.y() - face * 0.05);
    hair.cubicTo(c.x() - face * 0.6, c.y() - face * 0.95, c.x() + face * 0.6, c.y() - face * 0.95, c.x() + face * 0.54, c.y() - face * 0.05);
    hair.cubicTo(c.x() + face * 0.4, c.y() - face * 0.45, c.x() - face * 0.3, c.y() - face * 0.5, c.x() - face * 0.54, c.y() - face * 0.05);
    p.fillPath(hair, QColor(0x3A, 0x26, 0x1A));
    // Eyes and mouth.
    p.setBrush(QColor(0x24, 0x1C, 0x18));
    p.drawEllipse(QPointF(c.x() - face * 0.18, c.y() + face * 0.02), face * 0.05, face * 0.04);
    p.drawEllipse(QPointF(c.x() + face * 0.18, c.y() + face * 0.02), face * 0.05, face * 0.04);
    p.setBrush(QColor(0xA8, 0x4A, 0x48));
    p.drawEllipse(QPointF(c.x(), c.y() + face * 0.33), face * 0.14, face * 0.05);
    p.end();

    // Sensor noise.
    QRandomGenerator noise(7);
    for (int y = 0; y < height; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int n = int(noise.bounded(13u)) - 6;
            row[x] = qRgb(std::clamp(qRed(row[x]) + n, 0, 255), std::clamp(qGreen(row[x]) + n, 0, 255), std::clamp(qBlue(row[x]) + n, 0, 255));
        }
    }
    return img;
}

inline QByteArray encoded(const QImage& image, const char* format, int quality = 85)
{
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    image.save(&b, format, quality);
    return out;
}

} // namespace kirro::test
