#include "kit/page_widget.h"
#include "kit/ui_widget.h"

#include "base/clock.h"
#include "platform/platform.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QHBoxLayout>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

using namespace kirro;

namespace {

// A part of a fixed preferred size.
class Block : public QWidget {
public:
    explicit Block(QSize s) : s_(s) {}
    QSize sizeHint() const override { return s_; }

private:
    QSize s_;
};

// The widget alone on a transparent ground.
QImage shot(QWidget& w)
{
    w.resize(w.sizeHint());
    w.show();
    QApplication::processEvents();
    QImage img(w.size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

QColor at(const QImage& img, QPointF p) { return img.pixelColor(p.toPoint()); }

// A click where the pointer would land: on the child under p.
void clickAt(QWidget* w, QPointF p)
{
    QWidget* target = w->childAt(p.toPoint());
    if (!target) target = w;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(w, p.toPoint()));
}

} // namespace

TEST(PageHeader, ActionsMoveUnderTheRowsBelow520)
{
    struct Case {
        bool sticker;
        int width;
        bool beside;
    };
    // With a 100 wide sticker the width that counts starts right of it (+22).
    const Case cases[] = {{false, 519, false}, {false, 520, true}, {true, 641, false}, {true, 642, true}};
    for (const Case& c : cases) {
        auto* title = new Block({200, 40});
        auto* row = new Block({150, 20});
        auto* a1 = new Block({46, 50});
        auto* a2 = new Block({80, 50});
        auto* sticker = c.sticker ? new Block({100, 120}) : nullptr;
        PageHeader h(sticker, title, {row}, {a1, a2});
        h.resize(c.width, h.heightForWidth(c.width));
        h.show();
        EXPECT_EQ(h.actionsBesideTitle(c.width), c.beside) << c.width;
        const int x0 = c.sticker ? 122 : 0;
        const int colW = c.width - x0;
        if (c.beside) {
            // Title line is as tall as the actions (50); the title is centred in it.
            EXPECT_EQ(a2->geometry().right() + 1, c.width);
            EXPECT_EQ(a1->geometry().right() + 1 + 10, a2->x());
            EXPECT_EQ(title->width(), colW - 16 - 136);
            EXPECT_EQ(row->y() - a1->y(), 50 + 12);
        } else {
            EXPECT_EQ(a1->x(), x0);
            EXPECT_EQ(title->width(), colW);
            EXPECT_EQ(a1->y() - row->geometry().bottom() - 1, 14);
            EXPECT_EQ(row->y() - title->geometry().bottom() - 1, 12);
        }
        EXPECT_EQ(title->x(), x0);
        EXPECT_EQ(row->x(), x0);
        if (c.sticker) {
            EXPECT_EQ(sticker->x(), 0);
            // The taller of sticker and column decides; the other is centred.
            EXPECT_EQ(h.heightForWidth(c.width), c.beside ? 120 : 40 + 12 + 20 + 14 + 50);
        }
    }
}

TEST(PageHeader, ARowWithAnElidingLabelTakesTheColumnWidth)
{
    // A row of a fixed part and an eliding label: the label's hint is left
    // out of the row's own, so a row only as wide as its hint hides it.
    auto* row = new QWidget;
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(new Block({60, 18}), 0);
    auto* label = new TextLabel(QStringLiteral("week 7 of 52"), t(14, 700));
    label->setFit(Fit::elide);
    lay->addWidget(label, 1);
    auto* fixed = new Block({150, 20}); // a row of a plain part keeps its hint
    PageHeader h(nullptr, new Block({200, 40}), {row, fixed}, {new Block({46, 50})});
    h.resize(700, h.heightForWidth(700));
    h.show();
    QApplication::processEvents();
    EXPECT_EQ(row->width(), 700);
    EXPECT_GE(label->width(), label->sizeHint().width());
    EXPECT_EQ(fixed->width(), 150);
}

TEST(PageHeader, TitleAloneHasNoGapsAndPartsCanBeReplaced)
{
    auto* title = new Block({200, 40});
    PageHeader h(nullptr, title);
    EXPECT_EQ(h.heightForWidth(300), 40);
    EXPECT_EQ(h.heightForWidth(900), 40);

    auto* rows = new Block({100, 10});
    QPointer<QWidget> old = title;
    auto* title2 = new Block({200, 30});
    h.setParts(nullptr, title2, {rows}, {});
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(old); // a part that left the header is gone
    EXPECT_EQ(h.heightForWidth(300), 30 + 12 + 10);
    h.setParts(nullptr, title2, {rows}, {});
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(title2->parent(), &h); // kept parts keep their identity
}

TEST(Pager, TooltipsNameTheStepAndTapsReachTheirCallbacks)
{
    QStringList calls;
    Pager pager("week", [&] { calls << "prev"; }, [&] { calls << "today"; }, [&] { calls << "next"; });
    const std::tuple<const char*, const char*, const char*> units[] = {
        {"week", "Previous week (Ctrl+[)", "Next week (Ctrl+])"},
        {"twelveWeeks", "Previous 12 weeks (Ctrl+[)", "Next 12 weeks (Ctrl+])"},
        {"fortnight", "Previous fortnight (Ctrl+[)", "Next fortnight (Ctrl+])"},
    };
    for (auto [unit, prev, next] : units) {
        pager.setUnit(unit);
        EXPECT_EQ(pager.previous()->toolTip(), tooltipText(prev)) << unit;
        EXPECT_EQ(pager.next()->toolTip(), tooltipText(next)) << unit;
    }
    EXPECT_EQ(pager.today()->toolTip(), tooltipText("Ctrl+T"));

    pager.resize(pager.sizeHint());
    pager.show();
    QApplication::processEvents();
    // Arrow buttons are 46 x 46 faces (42 + ring); every face is 46 high.
    EXPECT_EQ(pager.previous()->width(), 46);
    EXPECT_EQ(pager.previous()->boxRect().height(), 46);
    EXPECT_EQ(pager.today()->boxRect().height(), 46);
    EXPECT_EQ(pager.today()->x() - pager.previous()->geometry().right() - 1, 8);
    for (Press* p : {pager.next(), pager.previous(), pager.today()})
        QTest::mouseClick(p, Qt::LeftButton, {}, p->boxRect().center().toPoint());
    EXPECT_EQ(calls, (QStringList{"next", "prev", "today"}));
}

TEST(PageBack, IsA44By40ButtonNamedByItsLabel)
{
    int taps = 0;
    PageBack back("Back to the year", [&] { ++taps; });
    EXPECT_EQ(back.accessibleName(), "Back to the year");
    back.resize(back.sizeHint());
    back.show();
    EXPECT_EQ(back.width(), 44);
    EXPECT_EQ(back.boxRect().height(), 40);
    QTest::mouseClick(&back, Qt::LeftButton, {}, back.boxRect().center().toPoint());
    EXPECT_EQ(taps, 1);
}

TEST(Ticks, CurrentIsTallOrangeEarlierDarkLaterLight)
{
    const QColor ink = argb(palette::ink), line = argb(palette::line), orange = argb(palette::orange);
    struct Case {
        int count, current;
        QList<QColor> looks; // colour at the middle of each small tick, or orange for the current
    };
    const Case cases[] = {
        {5, 3, {ink, ink, orange, line, line}},
        {3, 0, {line, line, line}},
        {3, 9, {ink, ink, ink}},
    };
    for (const Case& c : cases) {
        Ticks ticks(c.count, c.current);
        const QImage img = shot(ticks);
        ASSERT_EQ(img.height(), 18);
        int x = 0;
        for (int i = 1; i <= c.count; ++i) {
            const bool current = i == c.current;
            if (current) {
                EXPECT_EQ(img.pixelColor(x + 3, 9), orange);
                const QColor top = img.pixelColor(x + 3, 0); // the border inside the top edge
                EXPECT_LT(qGray(top.rgb()), 60); // ink, not orange
                EXPECT_GT(top.alpha(), 200);
            } else {
                EXPECT_EQ(img.pixelColor(x + 1, 13), c.looks[i - 1]) << c.current << " tick " << i;
                EXPECT_EQ(img.pixelColor(x + 1, 5).alpha(), 0); // small ticks stand on the bottom
            }
            x += (current ? 6 : 3) + 2;
        }
        EXPECT_EQ(img.width(), x); // a 2 px gap follows the last tick too
    }
}

TEST(DiffPill, SignAndColours)
{
    QStringList seen;
    auto format = [&](const QString& s) {
        seen << s;
        return s + " kcal";
    };
    DiffPill zero(0, format);
    EXPECT_EQ(zero.text(), "+0 kcal");
    DiffPill minus(-3, format);
    EXPECT_EQ(minus.text(), "-3 kcal");
    EXPECT_TRUE(seen.contains("+0") && seen.contains("-3"));

    const QImage z = shot(zero), m = shot(minus);
    EXPECT_EQ(at(z, {z.width() / 2.0, 1}), argb(palette::mint));
    EXPECT_EQ(at(m, {m.width() / 2.0, 1}), argb(palette::peach));
    EXPECT_EQ(at(m, {0, 0}).alpha(), 0); // the pill's rounded end
}

TEST(StatPill, CaptionColourFollowsTheFill)
{
    struct Case {
        StatPillLook look;
        QColor caption;
    };
    const QColor custom(10, 20, 30);
    const Case cases[] = {
        {{Qt::white, argb(palette::ink), false, {}}, argb(palette::muted)},
        {{argb(palette::yellow), argb(palette::ink), false, {}}, argb(palette::ink)},
        {{argb(palette::yellow), argb(palette::ink), true, custom}, custom},
    };
    for (const Case& c : cases) {
        StatPill pill("1,234", "kcal eaten", c.look);
        EXPECT_EQ(pill.captionLabel()->style().color, c.caption);
        EXPECT_EQ(pill.style().radius, c.look.compact ? 12 : 16);
        EXPECT_EQ(pill.valueLabel()->style().size, c.look.compact ? 20 : 24);
    }
    // Changing the look in place keeps the labels.
    StatPill pill("1", "a", {});
    TextLabel* value = pill.valueLabel();
    pill.set("2", "b", {argb(palette::mint), argb(palette::forest), true, {}});
    EXPECT_EQ(pill.valueLabel(), value);
    EXPECT_EQ(value->text(), "2");
    EXPECT_EQ(value->style().color, argb(palette::forest));
    EXPECT_EQ(pill.style().padding, QMarginsF(10, 6, 8, 7));
}

TEST(DateSticker, BandShowsTodayInItsColour)
{
    FakeClock clock;
    clock.setLocal(QDateTime(QDate(2025, 3, 5), QTime(10, 0)));
    struct Case {
        QDate date;
        QColor todayColor;
        QColor band, text;
    };
    const QColor white(Qt::white), ink = argb(palette::ink), yellow = argb(palette::yellow), violet = argb(palette::violet);
    const Case cases[] = {
        {QDate(2025, 3, 5), yellow, yellow, ink},
        {QDate(2025, 3, 5), violet, violet, white},
        {QDate(2025, 3, 4), violet, white, ink},
        {QDate(2024, 3, 5), yellow, white, ink},
    };
    for (const Case& c : cases) {
        DateSticker d(c.date, 0, c.todayColor);
        EXPECT_EQ(d.bandColor(), c.band) << c.date.toString().toStdString();
        EXPECT_EQ(d.bandTextColor(), c.text);
        // The band reaches the ring: 3 px in from the box's left edge is band.
        const QImage img = shot(d);
        EXPECT_EQ(at(img, d.boxRect().topLeft() + QPointF(3, 26)), c.band);
        EXPECT_EQ(at(img, d.boxRect().topLeft() + QPointF(44, 0.5)), ink); // ring over the band
    }
}

TEST(DateSticker, TiltTurnsThePaintingNotTheLayout)
{
    FakeClock clock;
    DateSticker upright(QDate(2025, 3, 4), 0, argb(palette::yellow));
    DateSticker tilted(QDate(2025, 3, 4), -3, argb(palette::yellow));
    shot(upright);
    const QImage img = shot(tilted);
    EXPECT_EQ(upright.boxRect().size(), tilted.boxRect().size());
    const QRectF box = tilted.boxRect();
    // Turned anticlockwise: the top-left corner's ring has moved down, the top-right corner's up.
    const QColor ink = argb(palette::ink);
    int leftTop = -1, rightTop = -1;
    for (int y = 0; y < img.height() && (leftTop < 0 || rightTop < 0); ++y) {
        if (leftTop < 0 && at(img, {box.left() + 20, double(y)}) == ink) leftTop = y;
        if (rightTop < 0 && at(img, {box.right() - 20, double(y)}) == ink) rightTop = y;
    }
    EXPECT_GT(leftTop, rightTop);
}

TEST(Seg, ThumbSitsUnderTheSelectedSegment)
{
    QStringList changes;
    Seg<QString> seg({"a", "bbbbbbbb", "c"}, "c", [](const QString& v) { return v; },
                     [&](const QString& v) { changes << v; },
                     [](const QString&) { return SegColors{argb(palette::green), argb(palette::ink)}; });
    const QImage img = shot(seg);
    // The widest label decides every segment's width.
    EXPECT_DOUBLE_EQ(seg.segmentRect(0).width(), seg.segmentRect(2).width());
    EXPECT_NEAR(seg.segmentRect(1).left() - seg.segmentRect(0).right(), 4, 1e-9);
    EXPECT_EQ(seg.thumbRect(), seg.segmentRect(2));
    EXPECT_EQ(at(img, seg.segmentRect(2).topLeft() + QPointF(6, 6)), argb(palette::green));
    EXPECT_EQ(at(img, seg.segmentRect(0).topLeft() + QPointF(6, 6)), QColor(Qt::white));

    // A tap reports, also on the selected segment; the control waits for its owner.
    clickAt(&seg, seg.segmentRect(0).topLeft() + QPointF(3, 3));
    clickAt(&seg, seg.segmentRect(2).center());
    EXPECT_EQ(changes, (QStringList{"a", "c"}));
    EXPECT_EQ(seg.selected(), 2);
    seg.setSelected("a");
    EXPECT_EQ(seg.thumbRect(), seg.segmentRect(0)); // reduced motion: there at once
}

TEST(Seg, SingleValueThumbSpansTheControl)
{
    Seg<int> seg({7}, 7, [](const int&) { return QString("only"); }, {},
                 [](const int&) { return SegColors{argb(palette::ink), Qt::white}; });
    shot(seg);
    EXPECT_EQ(seg.thumbRect(), seg.segmentRect(0));
    EXPECT_EQ(seg.thumbRect().width(), seg.content()->width());
}

TEST(LayerSwitch, LabelsAndThumbColours)
{
    Layer picked = Layer::todos;
    LayerSwitch sw(Layer::food, [&](const Layer& l) { picked = l; });
    QImage img = shot(sw);
    EXPECT_EQ(at(img, sw.segmentRect(2).topLeft() + QPointF(6, 6)), argb(palette::green));
    clickAt(&sw, sw.segmentRect(1).center());
    EXPECT_EQ(picked, Layer::training);
    sw.setLayer(Layer::todos);
    img = shot(sw);
    EXPECT_EQ(img.pixelColor((sw.segmentRect(0).topLeft() + QPointF(6, 6)).toPoint()), argb(palette::ink));
    EXPECT_EQ(LayerSwitch::colorsOf(Layer::training).fill, argb(palette::orange));
    EXPECT_EQ(LayerSwitch::colorsOf(Layer::todos).text, QColor(Qt::white));
}

TEST(Seg, ThumbRollsOver800Milliseconds)
{
    setReducedMotion(false);
    {
        FakeClock clock;
        Seg<int> seg({0, 1, 2}, 0, [](const int& v) { return QString::number(v); }, {},
                     [](const int&) { return SegColors{argb(palette::ink), Qt::white}; });
        shot(seg);
        const qreal from = seg.segmentRect(0).left(), to = seg.segmentRect(2).left();
        seg.setSelected(2);
        EXPECT_EQ(seg.thumbRect().left(), from); // starts where it was shown
        clock.advance(160);                      // t = 0.2
        EXPECT_NEAR((seg.thumbRect().left() - from) / (to - from), roll(0.2, 0.8, 0.1), 0.02);
        clock.advance(240); // t = 0.5: just past the target
        EXPECT_GT(seg.thumbRect().left(), to);
        clock.advance(500);
        EXPECT_EQ(seg.thumbRect().left(), to);
    }
    setReducedMotion(true);
}

namespace {
// The rows of img that hold any ink (alpha above zero): first and last.
std::pair<int, int> inkRows(const QImage& img)
{
    int first = -1, last = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > 0) {
                if (first < 0) first = y;
                last = y;
                break;
            }
    return {first, last};
}
} // namespace

