/*
 * Checks number and date text, shortcut matching, text styles, easing, icon markup, fold-aware
 * placement, and the painting of framed boxes and kept pictures. The value tests mostly run a
 * table of inputs against expected results and print the input when one fails. The painting tests
 * draw into a QImage and read pixels back, so the expected colours follow from the geometry and
 * alpha set just above. The later ones compare images of one size made by shared helpers, exactly
 * or with a tolerance of one level where antialiased edges are blended twice.
 */
#include "kit/fold.h"
#include "kit/kept_picture.h"
#include "kit/theme.h"
#include "kit/motion.h"
#include "kit/ui.h"

#include <QKeyEvent>
#include <QPaintEngine>
#include <QPainter>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <optional>

using namespace kirro;

TEST(Kit, Grams)
{
    // The choice of one decimal or none is made on the value before rounding: 9.96 is below 10, so
    // it keeps a decimal and reads 10.0, while 10.5 reads 11. Halves round away from zero, so
    // -10.5 gives -11, and a small whole value drops its .0.
    const std::pair<double, const char*> cases[] = {
        {9.96, "10.0"}, {12.4, "12"}, {3.0, "3"}, {2.44, "2.4"}, {-3.5, "-3.5"}, {-3.0, "-3"},
        {10.5, "11"},   {-10.5, "-11"}, {0.0, "0"}, {0.05, "0.1"}, {9.94, "9.9"}, {150.0, "150"},
    };
    for (auto [v, text] : cases) EXPECT_EQ(grams(v), text) << v;
}

TEST(Kit, RangeLabelInEnglish)
{
    // The date is the first of seven days, so the end is the date plus six: Mar 25 ends on Mar 31
    // and stays in one month, while Jan 29 ends on Feb 4 and names the second month.
    const std::pair<QDate, const char*> cases[] = {
        {QDate(2025, 3, 3), "Mar 3 \u2013 9"},
        {QDate(2024, 1, 29), "Jan 29 \u2013 Feb 4"},
        {QDate(2022, 12, 26), "Dec 26 \u2013 Jan 1"},
        {QDate(2024, 3, 25), "Mar 25 \u2013 31"},
    };
    for (auto [d, text] : cases) EXPECT_EQ(rangeLabel(d), QString::fromUtf8(text)) << d.toString().toStdString();
}

TEST(Kit, CmdKeyWantsCtrlAloneAndAcceptsRepeat)
{
    struct Case {
        QEvent::Type type;
        int key;
        Qt::KeyboardModifiers mods;
        bool autoRepeat;
        bool fires;
    };
    // Ctrl must stand alone once the keypad flag is set aside: adding Shift, Meta or Alt blocks
    // the match, and so does no modifier. A held key that repeats still fires. The last two rows
    // keep the modifiers right and change the key or the event type.
    const Case cases[] = {
        {QEvent::KeyPress, Qt::Key_BracketRight, Qt::ControlModifier, false, true},
        {QEvent::KeyPress, Qt::Key_BracketRight, Qt::ControlModifier, true, true},
        {QEvent::KeyPress, Qt::Key_BracketRight, Qt::ControlModifier | Qt::KeypadModifier, false, true},
        {QEvent::KeyPress, Qt::Key_BracketRight, Qt::ControlModifier | Qt::ShiftModifier, false, false},
        {QEvent::KeyPress, Qt::Key_BracketRight, Qt::ControlModifier | Qt::MetaModifier, false, false},
        {QEvent::KeyPress, Qt::Key_BracketRight, Qt::ControlModifier | Qt::AltModifier, false, false},
        {QEvent::KeyPress, Qt::Key_BracketRight, Qt::NoModifier, false, false},
        {QEvent::KeyPress, Qt::Key_BracketLeft, Qt::ControlModifier, false, false},
        {QEvent::KeyRelease, Qt::Key_BracketRight, Qt::ControlModifier, false, false},
    };
    for (const Case& c : cases) {
        QKeyEvent e(c.type, c.key, c.mods, QString(), c.autoRepeat);
        EXPECT_EQ(cmdKey(Qt::Key_BracketRight).accepts(&e), c.fires) << c.key << " " << int(c.mods);
    }
}

