// The blur of moving pictures: a Gaussian, not a softened copy. A thin bar
// spreads as far as its sigma says, keeps its ink, and stays put.
#include "kit/blur.h"

#include <QPainter>
#include <gtest/gtest.h>
#include <cmath>

using namespace kirro;

namespace {

// A vertical white bar of four pixels from x on transparent.
QImage line(int width, int height, int x)
{
    QImage img(width, height, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < 4; ++i) img.setPixel(x + i, y, qRgba(255, 255, 255, 255));
    return img;
}

std::vector<double> alphaRow(const QImage& img, int y)
{
    std::vector<double> a;
    for (int x = 0; x < img.width(); ++x) a.push_back(qAlpha(img.pixel(x, y)) / 255.0);
    return a;
}

} // namespace

TEST(Blur, ALineSpreadsLikeAGaussianOfItsSigma)
{
    for (const double sigma : {3.0, 8.0, 20.0}) {
        const int w = 400;
        const double centre = 199.5;
        const QImage out = blurred(line(w, 60, 198), sigma);
        ASSERT_EQ(out.size(), QSize(w, 60));
        const std::vector<double> a = alphaRow(out, 30);
        double sum = 0, mean = 0;
        for (int x = 0; x < w; ++x) {
            sum += a[size_t(x)];
            mean += x * a[size_t(x)];
        }
        mean /= sum;
        double var = 0;
        for (int x = 0; x < w; ++x) var += a[size_t(x)] * (x - mean) * (x - mean);
        const double spread = std::sqrt(var / sum);
        // Eight bits per channel: the faintest tails round away.
        EXPECT_NEAR(sum, 4.0, 0.4) << "the ink is kept, sigma " << sigma;
        // Worked on a smaller copy, the bar may move within one of its pixels.
        EXPECT_NEAR(mean, centre, sigma / 4 + 0.5) << "the line stays where it was, sigma " << sigma;
        EXPECT_NEAR(spread, std::sqrt(sigma * sigma + 16.0 / 12), 0.15 * sigma + 0.6) << "sigma " << sigma;
        // Colour goes with alpha (premultiplied white stays white).
        const QRgb peak = out.pixel(200, 30);
        EXPECT_EQ(qRed(peak), qAlpha(peak));
    }
}

TEST(Blur, NothingUnderHalfAPixelAndSizeKept)
{
    const QImage img = line(50, 20, 25);
    EXPECT_EQ(blurred(img, 0), img);
    EXPECT_EQ(blurred(img, 0.4), img);
    QImage hi = line(64, 32, 10);
    hi.setDevicePixelRatio(2);
    const QImage out = blurred(hi, 6);
    EXPECT_EQ(out.size(), hi.size());
    EXPECT_EQ(out.devicePixelRatio(), 2.0);
    EXPECT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);
}