// A title set at line height 1 keeps its descenders and accents: the label
// shows every row of ink the same text has when painted with no edge near.
TEST(TextLabel, ATightTitleKeepsRoomForItsGlyphs)
{
    // The title's own face, as the app draws it: without it the glyphs come
    // from whatever face the system falls back to. Added for this test only,
    // since the other tests measure with the system's face.
    struct KitFaces {
        QList<int> ids;
        KitFaces()
        {
            const QDir dir(assetPath(QStringLiteral("fonts")));
            for (const QString& f : dir.entryList({QStringLiteral("*.ttf")}, QDir::Files))
                if (const int id = QFontDatabase::addApplicationFont(dir.filePath(f)); id >= 0) ids << id;
        }
        ~KitFaces()
        {
            for (int id : ids) QFontDatabase::removeApplicationFont(id);
        }
    } faces;
    ASSERT_FALSE(faces.ids.isEmpty());
    const QString text = QStringLiteral("Éinstellungen Push-Tag gjpqy");
    TextLabel label(text, h1Style());
    const QImage img = shot(label);
    const QFontMetricsF fm(h1Style().font());
    EXPECT_GE(label.height(), int(fm.ascent() + fm.descent()));

    QImage free(img.width(), img.height() * 3, QImage::Format_ARGB32);
    free.fill(Qt::transparent);
    {
        QPainter p(&free);
        p.setFont(h1Style().font());
        p.setPen(Qt::black);
        p.drawText(QPointF(0, img.height() * 1.5), text);
    }
    const auto [top, bottom] = inkRows(img);
    const auto [freeTop, freeBottom] = inkRows(free);
    ASSERT_GE(top, 0);
    EXPECT_GT(top, 0) << "ink touches the top edge";
    EXPECT_LT(bottom, img.height() - 1) << "ink touches the bottom edge";
    EXPECT_NEAR(bottom - top, freeBottom - freeTop, 1);
}

