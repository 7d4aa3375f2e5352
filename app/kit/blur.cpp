#include "kit/blur.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kirro {

namespace {

// The blur on the picture made smaller, at most; the picture is shrunk by
// at least half (a full-size pass costs a frame and shows no more).
constexpr qreal kWorkSigma = 1.5;

// Box radii of three passes whose sum approximates a Gaussian of sigma
// (the usual "boxes for Gauss" split into two sizes).
std::vector<int> boxes(qreal sigma)
{
    const int n = 3;
    const qreal ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const qreal m = (12 * sigma * sigma - n * lower * lower - 4 * n * lower - 3 * n) / (-4.0 * lower - 4);
    const int small = int(std::round(m));
    std::vector<int> radii;
    for (int i = 0; i < n; ++i) radii.push_back(((i < small ? lower : upper) - 1) / 2);
    return radii;
}

// One box pass along rows (horizontal) or columns, all four channels of a
// premultiplied image; edges repeat the outermost pixel.
void pass(const quint32* src, quint32* dst, int w, int h, int stride, int r, bool horizontal)
{
    if (r <= 0) {
        for (int y = 0; y < h; ++y) std::copy_n(src + size_t(y) * stride, w, dst + size_t(y) * stride);
        return;
    }
    const int lines = horizontal ? h : w;
    const int n = horizontal ? w : h;
    const int step = horizontal ? 1 : stride;
    const int span = 2 * r + 1;
    for (int j = 0; j < lines; ++j) {
        const quint32* in = horizontal ? src + size_t(j) * stride : src + j;
        quint32* out = horizontal ? dst + size_t(j) * stride : dst + j;
        auto at = [&](int i) { return in[size_t(std::clamp(i, 0, n - 1)) * step]; };
        int s[4] = {0, 0, 0, 0};
        for (int i = -r; i <= r; ++i) {
            const quint32 p = at(i);
            for (int c = 0; c < 4; ++c) s[c] += int((p >> (8 * c)) & 0xff);
        }
        for (int i = 0; i < n; ++i) {
            quint32 v = 0;
            for (int c = 0; c < 4; ++c) v |= quint32((s[c] + span / 2) / span) << (8 * c);
            out[size_t(i) * step] = v;
            const quint32 add = at(i + r + 1), drop = at(i - r);
            for (int c = 0; c < 4; ++c) s[c] += int((add >> (8 * c)) & 0xff) - int((drop >> (8 * c)) & 0xff);
        }
    }
}

void boxBlur(QImage& img, qreal sigma)
{
    if (sigma <= 0) return;
    const int w = img.width(), h = img.height();
    const int stride = int(img.bytesPerLine() / 4);
    std::vector<quint32> tmp(size_t(stride) * h);
    auto* bits = reinterpret_cast<quint32*>(img.bits());
    for (int r : boxes(sigma)) {
        pass(bits, tmp.data(), w, h, stride, r, true);
        pass(tmp.data(), bits, w, h, stride, r, false);
    }
}

// The mean of each f x f block (fewer at the right and bottom edges).
QImage shrunk(const QImage& src, int f)
{
    const int w = src.width(), h = src.height();
    const int sw = (w + f - 1) / f, sh = (h + f - 1) / f;
    QImage out(sw, sh, QImage::Format_ARGB32_Premultiplied);
    std::vector<quint32> sums(size_t(sw) * 4);
    for (int by = 0; by < sh; ++by) {
        std::fill(sums.begin(), sums.end(), 0u);
        const int y0 = by * f, y1 = std::min(h, y0 + f);
        for (int y = y0; y < y1; ++y) {
            const auto* line = reinterpret_cast<const quint32*>(src.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                const quint32 p = line[x];
                quint32* s = &sums[size_t(x / f) * 4];
                s[0] += p & 0xff;
                s[1] += (p >> 8) & 0xff;
                s[2] += (p >> 16) & 0xff;
                s[3] += p >> 24;
            }
        }
        auto* out_line = reinterpret_cast<quint32*>(out.scanLine(by));
        for (int bx = 0; bx < sw; ++bx) {
            const quint32 n = quint32((std::min(w, bx * f + f) - bx * f) * (y1 - y0));
            const quint32* s = &sums[size_t(bx) * 4];
            out_line[bx] = ((s[0] + n / 2) / n) | (((s[1] + n / 2) / n) << 8) | (((s[2] + n / 2) / n) << 16)
                | (((s[3] + n / 2) / n) << 24);
        }
    }
    return out;
}

} // namespace

QImage blurred(const QImage& image, qreal sigma)
{
    QImage src = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Under half a pixel nothing would show.
    if (sigma < 0.5 || src.isNull()) return src;
    // Made smaller by a whole factor f, blurred, and drawn back up smoothly.
    // The mean of the blocks and the smooth scaling blur by f / 2 between
    // them; the box passes add what is left.
    const int f = std::max(2, int(sigma / kWorkSigma));
    QImage work = shrunk(src, f);
    const qreal rest = sigma / f;
    boxBlur(work, std::sqrt(std::max(0.0, rest * rest - 0.25)));
    QImage out(src.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QRectF(0, 0, work.width() * f, work.height() * f), work);
    }
    out.setDevicePixelRatio(src.devicePixelRatio());
    return out;
}

} // namespace kirro
