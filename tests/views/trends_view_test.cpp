// The trends page on a fixture journal: texts, geometry, taps and tooltips,
// refresh in place, the compact layout.
#include "views/trends_view.h"

#include "base/clock.h"
#include "kit/motion.h"
#include "kit/page_widget.h"
#include "kit/ui_widget.h"
#include "store/i18n.h"
#include "store/nav.h"
#include "store/settings.h"
#include "store/store.h"
#include "views/trends_done_card_view.h"
#include "views/trends_parts_view.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

namespace kirro {
namespace {

// Wednesday 6 March 2024; its week (W10) is the last of the twelve.
const QDate kToday(2024, 3, 6);
const QDate kMonday(2024, 3, 4);

Item item(const char* text, bool done = false)
{
    return Item(QString::fromUtf8(text), Item::Opts{.depth = 0, .done = done});
}

std::string s(const QString& q) { return q.toStdString(); }

// The widget as it paints itself on white.
QImage paint(QWidget& w)
{
    QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    w.render(&img);
    return img;
}

class TrendsViewTest : public ::testing::Test {
protected:
    FakeClock clock{QDateTime(kToday, QTime(12, 0)).toMSecsSinceEpoch()};
    QTemporaryDir dir;
    Store store{QString()};
    Nav nav{kToday, Layer::todos, Screen::trends};
    Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    QWidget window;
    TrendsView* view = nullptr;

