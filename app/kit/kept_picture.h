#pragma once
// What a widget paints the same way paint after paint (a frame, a chip, a
// curved bar), painted once into an image and drawn from there while it
// stays as it was: filling and stroking antialiased outlines is most of
// what a repaint costs, and the image also draws only the part a repaint's
// clip keeps.

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QRectF>

#include <cstring>
#include <functional>
#include <type_traits>

class QPainter;

namespace kirro {

class KeptPicture {
public:
    // Paints what draw() paints inside area (the painter's coordinates),
    // from the kept image while key, area and the device scale are those it
    // was made with. A painter off whole device pixels, fading or in another
    // composition mode paints with draw() directly.
    void paint(QPainter& p, const QRectF& area, const QByteArray& key, const std::function<void(QPainter&)>& draw);
    // Frees the image; the next paint makes it again.
    void reset();

private:
    QImage image_;
    QPointF at_;
    QRectF area_;
    QByteArray key_;
    qreal scale_ = 0;
};

// As KeptPicture, from one cache for all: for a shape many widgets paint
// alike (a field's frame), kept while it is used. The picture is shared by
// every area of the same size at the same place within a device pixel, so
// draw() must paint relative to area and key must hold the rest.
void paintShared(QPainter& p, const QRectF& area, const QByteArray& key, const std::function<void(QPainter&)>& draw);

// A key of plain values (numbers, QRgb): their bytes one after another.
template <typename... T>
QByteArray pictureKey(const T&... values)
{
    static_assert((std::is_trivially_copyable_v<T> && ...));
    QByteArray key;
    key.reserve(int((sizeof(T) + ... + 0)));
    (key.append(reinterpret_cast<const char*>(&values), qsizetype(sizeof(T))), ...);
    return key;
}

} // namespace kirro