// A fallback family the machine lacks never reaches the font: named, even
// missing, it makes Qt sort every installed font before the first text.
TEST(TextStyle, OnlyInstalledFallbacksReachTheFont)
{
    ASSERT_TRUE(loadKitFonts());
    QString here;
    for (const QString& f : QFontDatabase::families())
        if (!f.contains(QLatin1Char('[')) && f != QLatin1String(kFontFamily)) here = f;
    ASSERT_FALSE(here.isEmpty());
    const struct {
        QStringList fallbacks;
        QStringList families;
    } cases[] = {
        {{"No Such Family", here, "Nor This One"}, {kFontFamily, here}},
        {{here.toUpper()}, {kFontFamily, here.toUpper()}},
        {{"No Such Family"}, {kFontFamily}},
        {{}, {kFontFamily}},
    };
    for (const auto& c : cases) {
        TextStyle s = t(15, 600);
        s.families = c.fallbacks;
        EXPECT_EQ(s.font().families(), c.families) << c.fallbacks.join(", ").toStdString();
    }
}

namespace {

// What `draw` paints with text antialiasing on a white image of the box's size.
QImage whiteImage(const QRectF& box, const std::function<void(QPainter&)>& draw)
{
    QImage img(box.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing);
    draw(p);
    return img;
}

} // namespace

