#include "avatar_drawing.h"

#include <QBuffer>
#include <QColor>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

namespace kirro::server {

namespace {

// A photo is decoded with its shorter side near this, no smaller: the face
// square is cut from it and scaled to the picture.
constexpr int kWorkShort = 600;
// The skin search runs on a copy this long on its longer side.
constexpr int kGrid = 96;

// The sticker's layout: a white rounded square, the ink line along its inner
// edge and the picture inside it.
constexpr double kOuterInset = 3;
constexpr double kOuterRadius = 104;
constexpr double kBorder = 21;
constexpr double kInkWidth = 10;
constexpr int kPicture = kStickerSide - 2 * int(kOuterInset + kBorder);

// The drawing's own choices.
constexpr int kColours = 10;
constexpr float kSameColour = 8; // Lab distance under which two colours are one
constexpr int kSmoothRadius = 5;
constexpr int kMeansRounds = 12;
constexpr int kSmallestArea = kPicture * kPicture / 1000;
constexpr float kDetailDrop = 20; // how much darker than its area a detail is
constexpr int kSmallestDetail = 20;
constexpr float kInkContrast = 14; // colour distance below which no line is drawn
constexpr double kInkRadius = 2.0;

const QColor kInk(0x1E, 0x1B, 0x2E);

struct Rgb {
    int r = 0, g = 0, b = 0;
};

int luma(int r, int g, int b) { return (77 * r + 150 * g + 29 * b) >> 8; }

bool skin(QRgb p)
{
    const double r = qRed(p), g = qGreen(p), b = qBlue(p);
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    const double cb = 128 - 0.168736 * r - 0.331264 * g + 0.5 * b;
    const double cr = 128 + 0.5 * r - 0.418688 * g - 0.081312 * b;
    return y > 50 && cb >= 77 && cb <= 125 && cr >= 138 && cr <= 173;
}

// Calls visit(pixels) for every 4-connected group of pixels p with
// inside(p) whose neighbours q are joined when together(p, q), in the order
// of each group's first pixel.
template <class Inside, class Together, class Visit>
void groups(int w, int h, Inside inside, Together together, Visit visit)
{
    std::vector<uint8_t> seen(size_t(w) * h, 0);
    std::vector<int> pixels, stack;
    for (int start = 0; start < w * h; ++start) {
        if (seen[start] || !inside(start)) continue;
        pixels.clear();
        stack.assign(1, start);
        seen[start] = 1;
        while (!stack.empty()) {
            const int p = stack.back();
            stack.pop_back();
            pixels.push_back(p);
            const int x = p % w, y = p / w;
            const int next[4] = {x > 0 ? p - 1 : -1, x + 1 < w ? p + 1 : -1, y > 0 ? p - w : -1, y + 1 < h ? p + w : -1};
            for (int q : next)
                if (q >= 0 && !seen[q] && inside(q) && together(p, q)) {
                    seen[q] = 1;
                    stack.push_back(q);
                }
        }
        visit(pixels);
    }
}

// Edge-keeping smoothing: every pixel takes the mean of the calmest of the
// four squares it is a corner of (Kuwahara), so areas flatten while their
// borders stay sharp.
std::vector<Rgb> smooth(const QImage& image, int radius)
{
    const int w = image.width(), h = image.height(), s = w + 1;
    // Running sums over the rectangle above and left of each pixel.
    struct Sums {
        int32_t r, g, b, y;
        int64_t yy;
    };
    std::vector<Sums> t(size_t(s) * (h + 1));
    std::fill_n(t.begin(), s, Sums{0, 0, 0, 0, 0});
    for (int y = 0; y < h; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        Sums line{0, 0, 0, 0, 0};
        t[size_t(y + 1) * s] = line;
        for (int x = 0; x < w; ++x) {
            const int r = qRed(row[x]), g = qGreen(row[x]), b = qBlue(row[x]), l = luma(r, g, b);
            line.r += r, line.g += g, line.b += b, line.y += l, line.yy += l * l;
            const Sums& up = t[size_t(y) * s + x + 1];
            t[size_t(y + 1) * s + x + 1] = Sums{up.r + line.r, up.g + line.g, up.b + line.b, up.y + line.y, up.yy + line.yy};
        }
    }
    auto box = [&](int x0, int y0, int x1, int y1) {
        const Sums &a = t[size_t(y1) * s + x1], &b = t[size_t(y0) * s + x1], &c = t[size_t(y1) * s + x0], &d = t[size_t(y0) * s + x0];
        return Sums{a.r - b.r - c.r + d.r, a.g - b.g - c.g + d.g, a.b - b.b - c.b + d.b, a.y - b.y - c.y + d.y, a.yy - b.yy - c.yy + d.yy};
    };
    std::vector<Rgb> out(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int xs[2][2] = {{std::max(0, x - radius), x + 1}, {x, std::min(w, x + radius + 1)}};
            const int ys[2][2] = {{std::max(0, y - radius), y + 1}, {y, std::min(h, y + radius + 1)}};
            double best = 0;
            Sums calm{};
            int64_t calmN = 1;
            for (int qy = 0; qy < 2; ++qy)
                for (int qx = 0; qx < 2; ++qx) {
                    const Sums q = box(xs[qx][0], ys[qy][0], xs[qx][1], ys[qy][1]);
                    const int64_t n = int64_t(xs[qx][1] - xs[qx][0]) * (ys[qy][1] - ys[qy][0]);
                    const double m = double(q.y) / double(n);
                    const double v = double(q.yy) / double(n) - m * m;
                    if ((qx == 0 && qy == 0) || v < best) best = v, calm = q, calmN = n;
                }
            out[size_t(y) * w + x] = Rgb{int((calm.r + calmN / 2) / calmN), int((calm.g + calmN / 2) / calmN), int((calm.b + calmN / 2) / calmN)};
        }
    return out;
}

struct Lab {
    float l = 0, a = 0, b = 0;
};

// The cube root in Lab by table, between its points on 0..kRootTop: ample
// for telling colours apart.
constexpr int kSteps = 4096;
constexpr float kRootTop = 1.1f;

Lab lab(const Rgb& c)
{
    static const std::array<float, 256> linear = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double v = i / 255.0;
            t[i] = float(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
        }
        return t;
    }();
    static const std::array<float, kSteps + 1> root = [] {
        std::array<float, kSteps + 1> t{};
        for (int i = 0; i <= kSteps; ++i) {
            const double v = double(i) * kRootTop / kSteps;
            t[i] = float(v > 0.008856 ? std::cbrt(v) : 7.787 * v + 16.0 / 116);
        }
        return t;
    }();
    const float r = linear[c.r], g = linear[c.g], b = linear[c.b];
    auto f = [](float t) {
        const float at = std::clamp(t, 0.0f, kRootTop) * (kSteps / kRootTop);
        const int i = std::min(int(at), kSteps - 1);
        return root[i] + (root[i + 1] - root[i]) * (at - float(i));
    };
    const float x = f((0.4124f * r + 0.3576f * g + 0.1805f * b) / 0.95047f);
    const float y = f(0.2126f * r + 0.7152f * g + 0.0722f * b);
    const float z = f((0.0193f * r + 0.1192f * g + 0.9505f * b) / 1.08883f);
    return Lab{116 * y - 16, 500 * (x - y), 200 * (y - z)};
}

float deltaE2(const Lab& p, const Lab& q)
{
    const float dl = p.l - q.l, da = p.a - q.a, db = p.b - q.b;
    return dl * dl + da * da + db * db;
}

// Clustering weighs hue and saturation above lightness, so a face in light
// keeps its own colour apart from a pale wall, and shading stays one area.
float clusterDistance(const Lab& p, const Lab& q)
{
    const float dl = (p.l - q.l) * 0.8f, da = (p.a - q.a) * 1.6f, db = (p.b - q.b) * 1.6f;
    return dl * dl + da * da + db * db;
}

int nearest(const Lab& p, const std::vector<Lab>& centres)
{
    int best = 0;
    float bestD = clusterDistance(p, centres[0]);
    for (int i = 1; i < int(centres.size()); ++i) {
        const float d = clusterDistance(p, centres[i]);
        if (d < bestD) best = i, bestD = d;
    }
    return best;
}

// Each pixel's area: k-means over a sample of the pixels, started from the
// mean, the mean skin colour (the face gets a colour of its own) and then
// each time the colour farthest from those chosen so far; centres nearly
// alike are made one.
std::vector<uint8_t> areas(const std::vector<Lab>& pixels, const std::vector<Rgb>& rgb, int w, int h)
{
    std::vector<Lab> sample, skinColours;
    for (int y = 1; y < h; y += 3)
        for (int x = 1; x < w; x += 3) {
            const size_t at = size_t(y) * w + x;
            sample.push_back(pixels[at]);
            if (skin(qRgb(rgb[at].r, rgb[at].g, rgb[at].b))) skinColours.push_back(pixels[at]);
        }
    auto meanOf = [](const std::vector<Lab>& of) {
        Lab m;
        for (const Lab& p : of) m.l += p.l, m.a += p.a, m.b += p.b;
        const float n = float(std::max<size_t>(1, of.size()));
        return Lab{m.l / n, m.a / n, m.b / n};
    };
    std::vector<Lab> centres{meanOf(sample)};
    if (skinColours.size() * 50 >= sample.size()) centres.push_back(meanOf(skinColours));
    std::vector<float> away(sample.size(), std::numeric_limits<float>::max());
    for (const Lab& c : centres)
        for (size_t i = 0; i < sample.size(); ++i) away[i] = std::min(away[i], clusterDistance(sample[i], c));
    while (int(centres.size()) < kColours) {
        const size_t far = size_t(std::max_element(away.begin(), away.end()) - away.begin());
        centres.push_back(sample[far]);
        for (size_t i = 0; i < sample.size(); ++i) away[i] = std::min(away[i], clusterDistance(sample[i], sample[far]));
    }
    for (int round = 0; round < kMeansRounds; ++round) {
        std::vector<std::array<double, 4>> sums(kColours, std::array<double, 4>{0, 0, 0, 0});
        for (const Lab& p : sample) {
            auto& s = sums[nearest(p, centres)];
            s[0] += p.l, s[1] += p.a, s[2] += p.b, s[3] += 1;
        }
        for (int k = 0; k < kColours; ++k)
            if (sums[k][3] > 0) centres[k] = Lab{float(sums[k][0] / sums[k][3]), float(sums[k][1] / sums[k][3]), float(sums[k][2] / sums[k][3])};
    }
    std::array<uint8_t, kColours> same{};
    for (int k = 0; k < kColours; ++k) {
        same[k] = uint8_t(k);
        for (int j = 0; j < k; ++j)
            if (same[j] == j && deltaE2(centres[j], centres[k]) < kSameColour * kSameColour) {
                same[k] = uint8_t(j);
                break;
            }
    }
    std::vector<uint8_t> labels(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) labels[i] = same[nearest(pixels[i], centres)];
    return labels;
}

// Each pixel takes the label most of its 3 x 3 neighbours have (its own on
// a tie), which rounds off ragged borders.
void majority(std::vector<uint8_t>& labels, int w, int h)
{
    std::vector<uint8_t> out(labels.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t own = labels[size_t(y) * w + x];
            if (x > 0 && y > 0 && x + 1 < w && y + 1 < h) {
                const uint8_t* up = &labels[size_t(y - 1) * w + x - 1];
                const uint8_t* mid = up + w;
                const uint8_t* down = mid + w;
                if (up[0] == own && up[1] == own && up[2] == own && mid[0] == own && mid[2] == own && down[0] == own
                    && down[1] == own && down[2] == own) {
                    out[size_t(y) * w + x] = own;
                    continue;
                }
            }
            std::array<int, kColours> count{};
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int xx = std::clamp(x + dx, 0, w - 1), yy = std::clamp(y + dy, 0, h - 1);
                    ++count[labels[size_t(yy) * w + xx]];
                }
            uint8_t best = own;
            for (int k = 0; k < kColours; ++k)
                if (count[k] > count[best]) best = uint8_t(k);
            out[size_t(y) * w + x] = best;
        }
    labels.swap(out);
}