TEST(Kit, FontFallbackFollowsLanguage)
{
    EXPECT_EQ(fontFallbackFor("zh-Hans").mid(0, 2), (QStringList{"PingFang SC", "Hiragino Sans GB"}));
    EXPECT_EQ(fontFallbackFor("ja").mid(0, 2), (QStringList{"Hiragino Sans", "PingFang SC"}));
    EXPECT_EQ(fontFallbackFor("zh-Hant").mid(0, 2), (QStringList{"PingFang TC", "PingFang SC"}));
    EXPECT_EQ(fontFallbackFor("ko").mid(0, 2), (QStringList{"Apple SD Gothic Neo", "PingFang SC"}));
    EXPECT_TRUE(fontFallbackFor("ru").isEmpty());
    EXPECT_TRUE(fontFallbackFor("uk").isEmpty());
    EXPECT_TRUE(fontFallbackFor("ja").contains("Noto Sans CJK JP"));
}

TEST(Kit, TextStylesBuildOnT)
{
    const TextStyle base = t(16);
    EXPECT_EQ(base.weight, 400);
    EXPECT_EQ(base.color, argb(palette::ink));
    EXPECT_DOUBLE_EQ(base.lineHeight(), 20);
    EXPECT_DOUBLE_EQ(h1Style().lineHeight(), 56);
    EXPECT_DOUBLE_EQ(h1Style().letterSpacing, -2);
    EXPECT_EQ(captionStyle(), t(13, 600, argb(palette::muted)));
    EXPECT_EQ(weekdayStyle(Qt::red), captionStyle(Qt::red));
    EXPECT_DOUBLE_EQ(numberStyle().lineHeight(), 22);
    EXPECT_DOUBLE_EQ(labelStyle().letterSpacing, 0.8);
}

TEST(Kit, RollCurve)
{
    EXPECT_EQ(roll(0, 0.8, 0.1), 0);
    EXPECT_EQ(roll(1, 0.8, 0.1), 1);
    EXPECT_NEAR(roll(0.2, 0.8, 0.1), 0.81, 0.005);
    EXPECT_NEAR(roll(0.5, 0.8, 0.1), 1.02, 0.005);
    // Before the first arrival the tail does not matter; after it, it scales the wobble.
    EXPECT_DOUBLE_EQ(roll(0.2, 0.8, 0.1), roll(0.2, 0.8, 1.0));
    // The part above 1 grows in step with the last argument: about 0.02 at 0.1 becomes about 0.2
    // at 1.0, so the roll then stands near 1.2.
    EXPECT_NEAR(roll(0.5, 0.8, 1.0) - 1, (roll(0.5, 0.8, 0.1) - 1) * 10, 1e-9);
    for (double t = 0.01; t < 1; t += 0.01) EXPECT_LT(roll(t, 0.8, 0.1), 1.03) << t;
}

TEST(Kit, DiffText)
{
    EXPECT_EQ(diffText(0), "+0");
    EXPECT_EQ(diffText(12), "+12");
    EXPECT_EQ(diffText(-3), "-3");
}

TEST(Kit, StrokeIconDocumentDropsAlpha)
{
    // The alpha of 128 must not reach the stroke attribute: the closing quote in the match below
    // rules out an eight-digit colour.
    const QString svg = strokeIconSvg("<path d=\"m15 18-6-6 6-6\"/>", 2.4, QColor(0x1E, 0x1B, 0x2E, 128));
    EXPECT_TRUE(svg.contains("stroke=\"#1e1b2e\"")) << svg.toStdString();
    EXPECT_TRUE(svg.contains("stroke-width=\"2.4\""));
    EXPECT_TRUE(svg.contains("viewBox=\"0 0 24 24\" fill=\"none\""));
    EXPECT_TRUE(svg.contains("stroke-linecap=\"round\" stroke-linejoin=\"round\"><path d=\"m15 18-6-6 6-6\"/></svg>"));
}

