#include "kit/kept_picture.h"

#include <QCache>
#include <QPainter>
#include <QtMath>

#include <cmath>

namespace kirro {

namespace {

// The device scale of a painter that maps to whole device pixels with no
// rotation, fading or other composition, or 0.
qreal wholeScale(const QPainter& p)
{
    const QTransform t = p.deviceTransform();
    const qreal k = t.m11();
    const bool whole = t.type() <= QTransform::TxScale && k >= 1 && t.m22() == k && k == std::round(k)
        && t.dx() == std::round(t.dx()) && t.dy() == std::round(t.dy()) && p.opacity() == 1
        && p.compositionMode() == QPainter::CompositionMode_SourceOver;
    return whole ? k : 0;
}

// Where an image of area starts: on a whole device pixel, so the image is
// drawn as it is and what it holds keeps its place within a pixel.
QPointF imageOrigin(const QRectF& area, qreal k)
{
    return QPointF(std::floor(area.left() * k) / k, std::floor(area.top() * k) / k);
}

QImage render(const QPainter& p, const QRectF& area, QPointF at, qreal k, const std::function<void(QPainter&)>& draw)
{
    QImage image(qCeil((area.right() - at.x()) * k), qCeil((area.bottom() - at.y()) * k),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(k);
    image.fill(Qt::transparent);
    QPainter q(&image);
    q.setRenderHints(p.renderHints());
    q.translate(-at);
    draw(q);
    return image;
}

} // namespace

void KeptPicture::paint(QPainter& p, const QRectF& area, const QByteArray& key,
                        const std::function<void(QPainter&)>& draw)
{
    const qreal k = wholeScale(p);
    if (k == 0 || area.isEmpty()) {
        draw(p);
        return;
    }
    if (image_.isNull() || area != area_ || key != key_ || k != scale_) {
        at_ = imageOrigin(area, k);
        image_ = render(p, area, at_, k, draw);
        area_ = area;
        key_ = key;
        scale_ = k;
    }
    p.drawImage(at_, image_);
}

void KeptPicture::reset()
{
    image_ = QImage();
    key_.clear();
    scale_ = 0;
}

void paintShared(QPainter& p, const QRectF& area, const QByteArray& key, const std::function<void(QPainter&)>& draw)
{
    const qreal k = wholeScale(p);
    if (k == 0 || area.isEmpty()) {
        draw(p);
        return;
    }
    // A few hundred kilobytes hold every field's frame of a page.
    static QCache<QByteArray, QImage> cache(2048);
    const QPointF at = imageOrigin(area, k);
    // The same picture wherever it lands, as long as it lands at the same
    // place within a device pixel.
    const QByteArray full = pictureKey(area.left() - at.x(), area.top() - at.y(), area.width(), area.height(), k) + key;
    const QImage* image = cache.object(full);
    if (!image) {
        auto* made = new QImage(render(p, area, at, k, draw));
        const qsizetype kb = std::max<qsizetype>(1, made->sizeInBytes() / 1024);
        image = made;
        if (!cache.insert(full, made, kb)) {
            // Larger than the whole cache: drawn this once.
            draw(p);
            return;
        }
    }
    p.drawImage(at, *image);
}

} // namespace kirro