// paintText keeps the texts it shapes and draws their glyphs from then on:
// what it paints, first and again, is what the painter's own drawText
// paints, for each font apart (a text kept for one font is not drawn in
// another), and a text with a line break still goes the painter's way.
TEST(PaintText, KeptShapesPaintWhatThePainterPaints)
{
    ASSERT_TRUE(loadKitFonts());
    const QRectF box(0, 0, 260, 44);
    const auto image = [&box](const std::function<void(QPainter&)>& draw) { return whiteImage(box, draw); };
    const struct {
        const char* text;
        TextStyle style;
    } cases[] = {
        {"12 of 30", t(13, 800, Qt::black)},
        {"12 of 30", t(20, 600, Qt::darkBlue)},
        {"W49 \u00B7 best week \u00B7 24 done", t(12, 400, Qt::black)},
        {"Ctrl+Shift+\u2191\u2193 move", t(15, 700, Qt::black)},
        {"two\nlines", t(13, 600, Qt::black)},
    };
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            const QString text = QString::fromUtf8(c.text);
            SCOPED_TRACE(testing::Message() << "round " << round << ": " << c.text << " at " << c.style.size);
            const QImage painted = image([&](QPainter& p) {
                paintText(p, box, text, c.style, Qt::AlignLeft | Qt::AlignTop, Fit::clip);
            });
            const QImage direct = image([&](QPainter& p) {
                p.setPen(c.style.color);
                p.setFont(c.style.font());
                p.drawText(QPointF(0, c.style.baseline(0)), text);
            });
            EXPECT_TRUE(painted == direct);
        }
    }
}