// Specks smaller than kSmallestArea join the label most of their border
// touches, so the picture keeps only areas worth an outline.
void mergeSpecks(std::vector<uint8_t>& labels, int w, int h)
{
    std::vector<uint8_t> mine(labels.size(), 0);
    groups(
        w, h, [](int) { return true; }, [&](int p, int q) { return labels[p] == labels[q]; },
        [&](const std::vector<int>& pixels) {
            if (int(pixels.size()) >= kSmallestArea) return;
            for (int p : pixels) mine[p] = 1;
            std::array<int, kColours> touching{};
            for (int p : pixels) {
                const int x = p % w, y = p / w;
                const int next[4] = {x > 0 ? p - 1 : -1, x + 1 < w ? p + 1 : -1, y > 0 ? p - w : -1, y + 1 < h ? p + w : -1};
                for (int q : next)
                    if (q >= 0 && !mine[q]) ++touching[labels[q]];
            }
            for (int p : pixels) mine[p] = 0;
            const int into = int(std::max_element(touching.begin(), touching.end()) - touching.begin());
            if (touching[into] == 0) return; // the whole picture is one area
            for (int p : pixels) labels[p] = uint8_t(into);
        });
}

// Cartoon colours: a little more saturated and lighter than the photo's.
Rgb brighten(const Rgb& c)
{
    const QColor hsl = QColor(c.r, c.g, c.b).toHsl();
    const double s = std::min(1.0, hsl.hslSaturationF() * 1.2);
    const double l = hsl.lightnessF() + (1 - hsl.lightnessF()) * 0.08;
    const QColor out = QColor::fromHslF(std::max(0.0f, hsl.hslHueF()), float(s), float(l)).toRgb();
    return Rgb{out.red(), out.green(), out.blue()};
}