TEST(Kit, PopOutBoundsIgnoreFaintPixels)
{
    // The threshold lies between alpha 23 and 24. The fainter pixel is placed up and left of the
    // others, so counting it would move the corner to (1, 1).
    QImage img(10, 8, QImage::Format_RGBA8888);
    img.fill(Qt::transparent);
    img.setPixelColor(1, 1, QColor(0, 0, 0, 23)); // faint halo: ignored
    img.setPixelColor(3, 2, QColor(0, 0, 0, 24));
    img.setPixelColor(6, 5, QColor(0, 0, 0, 255));
    const auto b = visibleBounds(img);
    ASSERT_TRUE(b);
    EXPECT_EQ(*b, QRect(QPoint(3, 2), QPoint(6, 5)));
    EXPECT_EQ(b->width(), 4); // largest column + 1 - smallest
    img.fill(QColor(0, 0, 0, 23));
    EXPECT_FALSE(visibleBounds(img));
}

TEST(Kit, PopOutTargetScalesByTheTighterLimit)
{
    // Tall and narrow: the height limit; fills from the circle's bottom to the top.
    QRectF tall = popOutTarget(QSizeF(10, 100), 44);
    // Two scales compete and the smaller wins. For 10 x 100 in a circle of 44, the width allows
    // 1.2 x 44 / 10 = 5.28 and the height 1.35 x 44 / 100 = 0.594, so the picture becomes 5.94 x
    // 59.4.
    EXPECT_NEAR(tall.height(), 59.4, 1e-9);
    EXPECT_NEAR(tall.top(), 0, 1e-9);
    EXPECT_NEAR(tall.center().x(), 22, 1e-9);
    // Wide: 1.2 x size, reaching 0.1 x size beyond each side.
    QRectF wide = popOutTarget(QSizeF(100, 10), 44);
    // Here the width gives 0.528 and the height 5.94, so the result is 52.8 x 5.28. Left is (44 -
    // 52.8) / 2 = -4.4, and the bottom stays at 59.4 as for the tall picture.
    EXPECT_NEAR(wide.width(), 52.8, 1e-9);
    EXPECT_NEAR(wide.left(), -4.4, 1e-9);
    EXPECT_NEAR(wide.bottom(), 59.4, 1e-9);
}

TEST(Fold, FloatPlaceAndFolds)
{
    using F = DisplayFeature;
    const QSizeF win(1000, 800);
    // The variants below test separate rules against this hinge: one at 20 is too close to the
    // edge, a flat one is not in use, one 700 high falls short of the 800 high window, and a
    // cutout is no fold whatever its state.
    const F hinge{F::Type::hinge, F::State::halfOpened, QRectF(490, 0, 20, 800)};
    const F nearEdge{F::Type::hinge, F::State::halfOpened, QRectF(20, 0, 20, 800)};
    const F flat{F::Type::fold, F::State::flat, QRectF(490, 0, 20, 800)};
    const F shortOne{F::Type::fold, F::State::halfOpened, QRectF(490, 0, 20, 700)};
    const F cutout{F::Type::cutout, F::State::halfOpened, QRectF(490, 0, 20, 800)};

    EXPECT_EQ(verticalFold(win, {hinge}), (FoldSpan{490, 510}));
    EXPECT_FALSE(verticalFold(win, {nearEdge}));
    EXPECT_FALSE(verticalFold(win, {shortOne}));
    EXPECT_FALSE(verticalFold(win, {cutout}));
    EXPECT_FALSE(foldInUse({flat}));
    EXPECT_FALSE(foldInUse({cutout}));
    EXPECT_TRUE(foldInUse({hinge}));

    struct Case {
        QSizeF window;
        QList<F> features;
        qreal maxWidth, margin;
        FloatPlace place;
    };
    // Width is the space less both margins, held between 0 and maxWidth, and centred in that
    // space. 400 - 2 x 12 gives 376 at 12; margins of 250 would leave -100, so the width is 0 at
    // the centre, 200. With the hinge in use the space ends at its left edge: 490 - 24 = 466. The
    // flat fold is ignored, so 480 is centred in 1000 at 260.
    const Case cases[] = {
        {QSizeF(1280, 800), {}, 480, 12, {400, 480}},
        {QSizeF(400, 800), {}, 480, 12, {12, 376}},
        {QSizeF(400, 800), {}, 480, 250, {200, 0}},
        {win, {hinge}, 480, 12, {12, 466}},
        {win, {flat}, 480, 0, {260, 480}},
    };
    for (const Case& c : cases) EXPECT_EQ(foldFloatPlace(c.window, c.features, c.maxWidth, c.margin), c.place);
}