    void SetUp() override
    {
        useLanguage(englishLanguage());
        settings.kcalGoal = 2000;
        settings.proteinGoal = 100;
        // This week: 3 of 4 done, trained Monday, rest Tuesday, food twice.
        Day& mon = store.day(kMonday);
        mon.items = {item("Gym", true), item("Read", true), item("Pay rent")};
        mon.training = QStringLiteral("Run 30m");
        mon.food = QStringLiteral("lunch 2100kcal P120 C10 F10");
        Day& tue = store.day(kMonday.addDays(1));
        tue.items = {item(" gym", true)};
        tue.training = QStringLiteral("Rest");
        tue.food = QStringLiteral("Breakfast\ntea"); // a meal without figures
        // Three weeks back: 6 of 6 done, the best week; food without figures.
        Day& old = store.day(kMonday.addDays(-21));
        old.items = {item("GYM", true), item("a", true), item("b", true), item("c", true), item("d", true),
                     item("e", true)};
        old.training = QStringLiteral("45m");
        store.day(kMonday.addDays(-20)).food = QStringLiteral("Lunch\nsoup");
        view = new TrendsView(&store, &nav, &settings, &window);
        window.resize(1100, 2400);
        view->resize(1000, 2400);
        window.show();
        settle();
    }
    void settle()
    {
        QApplication::processEvents();
        QApplication::processEvents();
    }
    // The narrow layout follows the window's width, as every page's does.
    void widthTo(int w)
    {
        window.resize(w, 2400);
        view->resize(w, 2400);
        settle();
    }
    static QStringList tileTexts(const QList<TrendTile*>& tiles)
    {
        QStringList out;
        for (TrendTile* t : tiles)
            if (!t->isHidden()) out << t->value() + QLatin1Char('|') + t->caption();
        return out;
    }
};

TEST_F(TrendsViewTest, DoneCardTilesChartAndTaps)
{
    DoneCard* card = view->done();
    EXPECT_FALSE(card->empty()->isVisible());
    EXPECT_EQ(tileTexts(card->tiles()), (QStringList{"9|to-dos done", "90%|of 10 planned", "W7|best week · 6 done"}));
    EXPECT_EQ(s(card->caption()->text()), "dashed line = 4.5 done a week on average");

    // Scale 6: the best week fills 150 px, this week's outline 100 px, its bar 75.
    DoneChart* chart = card->chart();
    EXPECT_DOUBLE_EQ(chart->barRect(8).height(), 150);
    EXPECT_DOUBLE_EQ(chart->plannedRect(11).height(), 100);
    EXPECT_DOUBLE_EQ(chart->barRect(11).height(), 75);
    EXPECT_DOUBLE_EQ(chart->barRect(11).bottom(), chart->height());
    EXPECT_TRUE(chart->barRect(5).isNull());
    // The average line's box is centred on 4.5 of 6 at 150 px.
    EXPECT_DOUBLE_EQ(chart->averageLine().bottom(), chart->height() - (4.5 / 6 * 150 - 1));
    EXPECT_EQ(chart->averageLine().height(), 2);

    EXPECT_EQ(s(card->rates()->cells()[11].text), "75%");
    EXPECT_EQ(s(card->rates()->cells()[8].text), "100%");
    EXPECT_EQ(card->rates()->cells()[8].color, argb(palette::deepViolet));
    EXPECT_EQ(card->rates()->cells()[11].color, argb(palette::muted));
    EXPECT_TRUE(card->rates()->cells()[5].text.isEmpty());
    EXPECT_EQ(s(card->labels()->cells()[11].text), "W10");
    EXPECT_EQ(s(chart->hits()[11]->tip()), "Mar 4 – 10: 3 of 4 done");

    struct Tap {
        Tappable* target;
        QDate date;
    };
    for (const Tap& tap : {Tap{chart->hits()[3], kMonday.addDays(-56)}, Tap{card->labels()->hits()[11], kMonday},
                           Tap{card->tiles()[2], kMonday.addDays(-21)}}) {
        nav.go(Screen::trends, kToday);
        settle();
        QTest::mouseClick(tap.target, Qt::LeftButton);
        EXPECT_EQ(nav.screen(), Screen::week);
        EXPECT_EQ(nav.date(), tap.date);
    }
}

// The chart keeps its dashed outlines between paints: given new weeks it
// paints what a chart made for them paints, whether only a done count moved
// (the kept outlines) or a week's total (new ones), and after a resize.
TEST(DoneChart, PaintsNewWeeksAsAChartMadeForThem)
{
    const bool motionWas = reducedMotion();
    setReducedMotion(true);
    const auto weeksWith = [](int total, int done) {
        QList<TrendWeek> weeks;
        for (int i = 0; i < 12; ++i) {
            TrendWeek w(kMonday.addDays(7 * (i - 11)));
            w.total = i % 5;
            w.done = std::min(w.total, i % 3);
            weeks << w;
        }
        weeks[3].total = total;
        weeks[3].done = done;
        return weeks;
    };
    DoneChart kept;
    kept.resize(600, int(kDoneChartHeight));
    kept.set(weeksWith(4, 1), nullptr, false);
    paint(kept);
    const struct {
        int total, done, width;
    } cases[] = {{4, 3, 600}, {5, 3, 600}, {0, 0, 600}, {5, 3, 480}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << " planned, " << c.done << " done, " << c.width << " px");
        kept.resize(c.width, kept.height());
        kept.set(weeksWith(c.total, c.done), nullptr, false);
        DoneChart fresh;
        fresh.resize(kept.size());
        fresh.set(weeksWith(c.total, c.done), nullptr, false);
        EXPECT_TRUE(paint(kept) == paint(fresh));
    }
    setReducedMotion(motionWas);
}

// A row of week labels drawn from its kept picture paints what a new row
// paints, after each change of its texts, colours, style or width.
TEST(WeekTexts, AKeptRowPaintsWhatANewRowPaints)
{
    const auto cells = [](const QString& last, QColor color) {
        QList<WeekTexts::Cell> out;
        for (int i = 0; i < 11; ++i) out << WeekTexts::Cell{QStringLiteral("W%1").arg(40 + i), argb(palette::muted)};
        out << WeekTexts::Cell{last, color};
        return out;
    };
    WeekTexts kept;
    kept.resize(600, 20);
    kept.set(cells("W51", argb(palette::muted)), 8, 0, 0, t(12, 700));
    paint(kept);
    const struct {
        const char* name;
        QString last;
        QColor color;
        TextStyle style;
        int width;
    } cases[] = {
        {"a text", "W52", argb(palette::muted), t(12, 700), 600},
        {"a colour", "W52", argb(palette::ink), t(12, 700), 600},
        {"the style", "W52", argb(palette::ink), t(13, 800), 600},
        {"the width", "W52", argb(palette::ink), t(13, 800), 420},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kept.resize(c.width, kept.height());
        kept.set(cells(c.last, c.color), 8, 0, 0, c.style);
        WeekTexts fresh;
        fresh.resize(kept.size());
        fresh.set(cells(c.last, c.color), 8, 0, 0, c.style);
        EXPECT_TRUE(paint(kept) == paint(fresh));
    }
}

// A bar drawn from its picture looks as the bar painted directly does, at
// any place within a pixel, on a 1x and a 2x screen, over a background that
// shows through its antialiased edge; a painter off whole device pixels
// paints it directly.
TEST(BarPicture, DrawsWhatTheBarPaintedDirectlyDraws)
{
    using namespace trendkit;
    const struct {
        qreal x, y, dpr, shift;
    } cases[] = {{10, 12, 1, 0}, {10.3, 12.75, 1, 0}, {9.5, 20.25, 2, 0}, {11.6, 7.1, 2, 0}, {10.3, 12.75, 1, 0.4}};
    const QColor fill(0x8B, 0x6D, 0xFF);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " at " << c.dpr << "x, shifted " << c.shift);
        const auto canvas = [&] {
            QImage img(QSize(80, 140) * c.dpr, QImage::Format_ARGB32_Premultiplied);
            img.setDevicePixelRatio(c.dpr);
            QPainter p(&img);
            p.fillRect(QRectF(0, 0, 40, 140), QColor(0xFF, 0xF4, 0xC2));
            p.fillRect(QRectF(40, 0, 40, 140), Qt::white);
            return img;
        };
        const QRectF box(c.x, c.y, 41.5, 97.3);
        QImage direct = canvas();
        QImage kept = canvas();
        // The first paint makes the picture, the second draws it.
        BarPicture picture;
        QImage first = canvas();
        for (QImage* img : {&first, &kept}) {
            QPainter p(img);
            p.setRenderHint(QPainter::Antialiasing);
            p.translate(c.shift, 0);
            picture.paint(p, box, 10, 6, fill);
        }
        {
            QPainter p(&direct);
            p.setRenderHint(QPainter::Antialiasing);
            p.translate(c.shift, 0);
            fillBar(p, roundedBar(box, 10, 6), fill);
        }
        int worst = 0;
        for (int y = 0; y < direct.height(); ++y)
            for (int x = 0; x < direct.width(); ++x) {
                const QRgb a = direct.pixel(x, y), b = kept.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            }
        // An edge pixel blended in two steps may round one level apart.
        EXPECT_LE(worst, 1);
    }
}