QImage picture(const QImage& crop)
{
    const int w = crop.width(), h = crop.height();
    const std::vector<Rgb> flat = smooth(crop, kSmoothRadius);
    std::vector<Lab> pixels(flat.size());
    std::transform(flat.begin(), flat.end(), pixels.begin(), lab);
    std::vector<uint8_t> labels = areas(pixels, flat, w, h);
    majority(labels, w, h);
    majority(labels, w, h);
    mergeSpecks(labels, w, h);

    // Each area is painted in its mean colour, made a little brighter.
    std::vector<std::array<int64_t, 4>> sums(kColours, std::array<int64_t, 4>{0, 0, 0, 0});
    for (size_t i = 0; i < flat.size(); ++i) {
        auto& s = sums[labels[i]];
        s[0] += flat[i].r, s[1] += flat[i].g, s[2] += flat[i].b, ++s[3];
    }
    std::vector<Rgb> colours(kColours);
    std::vector<Lab> inks(kColours);
    for (int k = 0; k < kColours; ++k) {
        if (!sums[k][3]) continue;
        const Rgb mean{int(sums[k][0] / sums[k][3]), int(sums[k][1] / sums[k][3]), int(sums[k][2] / sums[k][3])};
        colours[k] = brighten(mean);
        inks[k] = lab(mean);
    }

    // Ink between areas of clearly different colour, as wide as kInkRadius
    // on each side of the border and soft at its edges; and over the dark
    // details of an area (eyes, brows, a mouth), which the areas flatten away.
    std::vector<uint8_t> border(labels.size(), 0);
    std::vector<float> light(labels.size());
    for (int y = 0; y < h; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(crop.constScanLine(y));
        for (int x = 0; x < w; ++x) light[size_t(y) * w + x] = lab(Rgb{qRed(row[x]), qGreen(row[x]), qBlue(row[x])}).l;
    }
    std::vector<uint8_t> dark(labels.size(), 0);
    for (int y = 1; y + 1 < h; ++y)
        for (int x = 1; x + 1 < w; ++x) {
            float around = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) around += light[size_t(y + dy) * w + x + dx];
            const size_t at = size_t(y) * w + x;
            dark[at] = inks[labels[at]].l - around / 9 > kDetailDrop;
        }
    groups(
        w, h, [&](int p) { return dark[p] != 0; }, [](int, int) { return true; },
        [&](const std::vector<int>& pixels) {
            if (int(pixels.size()) < kSmallestDetail) return;
            for (int p : pixels) border[p] = 1;
        });
    auto differs = [&](int a, int b) {
        return labels[a] != labels[b] && clusterDistance(inks[labels[a]], inks[labels[b]]) > kInkContrast * kInkContrast;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int p = y * w + x;
            if (x + 1 < w && differs(p, p + 1)) border[p] = border[p + 1] = 1;
            if (y + 1 < h && differs(p, p + w)) border[p] = border[p + w] = 1;
        }
    const int reach = int(std::ceil(kInkRadius)) + 1;
    std::vector<uint8_t> near2(labels.size(), uint8_t(4 * reach * reach));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!border[size_t(y) * w + x]) continue;
            for (int dy = std::max(-reach, -y); dy <= std::min(reach, h - 1 - y); ++dy)
                for (int dx = std::max(-reach, -x); dx <= std::min(reach, w - 1 - x); ++dx) {
                    uint8_t& d = near2[size_t(y + dy) * w + x + dx];
                    d = std::min(d, uint8_t(dx * dx + dy * dy));
                }
        }
    QImage out(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const size_t at = size_t(y) * w + x;
            const double ink = std::clamp(kInkRadius + 0.5 - std::sqrt(double(near2[at])), 0.0, 1.0);
            const Rgb& c = colours[labels[at]];
            auto mix = [ink](int a, int b) { return int(std::lround(a + (b - a) * ink)); };
            row[x] = qRgb(mix(c.r, kInk.red()), mix(c.g, kInk.green()), mix(c.b, kInk.blue()));
        }
    }
    return out;
}

} // namespace