TEST(InkBox, ShapeHitTestAndPadding)
{
    InkBox circle;
    circle.circle = true;
    // A circle takes the shorter side, 60, as its diameter and is centred: left is (100 - 60) / 2
    // = 20. The hit tests follow that circle: (25, 5) lies in the 60 x 60 square but about 35 from
    // the centre (50, 30), beyond the radius of 30.
    const RRect s = circle.shape(QRectF(0, 0, 100, 60));
    EXPECT_EQ(s.rect, QRectF(20, 0, 60, 60));
    EXPECT_EQ(s.radius, 30);
    EXPECT_FALSE(circle.hitTest(QSizeF(100, 60), QPointF(2, 2)));
    EXPECT_FALSE(circle.hitTest(QSizeF(100, 60), QPointF(25, 5)));
    EXPECT_TRUE(circle.hitTest(QSizeF(100, 60), QPointF(50, 30)));

    InkBox rounded;
    rounded.radius = 16;
    // The corner arc is centred at (16, 16). (1, 1) is about 21.2 away and misses, (6, 6) is about
    // 14.1 away and hits, and (16, 1) is where the straight edge begins.
    EXPECT_FALSE(rounded.hitTest(QSizeF(100, 60), QPointF(1, 1)));
    EXPECT_TRUE(rounded.hitTest(QSizeF(100, 60), QPointF(16, 1)));
    EXPECT_TRUE(rounded.hitTest(QSizeF(100, 60), QPointF(6, 6)));

    rounded.borderWidth = 2;
    EXPECT_EQ(rounded.padding(), QMarginsF());
    rounded.padded = true;
    EXPECT_EQ(rounded.padding(), QMarginsF(2, 2, 2, 2));
    EXPECT_EQ(RRect({QRectF(0, 0, 10, 10), 1}).shrunk(2), (RRect{QRectF(2, 2, 6, 6), 0}));
}

TEST(InkBox, LerpBlendsNumbersAndSwitchesFlagsAtHalf)
{
    InkBox a;
    a.color = QColor(0, 0, 0);
    a.radius = 10;
    a.drop = 0;
    InkBox b = a;
    b.color = QColor(200, 100, 0);
    b.radius = 20;
    b.drop = 4;
    b.circle = true;
    b.padded = true;
    b.shadow = BoxShadow{QColor(255, 212, 59), {}, 0, 3};

    const InkBox before = InkBox::lerp(a, b, 0.49);
    EXPECT_FALSE(before.circle);
    EXPECT_FALSE(before.padded);
    const InkBox mid = InkBox::lerp(a, b, 0.5);
    EXPECT_TRUE(mid.circle);
    EXPECT_TRUE(mid.padded);
    EXPECT_EQ(mid.color, QColor(100, 50, 0));
    EXPECT_DOUBLE_EQ(mid.radius, 15);
    EXPECT_DOUBLE_EQ(mid.drop, 2);
    ASSERT_TRUE(mid.shadow);
    // a was given no shadow, so b's fades in from nothing: spread 3 x 0.5 = 1.5, and alpha 255 x
    // 0.5 = 127.5, rounded to 128.
    EXPECT_DOUBLE_EQ(mid.shadow->spread, 1.5);
    EXPECT_EQ(mid.shadow->color.alpha(), 128);

    // Against no decoration there is no blend, only a switch at the halfway point.
    EXPECT_FALSE(lerpDecoration(std::nullopt, b, 0.49));
    EXPECT_EQ(lerpDecoration(std::nullopt, b, 0.5), b);
    EXPECT_EQ(lerpDecoration(a, std::nullopt, 0.49), a);

    EXPECT_EQ(a, InkBox(a));
    EXPECT_NE(a, b);
    EXPECT_EQ(qHash(a), qHash(InkBox(a)));
}