TEST_F(TrendsViewTest, TrainingCellsTellTheirStateAndOpenTheTrainingPage)
{
    TrainingCard* card = view->training();
    EXPECT_EQ(tileTexts(card->tiles()),
              (QStringList{"2|days trained", "0.2|days a week", "Mon|most often · 2 of 12", "1.3|hours trained"}));
    TrainingGrid* grid = card->grid();
    EXPECT_EQ(s(grid->cell(11, 0)->tip()), "Mon, Mar 4: trained");
    EXPECT_EQ(s(grid->cell(11, 1)->tip()), "Tue, Mar 5: rest");
    EXPECT_EQ(s(grid->cell(11, 2)->tip()), "Wed, Mar 6: nothing logged");
    EXPECT_EQ(s(grid->cell(11, 3)->tip()), "Thu, Mar 7: to come");
    EXPECT_EQ(s(card->counts()->cells()[11].text), "1");
    EXPECT_EQ(s(card->counts()->cells()[0].text), "·");

    // A future cell does not react.
    EXPECT_FALSE(grid->cell(11, 3)->reacts());
    QTest::mouseClick(grid->cell(11, 3), Qt::LeftButton);
    EXPECT_EQ(nav.screen(), Screen::trends);
    // Today's empty cell opens the training page for today.
    QTest::mouseClick(grid->cell(11, 2), Qt::LeftButton);
    EXPECT_EQ(nav.screen(), Screen::training);
    EXPECT_EQ(nav.date(), kToday);
}