QImage readPhoto(const QByteArray& bytes, PhotoProblem* problem)
{
    auto fail = [problem](PhotoProblem p) {
        if (problem) *problem = p;
        return QImage();
    };
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // Only the photo formats the app sends; no other decoder sees the bytes.
    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (format != "jpeg" && format != "png" && format != "webp") return fail(PhotoProblem::notImage);
    buffer.seek(0);
    QImageReader reader(&buffer, format);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return fail(PhotoProblem::notImage);
    if (qint64(size.width()) * size.height() > kMaxPhotoPixels) return fail(PhotoProblem::tooLarge);
    // A JPEG decodes at a half, a quarter or an eighth of its size at once:
    // ask for exactly one of those.
    int divisor = 1;
    while (divisor < 8 && std::min(size.width(), size.height()) / (divisor * 2) >= kWorkShort) divisor *= 2;
    if (divisor > 1) reader.setScaledSize(QSize(size.width() / divisor, size.height() / divisor));
    const QImage image = reader.read();
    if (image.isNull()) return fail(PhotoProblem::notImage);
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter p(&flat);
    p.drawImage(0, 0, image);
    p.end();
    return flat;
}

QRect faceSquare(const QImage& photo)
{
    const int w = photo.width(), h = photo.height(), shorter = std::min(w, h);
    const double scale = std::min(1.0, double(kGrid) / std::max(w, h));
    const int gw = std::max(1, int(std::lround(w * scale))), gh = std::max(1, int(std::lround(h * scale)));
    const QImage grid = photo.scaled(gw, gh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    std::vector<uint8_t> isSkin(size_t(gw) * gh);
    for (int y = 0; y < gh; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(grid.constScanLine(y));
        for (int x = 0; x < gw; ++x) isSkin[size_t(y) * gw + x] = skin(row[x]);
    }

    // The skin area that is large and near the middle wins.
    const int least = std::max(4, gw * gh / 500);
    double bestScore = 0;
    QRect best;
    groups(
        gw, gh, [&](int p) { return isSkin[p] != 0; }, [](int, int) { return true; },
        [&](const std::vector<int>& pixels) {
            const int area = int(pixels.size());
            if (area < least) return;
            int x0 = gw, y0 = gh, x1 = -1, y1 = -1;
            int64_t sx = 0, sy = 0;
            for (int p : pixels) {
                const int x = p % gw, y = p / gw;
                sx += x, sy += y;
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
            const double longer = std::max(gw, gh);
            const double dx = (double(sx) / area - gw / 2.0) / longer, dy = (double(sy) / area - gh / 2.0) / longer;
            const double score = area * std::exp(-(dx * dx + dy * dy) / (2 * 0.3 * 0.3));
            if (score > bestScore) bestScore = score, best = QRect(QPoint(x0, y0), QPoint(x1, y1));
        });

    int side = shorter, x = (w - side) / 2, y = h > w ? (h - side) / 10 : (h - side) / 2;
    if (!best.isNull()) {
        // A face is about as tall as wide; skin below it is neck or arms.
        const double faceW = (best.width()) / scale;
        const double faceH = std::min(double(best.height()) / scale, 1.4 * faceW);
        const double cx = (best.x() + best.width() / 2.0) / scale, cy = best.y() / scale + faceH / 2;
        side = std::clamp(int(std::lround(2.6 * faceW)), std::max(1, int(0.35 * shorter)), shorter);
        x = std::clamp(int(std::lround(cx - side / 2.0)), 0, w - side);
        y = std::clamp(int(std::lround(cy - side * 0.42)), 0, h - side);
    }
    return QRect(x, y, side, side);
}

QImage drawSticker(const QImage& photo)
{
    const QImage crop = photo.copy(faceSquare(photo))
                            .scaled(kPicture, kPicture, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_RGB32);
    const QImage inside = picture(crop);

    QImage out(kStickerSide, kStickerSide, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer(kOuterInset, kOuterInset, kStickerSide - 2 * kOuterInset, kStickerSide - 2 * kOuterInset);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(outer, kOuterRadius, kOuterRadius);
    const QRectF inner = outer.adjusted(kBorder, kBorder, -kBorder, -kBorder);
    QPainterPath clip;
    clip.addRoundedRect(inner, kOuterRadius - kBorder, kOuterRadius - kBorder);
    p.setClipPath(clip);
    p.drawImage(inner.topLeft(), inside);
    p.setClipping(false);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kInk, kInkWidth));
    p.drawRoundedRect(inner, kOuterRadius - kBorder, kOuterRadius - kBorder);
    p.end();
    return out.convertToFormat(QImage::Format_ARGB32);
}

Sticker stickerFrom(const QByteArray& photoBytes)
{
    Sticker out;
    PhotoProblem problem = PhotoProblem::notImage;
    const QImage photo = readPhoto(photoBytes, &problem);
    if (photo.isNull()) {
        out.problem = problem;
        return out;
    }
    QBuffer buffer(&out.png);
    buffer.open(QIODevice::WriteOnly);
    drawSticker(photo).save(&buffer, "PNG");
    return out;
}

} // namespace kirro::server