namespace {
QImage paintBox(const InkBox& box, QSize size, QRectF r)
{
    QImage img(size, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    box.paint(p, r);
    return img;
}
} // namespace

TEST(InkBox, HardShadowSitsUnblurredAtDrop)
{
    InkBox box;
    box.color = QColor(Qt::white);
    box.borderColor = QColor(Qt::black);
    box.shadowColor = QColor(255, 0, 0);
    box.borderWidth = 2;
    box.drop = 4;
    // The box covers rows 10 to 39 and its shadow is the same shape 4 lower, so rows 40 to 43 show
    // shadow and row 44 is bare. Column 30 is the middle, where rounded corners play no part.
    const QImage img = paintBox(box, QSize(60, 60), QRectF(10, 10, 40, 30));
    EXPECT_EQ(img.pixelColor(30, 25), QColor(Qt::white)); // fill
    EXPECT_EQ(img.pixelColor(30, 10), QColor(Qt::black)); // ring at the top edge
    EXPECT_EQ(img.pixelColor(30, 42), QColor(255, 0, 0)); // shadow below the box
    EXPECT_EQ(img.pixelColor(30, 43), QColor(255, 0, 0)); // full strength to its edge: no blur
    EXPECT_EQ(img.pixelColor(30, 44), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(30, 8), QColor(Qt::white)); // nothing above

    box.drop = 0;
    EXPECT_EQ(paintBox(box, QSize(60, 60), QRectF(10, 10, 40, 30)).pixelColor(30, 42), QColor(Qt::white));

    // In Qt a pen of width 0 still draws a line one pixel wide, so a box without a border has to
    // skip the ring, not stroke it with width 0. The black border colour stays set to catch that.
    box.borderWidth = 0;
    box.drop = 4;
    const QImage noRing = paintBox(box, QSize(60, 60), QRectF(10, 10, 40, 30));
    EXPECT_EQ(noRing.pixelColor(30, 10), QColor(Qt::white)); // no ring, only fill
    EXPECT_EQ(noRing.pixelColor(30, 42), QColor(255, 0, 0));
}

TEST(InkBox, TranslucentFillStaysOutOfTheRingsOuterHalf)
{
    InkBox box;
    box.color = QColor(0, 0, 255, 128);
    box.borderColor = QColor(0, 0, 0, 128);
    box.borderWidth = 8;
    QImage img = paintBox(box, QSize(60, 60), QRectF(10, 10, 40, 40));
    // The ring's outer half (x 10..13) shows only the ring over white; the
    // inner half (x 14..17) shows ring over fill; the middle only fill.
    const QColor outer = img.pixelColor(11, 30);
    const QColor inner = img.pixelColor(16, 30);
    const QColor middle = img.pixelColor(30, 30);
    // Worked out over white: the ring alone gives grey near 127, the fill alone about (127, 127,
    // 255), and ring over fill about (63, 63, 127). So the inner blue beats its red by a margin
    // yet stays below the middle's blue.
    EXPECT_EQ(outer.blue(), outer.red()); // grey: no blue fill below
    EXPECT_GT(inner.blue(), inner.red() + 20);
    EXPECT_LT(inner.blue(), middle.blue());
    EXPECT_EQ(middle.red(), middle.green());
    EXPECT_GT(middle.blue(), 200);
}

// A box painted in part (a tall card scrolled, a clipped paint) draws the
// same soft shadow there as when painted whole.
TEST(Kit, ASoftShadowPaintedInPartIsTheSameThere)
{
    InkBox b;
    b.color = Qt::white;
    b.radius = 16;
    b.shadow = BoxShadow{QColor(30, 27, 46, 90), {0, 6}, 18, 0};
    const QRectF box(20, 20, 160, 1200);
    auto paint = [&](std::optional<QRect> clip) {
        QImage img(200, 1260, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        if (clip) p.setClipRect(*clip);
        b.paint(p, box);
        return img;
    };
    const QImage whole = paint(std::nullopt);
    const QRect part(0, 1150, 200, 110); // the bottom edge and its shadow
    const QImage clipped = paint(part);
    EXPECT_EQ(whole.copy(part), clipped.copy(part));
    // Guards the check above: had nothing been drawn in this part, two blank images would also be
    // equal.
    QImage blank(part.size(), QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    EXPECT_NE(whole.copy(part), blank);
}

namespace {

// The largest difference of one channel between two images of one size.
int maxDifference(const QImage& a, const QImage& b)
{
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return most;
}

QImage canvas(qreal scale)
{
    // scale must be a whole number: int() would cut 1.5 to 1 and leave too few pixels for the
    // ratio set below. Drawing uses logical units, 120 x 70 at either scale.
    QImage img(QSize(120, 70) * int(scale), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(scale);
    img.fill(QColor(0xF4, 0xF1, 0xFF));
    return img;
}

// A framed chip at r: an antialiased fill and stroke, as the pages keep.
void chip(QPainter& q, const QRectF& r)
{
    q.setRenderHint(QPainter::Antialiasing);
    q.setPen(QPen(QColor(0x1E, 0x1B, 0x2E), 1.5));
    q.setBrush(QColor(0xB4, 0xA4, 0xFF));
    // The pen reaches 0.75 to either side of its path, so pulling the path in by 1 keeps the
    // stroke inside r.
    q.drawRoundedRect(r.adjusted(1, 1, -1, -1), 9, 9);
}

} // namespace

// A kept picture draws what draw() draws (an antialiased edge may differ
// by one level, blended twice), and makes it again only when its key, its
// area or the scale changes; a fading painter is painted directly.
TEST(KeptPicture, DrawsWhatItKeepsAndRedrawsOnlyOnAChange)
{
    for (const qreal scale : {1.0, 2.0}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        const QRectF area(10.5, 8, 60, 30);
        int draws = 0;
        const auto draw = [&](const QRectF& r) {
            // r is captured by value because the returned function outlives this call; draws is
            // shared by reference so that the test sees the count.
            return [&draws, r](QPainter& q) {
                ++draws;
                chip(q, r);
            };
        };
        KeptPicture picture;
        QImage first = canvas(scale), again = canvas(scale), direct = canvas(scale);
        {
            QPainter p(&first);
            picture.paint(p, area, pictureKey(1), draw(area));
            QPainter q(&again);
            picture.paint(q, area, pictureKey(1), draw(area));
            QPainter d(&direct);
            chip(d, area);
        }
        EXPECT_EQ(draws, 1);
        EXPECT_TRUE(first == again);
        EXPECT_LE(maxDifference(again, direct), 1);

        QImage other = canvas(scale);
        QPainter p(&other);
        picture.paint(p, area, pictureKey(2), draw(area));
        EXPECT_EQ(draws, 2);
        const QRectF moved = area.translated(0.5, 3);
        picture.paint(p, moved, pictureKey(2), draw(moved));
        EXPECT_EQ(draws, 3);
        p.setOpacity(0.5);
        // With opacity below 1 the draw function runs on both calls, taking the count from 3 to 5;
        // the repeat is not served from the picture.
        picture.paint(p, moved, pictureKey(2), draw(moved));
        picture.paint(p, moved, pictureKey(2), draw(moved));
        EXPECT_EQ(draws, 5);
    }
}

// One shared picture serves every area of its size at the same place within
// a device pixel, and draws what draw() draws there.
TEST(KeptPicture, ASharedPictureServesEveryAreaAtTheSamePlaceWithinAPixel)
{
    int draws = 0;
    const auto paintAt = [&draws](QImage& img, const QRectF& r, const QByteArray& key) {
        QPainter p(&img);
        paintShared(p, r, key, [&draws, r](QPainter& q) {
            ++draws;
            chip(q, r);
        });
    };
    const QByteArray key = QByteArrayLiteral("kit test chip");
    QImage a = canvas(1), b = canvas(1), c = canvas(1);
    // Both areas start on whole pixels and have one size, so the picture made for the first serves
    // the second. The half-pixel move that follows changes how the edges fall on the grid and
    // needs a picture of its own.
    paintAt(a, QRectF(4, 4, 50, 24), key);
    paintAt(b, QRectF(30, 20, 50, 24), key);
    EXPECT_EQ(draws, 1);
    paintAt(c, QRectF(30.5, 20, 50, 24), key);
    EXPECT_EQ(draws, 2);
    paintAt(c, QRectF(30, 20, 50, 24), key + "other");
    EXPECT_EQ(draws, 3);

    QImage direct = canvas(1);
    {
        QPainter d(&direct);
        chip(d, QRectF(30, 20, 50, 24));
    }
    EXPECT_LE(maxDifference(b, direct), 1);
}

// A repaint confined to part of an opaque box (a child's update) paints
// there what the whole box paints, pixel for pixel, wherever the part lies:
// inside its flat middle, beside a corner, across a corner or the ring.
TEST(InkBox, ARepaintOfPartOfItPaintsWhatTheWholeBoxPaints)
{
    InkBox box;
    box.radius = 20;
    box.borderWidth = 2;
    box.drop = 4;
    const QRectF r(6, 5, 100, 56);
    // The box spans x 6 to 106 and y 5 to 61, with its shadow down to 65. The top left curve is
    // centred at (26, 25), so the middle part starts clear of it, while the 5 x 5 part at (13, 9)
    // straddles the arc: its near corner is about 20.6 from that centre and its far one about
    // 13.6.
    const struct {
        const char* name;
        QRegion part;
    } cases[] = {
        {"middle", QRegion(30, 25, 40, 12)},
        {"beside a corner", QRegion(9, 30, 20, 10)},
        {"two parts", QRegion(30, 25, 10, 10).united(QRegion(60, 9, 20, 8))},
        {"across a corner", QRegion(8, 7, 20, 20)},
        {"in a corner's curve", QRegion(13, 9, 5, 5)},
        {"over the ring", QRegion(40, 3, 20, 8)},
        {"under the box", QRegion(40, 55, 20, 12)},
    };
    for (const qreal scale : {1.0, 2.0}) {
        QImage whole = canvas(scale);
        {
            QPainter p(&whole);
            box.paint(p, r);
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " at scale " << scale);
            const QRegion device = QTransform::fromScale(scale, scale).map(c.part);
            QImage part = canvas(scale);
            // The clip is set before the painter begins and in device pixels, as Qt does when a
            // widget repaints in part. It limits the output without being a clip set on the
            // painter, unlike setClipRect() in the shadow test above.
            part.paintEngine()->setSystemClip(device);
            {
                QPainter p(&part);
                box.paint(p, r);
            }
            const QImage untouched = canvas(scale);
            int wrong = 0;
            for (int y = 0; y < part.height(); ++y)
                for (int x = 0; x < part.width(); ++x) {
                    const QRgb want = device.contains(QPoint(x, y)) ? whole.pixel(x, y) : untouched.pixel(x, y);
                    // Counting gives one failure with a total, where an EXPECT per pixel could
                    // print thousands.
                    wrong += part.pixel(x, y) != want;
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}