// Wrapped lines are drawn from kept shapes too: each line paints what the
// painter's own drawText paints at its place, left or centred, first and
// again.
TEST(PaintText, WrappedLinesPaintWhatThePainterPaints)
{
    ASSERT_TRUE(loadKitFonts());
    const QRectF box(0, 0, 150, 60);
    const auto image = [&box](const std::function<void(QPainter&)>& draw) { return whiteImage(box, draw); };
    const TextStyle s = t(13, 600, Qt::black);
    const QString text = QStringLiteral("74g to go \u00B7 goal 100g \u00B7 1 without macros");
    const QStringList lines = wrapText(text, s, box.width(), 2);
    ASSERT_EQ(lines.size(), 2);
    const QFontMetricsF fm(s.font());
    for (const bool centred : {false, true}) {
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(testing::Message() << (centred ? "centred" : "left") << ", round " << round);
            const Qt::Alignment align = (centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop;
            const QImage painted = image([&](QPainter& p) { paintText(p, box, text, s, align, Fit::wrap, 2); });
            const QImage direct = image([&](QPainter& p) {
                p.setPen(s.color);
                p.setFont(s.font());
                for (int i = 0; i < lines.size(); ++i) {
                    const qreal x = centred ? (box.width() - fm.horizontalAdvance(lines.at(i))) / 2 : 0;
                    p.drawText(QPointF(x, s.baseline(i * s.lineHeight())), lines.at(i));
                }
            });
            EXPECT_TRUE(painted == direct);
        }
    }
}