TEST_F(TrendsViewTest, FoodCardFiguresTipsAndTaps)
{
    FoodCard* card = view->food();
    EXPECT_EQ(tileTexts(card->tiles()), (QStringList{"2,100|kcal a day", "1 of 1|weeks within 10% of goal",
                                                     "120g|protein a day", "1|week at protein goal"}));
    EXPECT_EQ(s(card->proteinHeading()->text()), "PROTEIN A DAY · RING FILLS TO 100G");
    EXPECT_EQ(s(card->offsets()->cells()[11].text), "+100");
    EXPECT_TRUE(card->offsets()->cells()[8].text.isEmpty());
    CalorieChart* chart = card->chart();
    // 100 over with a span of 300: 23.3 px standing on the middle line.
    EXPECT_NEAR(chart->barRect(11).height(), 100.0 / 300 * 70, 1e-9);
    EXPECT_DOUBLE_EQ(chart->barRect(11).bottom(), 76);
    EXPECT_EQ(s(chart->hits()[11]->tip()), "Mar 4 – 10: 2,100 kcal a day over 1 day · 120g protein a day over 1 day");
    EXPECT_TRUE(card->rings()->looks()[11].met);
    EXPECT_TRUE(card->rings()->looks()[8].empty);

    // Food written without figures: no bar, "no food logged", the tap still works.
    EXPECT_TRUE(chart->barRect(8).isNull());
    EXPECT_EQ(s(chart->hits()[8]->tip()), "Feb 12 – 18: no food logged");
    QTest::mouseClick(chart->hits()[8], Qt::LeftButton);
    EXPECT_EQ(nav.screen(), Screen::food);
    EXPECT_EQ(nav.date(), kMonday.addDays(-20));
    // The last day with a meal is Tuesday of this week.
    QTest::mouseClick(chart->hits()[11], Qt::LeftButton);
    EXPECT_EQ(nav.date(), kMonday.addDays(1));
    // No food at all: nothing reacts.
    nav.go(Screen::trends, kToday);
    EXPECT_FALSE(chart->hits()[2]->reacts());
    QTest::mouseClick(chart->hits()[2], Qt::LeftButton);
    EXPECT_EQ(nav.screen(), Screen::trends);

    // Without a protein goal: the plain heading, no goal tile, rings unfilled.
    settings.proteinGoal = 0;
    emit settings.changed();
    settle();
    EXPECT_EQ(s(card->proteinHeading()->text()), "PROTEIN A DAY");
    EXPECT_EQ(tileTexts(card->tiles()).size(), 3);
    EXPECT_EQ(card->rings()->looks()[11], (RingLook{0, false, false, 120}));
}

TEST_F(TrendsViewTest, TopicsKeepTheirLinesAcrossRefreshes)
{
    QList<TopicLine*> lines = view->topics()->lines();
    ASSERT_EQ(lines.size(), 8); // gym, read, pay rent and five one-letter items
    EXPECT_EQ(s(lines[0]->topic().key), "gym");
    EXPECT_EQ(s(lines[0]->topic().label), "gym"); // " gym" on Tuesday, trimmed, written last
    EXPECT_EQ(lines[0]->total(), 3);
    EXPECT_EQ(lines[0]->days()[11], 2);
    EXPECT_EQ(s(lines[0]->hits()[11]->tip()), "gym: 2 days in W10");
    EXPECT_EQ(s(lines[0]->hits()[0]->tip()), "gym: 0 days in W51");
    EXPECT_EQ(lines[0]->bubbleRect(0).width(), 4);

    // A new topic on more days moves to the top and pushes the last one out;
    // the lines that stay are the same widgets.
    TopicLine* gym = lines[0];
    const QString dropped = lines[7]->topic().key;
    for (int d = 0; d < 4; ++d) store.day(kMonday.addDays(-7 + d)).items << item("Spanish");
    store.changed(WeekId::of(kMonday.addDays(-7)));
    settle();
    lines = view->topics()->lines();
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(s(lines[0]->topic().key), "spanish");
    EXPECT_EQ(lines[1], gym);
    for (TopicLine* l : lines) EXPECT_NE(l->topic().key, dropped);

    // No top-level items: the card says so.
    for (int k = 0; k < 84; ++k) store.day(kMonday.addDays(-77 + k)).items.clear();
    // Each week edited is marked, as every edit that is to be kept is.
    for (int k = 0; k < 84; k += 7) store.changed(WeekId::of(kMonday.addDays(-77 + k)));
    settle();
    EXPECT_TRUE(view->topics()->empty()->isVisible());
    EXPECT_EQ(s(view->topics()->empty()->text()), "No top-level items in these weeks yet.");
    EXPECT_TRUE(view->done()->empty()->isVisible());
}