// A caption made of parts breaks between them, the dot dropped at the
// break; a part wider than the line still wraps at its words; the last
// allowed line is cut with an ellipsis.
TEST(TextLabel, CaptionsBreakBetweenTheirParts)
{
    const TextStyle s = t(14);
    const QFontMetricsF fm(s.font());
    const QString streak = QStringLiteral("Trainingsserie \u00B7 Rekord\u00A03");
    const qreal narrow = fm.horizontalAdvance(QStringLiteral("Trainingsserie")) + 4;
    EXPECT_EQ(wrapText(streak, s, fm.horizontalAdvance(streak) + 1), QStringList{streak});
    EXPECT_EQ(wrapText(streak, s, narrow), (QStringList{QStringLiteral("Trainingsserie"), QStringLiteral("Rekord\u00A03")}));

    const QString three = QStringLiteral("noch 96g \u00B7 Ziel 140g \u00B7 1 ohne Makros");
    const qreal two = fm.horizontalAdvance(QStringLiteral("noch 96g \u00B7 Ziel 140g")) + 1;
    EXPECT_EQ(wrapText(three, s, two),
              (QStringList{QStringLiteral("noch 96g \u00B7 Ziel 140g"), QStringLiteral("1 ohne Makros")}));

    const QString longPart = QStringLiteral("série d’entraînement très longue \u00B7 record 3");
    const QStringList lines = wrapText(longPart, s, fm.horizontalAdvance(QStringLiteral("série d’entraînement")) + 2);
    EXPECT_EQ(lines.first(), QStringLiteral("série d’entraînement"));
    EXPECT_EQ(lines.last(), QStringLiteral("record 3"));

    const QStringList cut = wrapText(three, s, fm.horizontalAdvance(QStringLiteral("Ziel 140g")) + 2, 2);
    ASSERT_EQ(cut.size(), 2);
    EXPECT_EQ(cut.first(), QStringLiteral("noch 96g"));
    EXPECT_TRUE(cut.last().endsWith(QChar(0x2026))) << cut.last().toStdString();
}