TEST_F(TrendsViewTest, AssistiveToolsAndTheKeyboardReachTheTapTargets)
{
    TrendHit* cell = view->training()->grid()->cell(11, 0);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(cell);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(s(a->text(QAccessible::Name)), "Mon, Mar 4: trained");
    // A future cell only tells its state and takes no focus.
    TrendHit* future = view->training()->grid()->cell(11, 3);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(future)->role(), QAccessible::StaticText);
    EXPECT_EQ(future->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(view->food()->rings()->hits()[11])->role(),
              QAccessible::StaticText);

    // Space on a focused done column opens its week.
    TrendHit* column = view->done()->chart()->hits()[10];
    column->setFocus(Qt::TabFocusReason);
    QTest::keyClick(column, Qt::Key_Space);
    EXPECT_EQ(nav.screen(), Screen::week);
    EXPECT_EQ(nav.date(), kMonday.addDays(-7));
}

TEST_F(TrendsViewTest, PagerMovesTwelveWeeksAndTodayComesBack)
{
    EXPECT_EQ(s(view->subtitle()->text()), "the last 12 weeks · Dec 18, 2023 to now");
    QTest::mouseClick(view->pager()->next(), Qt::LeftButton);
    settle();
    EXPECT_EQ(nav.date(), kToday.addDays(84));
    EXPECT_EQ(view->weeks().first().monday, kMonday.addDays(7));
    EXPECT_EQ(s(view->subtitle()->text()), "12 weeks · Mar 11 to Jun 2");
    QTest::mouseClick(view->pager()->previous(), Qt::LeftButton);
    QTest::mouseClick(view->pager()->previous(), Qt::LeftButton);
    settle();
    EXPECT_EQ(nav.date(), kToday.addDays(-84));
    EXPECT_EQ(s(view->subtitle()->text()), "12 weeks · Sep 25, 2023 to Dec 17, 2023");
    QTest::mouseClick(view->pager()->today(), Qt::LeftButton);
    settle();
    EXPECT_EQ(nav.date(), kToday);
    EXPECT_EQ(view->weeks().last().monday, kMonday);
}

TEST_F(TrendsViewTest, CompactHasABackButtonAndShortWeekLabels)
{
    DoneCard* done = view->done();
    widthTo(599);
    EXPECT_TRUE(view->compact());
    EXPECT_FALSE(view->fullHeader()->isVisible());
    EXPECT_TRUE(view->compactHeader()->isVisible());
    EXPECT_EQ(s(done->labels()->cells()[11].text), "10");
    EXPECT_EQ(view->done(), done); // cards persist across the switch
    QTest::mouseClick(view->back(), Qt::LeftButton);
    EXPECT_EQ(nav.screen(), Screen::month);
    EXPECT_EQ(nav.date(), kToday);
    widthTo(600);
    EXPECT_FALSE(view->compact());
    EXPECT_EQ(s(done->labels()->cells()[11].text), "W10");
}

TEST_F(TrendsViewTest, AnotherLanguageShowsAfterTheNextRefresh)
{
    DoneCard* done = view->done();
    useLanguage(resolveLanguage(QStringLiteral("de")));
    emit settings.changed();
    settle();
    QStringList texts;
    for (TextLabel* l : view->findChildren<TextLabel*>()) texts << l->text();
    useLanguage(englishLanguage());
    EXPECT_TRUE(texts.contains(QStringLiteral("Erledigt pro Woche")));
    EXPECT_TRUE(texts.contains(QStringLiteral("JEDER TAG")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Done per week")));
    EXPECT_EQ(view->done(), done);
}

TEST_F(TrendsViewTest, AnEmptyJournalShowsTheEmptyForms)
{
    Store empty{QString()};
    TrendsView page(&empty, &nav, &settings);
    page.resize(900, 2000);
    EXPECT_EQ(s(page.done()->empty()->text()), "Nothing planned in these weeks yet.");
    EXPECT_FALSE(page.done()->empty()->isHidden());
    EXPECT_FALSE(page.food()->empty()->isHidden());
    EXPECT_EQ(s(page.food()->empty()->text()), "No food logged in these weeks yet.");
    // The training card is always drawn, without the optional tiles.
    EXPECT_EQ(tileTexts(page.training()->tiles()), (QStringList{"0|days trained", "0|days a week"}));
    EXPECT_EQ(s(page.training()->counts()->cells()[0].text), "·");
}

} // namespace
} // namespace kirro