// Japanese wraps between its phrases, never inside a word, and a phrase
// longer than the line still breaks; text without kana wraps as before.
TEST(TextLabel, JapaneseWrapsBetweenPhrases)
{
    const TextStyle s = t(38, 800);
    const QFontMetricsF fm(s.font());
    const QString title = QStringLiteral("Kirroにサインイン");
    // Room for all but the last kana: the whole word goes to the next line.
    const qreal allButOne = fm.horizontalAdvance(QStringLiteral("Kirroにサインイ")) + 2;
    EXPECT_EQ(wrapText(title, s, allButOne), (QStringList{QStringLiteral("Kirroに"), QStringLiteral("サインイン")}));
    EXPECT_EQ(wrapText(title, s, fm.horizontalAdvance(title) + 1), QStringList{title});
    // The lines hold the text itself, nothing added.
    const QString hint = QStringLiteral("すべての端末でジャーナルを。あなたの写真から描くアバターも。");
    const QStringList lines = wrapText(hint, t(14), QFontMetricsF(t(14).font()).horizontalAdvance(hint) / 2);
    EXPECT_EQ(lines.join(QString()), hint);
    for (const QString& l : lines) EXPECT_FALSE(l.endsWith(QStringLiteral("ア")) || l.startsWith(QStringLiteral("バ"))) << l.toStdString();
    // One phrase wider than the line breaks where it must.
    const QString word = QStringLiteral("サインイン");
    const QStringList forced = wrapText(word, s, fm.horizontalAdvance(QStringLiteral("サイン")) + 2);
    EXPECT_EQ(forced.join(QString()), word);
    EXPECT_GT(forced.size(), 1);
}
