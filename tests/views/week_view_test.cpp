/*
 * Builds the week view and the widgets it works with, drives them with made mouse, key,
 * input-method and touch events, and reads the outcome back from Nav, the Store or the widgets
 * themselves. Clicks, keys and flings should end in a changed date, screen or note. Data goes the
 * other way: a test edits a Week or Day in the Store and then calls changed() with the week's id,
 * and only after that are the widgets expected to show it. Wherever today matters a FakeClock
 * fixes it, so the expected dates are constants. The pickers, tiles, grids and swipe tracker are
 * tested with objects of their own, without the fixture.
 */
#include "views/date_picker_view.h"
#include "views/month_grid_view.h"
#include "views/week_side_view.h"
#include "views/week_view.h"

#include "base/clock.h"
#include "kit/overlay_widget.h"
#include "kit/page_widget.h"
#include "kit/theme.h"
#include "kit/ui.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"
#include "store/i18n.h"
#include "store/settings.h"
#include "store/store.h"

#include <QAccessible>
#include <QApplication>
#include <QInputMethodEvent>
#include <QPointingDevice>
#include <QRawFont>
#include <QTouchEvent>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace kirro {
namespace {

// Wednesday 12 March 2025, noon.
qint64 wednesdayNoon() { return QDateTime(QDate(2025, 3, 12), QTime(12, 0)).toMSecsSinceEpoch(); }

// One week view in a shown window, wide enough to start in the layout with the side column.
// Members are destroyed in reverse order, so the window goes first and takes the view with it
// while the store, nav and settings it points at still exist. Keep the window below them.
class WeekViewTest : public ::testing::Test {
protected:
    // Today is a Wednesday, which is index 2 in a week's days, since index 0 is Monday the 10th.
    FakeClock clock{wednesdayNoon()};
    QTemporaryDir dir;
    Store store{QString()};
    Nav nav{QDate(2025, 3, 12)};
    // Takes its path from dir, so dir has to be declared above it.
    Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    QWidget window;
    // Owned by the window as its child, so no test deletes it.
    WeekView* view = nullptr;

    void SetUp() override
    {
        // Made before the window is shown: Qt shows existing children along with their parent, but
        // not ones added later.
        view = new WeekView(&store, &nav, &settings, WeekPart::all, &window);
        window.resize(1100, 900);
        view->resize(1000, 900);
        window.show();
        settle();
    }
    void settle()
    {
        // Handling the first batch can post further events, such as layout requests, and the
        // second pass takes those up.
        QApplication::processEvents();
        QApplication::processEvents();
    }
    // The narrow layout follows the window's width, as every page's does.
    void widthTo(int w)
    {
        // Nothing lays the view out inside the window, so both are resized by hand. Resizing the
        // window alone would leave the view at its old width.
        window.resize(w, 900);
        view->resize(w, 900);
        settle();
    }
    // A reference into the store, so a test edits the week in place. The edit is silent until
    // store.changed() is called with the week's id.
    Week& thisWeek() { return store.week(WeekId::of(QDate(2025, 3, 12))); }
};

// Each breakpoint is tried on both of its sides: 820 still has the side column beside the card and
// 819 does not; 600 keeps the full header and 599 is compact. The last case goes from 599 straight
// to 1000, so the wide layout must also come back after the compact one.
TEST_F(WeekViewTest, ReflowsAtTheTwoBreakpoints)
{
    struct Case {
        int width;
        bool compact;
        bool beside;
    };
    for (const Case c : {Case{820, false, true}, Case{819, false, false}, Case{600, false, false}, Case{599, true, false},
                         Case{1000, false, true}}) {
        SCOPED_TRACE(c.width);
        widthTo(c.width);
        EXPECT_EQ(view->compact(), c.compact);
        EXPECT_EQ(view->sideBeside(), c.beside);
        EXPECT_EQ(view->fullHeader()->isVisible(), !c.compact);
        EXPECT_EQ(view->compactHeader()->isVisible(), c.compact);
        EXPECT_EQ(view->side()->compactRow(), c.compact);
        EXPECT_EQ(view->keysHint()->isVisible(), !c.compact);
        EXPECT_EQ(view->swipe()->enabled(), c.compact);
        const QRect card = view->dayCard()->geometry();
        const QRect side = view->side()->geometry();
        if (c.beside) {
            // Beside the card the column has a fixed width, whatever the view's own width is.
            EXPECT_EQ(side.width(), 340);
            EXPECT_GT(side.left(), card.right());
        } else {
            // Stacked: the side part starts where the card ends. QRect's bottom() is the last row
            // inside the rectangle, not the one after it.
            EXPECT_GE(side.top(), card.bottom());
        }
    }
}

// The key hint names Shift as this desktop does, in every language, and
// each of its characters is in the kit's own font: no face of it has the
// Mac's Shift sign, for which the page read a fallback font.
TEST_F(WeekViewTest, KeyHintNamesShiftAsThisDesktopDoesInTheKitsFont)
{
    // The fonts are loaded after SetUp has built the view, hence the refresh before its text and
    // font are read.
    ASSERT_TRUE(loadKitFonts());
    view->refresh();
    const QString hint = view->keysHint()->text();
    EXPECT_EQ(hint.toStdString(), "Enter new · Tab indent · Ctrl+Enter check · Ctrl+Shift+↑↓ move · “- ” makes a bullet");
    const QRawFont kit = QRawFont::fromFont(view->keysHint()->style().font());
    // Guards the loop below: were another family picked, supportsCharacter would answer for that
    // font and the check would prove nothing about the kit's.
    ASSERT_EQ(kit.familyName(), QLatin1String(kFontFamily));
    // One QChar at a time is enough, as none of the hint's characters needs a surrogate pair.
    for (const QChar c : hint) EXPECT_TRUE(kit.supportsCharacter(c)) << QString(c).toStdString();

    // The language is shared by the whole process, so it is put back at the end. The checks in the
    // loop are EXPECTs, which do not leave the test early and so cannot skip that.
    const Language was = currentLanguage();
    for (const Language& language : languages()) {
        SCOPED_TRACE(language.code.toStdString());
        useLanguage(language);
        // The hint is built straight from the translations, so no view has to be refreshed for
        // each language.
        const QString text = keyNames(l10n().weekKeysHint(cmd()));
        EXPECT_TRUE(text.contains(QStringLiteral("Ctrl+Shift+↑↓"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QChar(0x21E7)));
    }
    useLanguage(was);
}

// Pointers taken before the change are compared after it, which shows that the widgets are updated
// rather than rebuilt. A rebuilt editor would lose the user's cursor and focus.
TEST_F(WeekViewTest, ShowsTheSelectedDayAndUpdatesInPlaceOnAStoreChange)
{
    EXPECT_EQ(view->dayTitle()->text().toStdString(), "Wed, 3/12 · today");
    EXPECT_EQ(view->dayProgressText()->text().toStdString(), "Nothing planned yet");
    // isVisibleTo asks whether the banner would show if the view did, so the answer does not
    // depend on the window being on screen.
    EXPECT_FALSE(view->banner()->isVisibleTo(view));
    EXPECT_GT(view->dayTitle()->height(), 0);
    EXPECT_GT(view->dayTitle()->width(), 100);
    EXPECT_TRUE(view->dayTitle()->isVisible());
    QWidget* editor = view->editor();
    DayButton* wed = view->dayButtons()[2];

    // The reference is used again after the first changed(), for the step from one item done to
    // all three.
    Day& day = thisWeek().days[2];
    day.items = {Item(QStringLiteral("a"), Item::Opts{.done = true}), Item(QStringLiteral("b")), Item(QStringLiteral("c"))};
    store.changed(WeekId::of(day.date));
    EXPECT_EQ(view->dayProgressText()->text().toStdString(), "1 of 3 done · Warming up.");
    EXPECT_EQ(view->editor(), editor); // same date: the editor stays
    EXPECT_EQ(view->dayButtons()[2], wed);
    EXPECT_EQ(wed->model().label.toStdString(), "1/3");

    for (Item& i : day.items) i.done = true;
    store.changed(WeekId::of(day.date));
    // The banner belongs to a day with every item done: it was hidden for the empty day, which has
    // nothing left to do either.
    EXPECT_TRUE(view->banner()->isVisibleTo(view));
    EXPECT_EQ(view->dayProgressText()->text().toStdString(), "3 of 3 done · Perfect day.");
}

// Reads the widgets through Qt's accessibility interfaces, as a screen reader would, instead of
// through their own getters.
TEST_F(WeekViewTest, AssistiveToolsHearButtonsSelectionAndProgress)
{
    QAccessibleInterface* wed = QAccessible::queryAccessibleInterface(view->dayButtons()[2]);
    ASSERT_TRUE(wed);
    EXPECT_EQ(wed->role(), QAccessible::Button);
    EXPECT_TRUE(wed->state().selected);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(view->dayButtons()[0])->state().selected);

    Day& day = thisWeek().days[2];
    day.items = {Item(QStringLiteral("a"), Item::Opts{.done = true}), Item(QStringLiteral("b"))};
    store.changed(WeekId::of(day.date));
    auto* bar = view->findChild<DayProgress*>();
    ASSERT_TRUE(bar);
    QAccessibleInterface* progress = QAccessible::queryAccessibleInterface(bar);
    EXPECT_EQ(progress->role(), QAccessible::ProgressBar);
    ASSERT_TRUE(progress->valueInterface());
    // One of two items is done, so the bar reports 50: a percentage, not a count.
    EXPECT_EQ(progress->valueInterface()->currentValue().toInt(), 50);

    // Keyboard: Tab reaches a day button and Space selects its day.
    view->dayButtons()[4]->setFocus(Qt::TabFocusReason);
    // Index 4 is Friday: Monday the 10th plus four days is the 14th.
    QTest::keyClick(view->dayButtons()[4], Qt::Key_Space);
    EXPECT_EQ(nav.date(), QDate(2025, 3, 14));
}

TEST_F(WeekViewTest, DayButtonsAndPagerMoveTheDate)
{
    // Kept only to be compared by address after the date has changed.
    QWidget* editor = view->editor();
    QTest::mouseClick(view->dayButtons()[0], Qt::LeftButton);
    EXPECT_EQ(nav.date(), QDate(2025, 3, 10));
    EXPECT_NE(view->editor(), editor); // another date: another editor
    EXPECT_TRUE(view->dayButtons()[0]->selected());

    // Holds a pointer to the Pager getter rather than to a button, so one loop can press different
    // buttons and fetches each one at the moment it is needed.
    struct Step {
        Press* (Pager::*button)() const;
        QDate expected;
    };
    // Back lands on the Sunday before, on to the Monday after, into this week on today.
    const Step steps[] = {
        {&Pager::previous, QDate(2025, 3, 9)},
        {&Pager::previous, QDate(2025, 3, 2)},
        {&Pager::next, QDate(2025, 3, 3)},
        {&Pager::next, QDate(2025, 3, 12)},
        {&Pager::next, QDate(2025, 3, 17)},
        {&Pager::today, QDate(2025, 3, 12)},
    };
    // The steps build on one another and start from Monday the 10th, set by the click above. Going
    // on from the 3rd gives the 12th and not Monday the 10th, because that week holds today; going
    // on again gives the 17th, a plain Monday.
    for (const Step& s : steps) {
        Press* b = (view->pager()->*s.button)();
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        EXPECT_EQ(nav.date(), s.expected);
    }
}

TEST_F(WeekViewTest, SideCardsOpenTheirPagesForTheDay)
{
    // Both texts go in before the single changed() call, so one update fills both cards.
    thisWeek().days[2].training = QStringLiteral("Squat 5x12");
    thisWeek().days[2].food = QStringLiteral("Lunch\nrice 900kcal");
    store.changed(WeekId::of(QDate(2025, 3, 12)));
    SideCard* training = view->side()->trainingCard();
    SideCard* food = view->side()->foodCard();
    EXPECT_FALSE(training->empty());
    EXPECT_TRUE(training->stamped());
    // The stamp sticks out over the card's top and right edges, so the widget has to be larger
    // than the card it draws.
    EXPECT_TRUE(training->stampRect().top() < training->cardRect().top());
    EXPECT_GT(training->stampRect().right(), training->cardRect().right());
    // The target is the share of 2200 scaled by 0.84: 900 / 2200 is about 0.409, and times 0.84
    // about 0.344.
    EXPECT_NEAR(food->fillTarget(), 900.0 / 2200 * 0.84, 1e-9);
    EXPECT_TRUE(training->accessibleName().contains(QStringLiteral("DONE")));

    QTest::mouseClick(food, Qt::LeftButton, {}, food->cardRect().center().toPoint());
    EXPECT_EQ(nav.screen(), Screen::food);
    EXPECT_EQ(nav.date(), QDate(2025, 3, 12));
    // Back to the week first; otherwise the next click would start from the food page.
    nav.go(Screen::week);
    QTest::mouseClick(training, Qt::LeftButton, {}, training->cardRect().center().toPoint());
    EXPECT_EQ(nav.screen(), Screen::training);
    // A click in the room left for the stamp, outside the card, does nothing.
    nav.go(Screen::week);
    // A third of the way across is clear of the stamp, and 3 px down is above the card's top edge.
    QTest::mouseClick(training, Qt::LeftButton, {}, QPoint(training->width() / 3, 3));
    EXPECT_EQ(nav.screen(), Screen::week);
}

TEST_F(WeekViewTest, NotesWriteTheWeekAndWaitForTheInputMethod)
{
    NotesEdit* edit = view->side()->notes()->edit();
    ASSERT_TRUE(edit);
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("Hi"));
    EXPECT_EQ(thisWeek().notes.toStdString(), "Hi");

    // Text still being composed: it shows in the field but is not yet input. The notes must stay
    // at "Hi" until the commit, or half-typed syllables would be stored.
    QInputMethodEvent compose(QStringLiteral("ka"), {});
    QApplication::sendEvent(edit, &compose);
    EXPECT_TRUE(edit->composing());
    EXPECT_EQ(thisWeek().notes.toStdString(), "Hi");
    QInputMethodEvent commit;
    // An event with a commit string and no preedit text ends the composition and inserts the final
    // character in one go.
    commit.setCommitString(QStringLiteral("か"));
    QApplication::sendEvent(edit, &commit);
    EXPECT_FALSE(edit->composing());
    EXPECT_EQ(thisWeek().notes.toStdString(), "Hiか");

    // Undo in the field steps back through the typing only.
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClicks(edit, QStringLiteral("x"));
    EXPECT_EQ(thisWeek().notes.toStdString(), "Hiか\nx");
    edit->undo();
    // How much a single undo takes back is left open. It has to change the text, yet must not go
    // so far that the first typed letters are lost.
    EXPECT_NE(thisWeek().notes.toStdString(), "Hiか\nx");
    EXPECT_TRUE(thisWeek().notes.startsWith(QStringLiteral("Hi")));
}

TEST_F(WeekViewTest, NotesChangedElsewhereShowInTheFieldAndSurviveTheNextKeystroke)
{
    NotesEdit* edit = view->side()->notes()->edit();
    thisWeek().notes = QStringLiteral("from the assistant");
    // The text was written behind the field's back, so this call is what brings it into the field.
    store.changed(WeekId::of(QDate(2025, 3, 12)));
    EXPECT_EQ(edit->toPlainText().toStdString(), "from the assistant");
    EXPECT_EQ(view->side()->notes()->edit(), edit); // same week: same field

    edit->setFocus();
    // Puts the cursor behind the new text, so the typed mark lands at its end. The result also
    // shows that typing does not write the field's earlier text back over the store.
    edit->moveCursor(QTextCursor::End);
    QTest::keyClicks(edit, QStringLiteral("!"));
    EXPECT_EQ(thisWeek().notes.toStdString(), "from the assistant!");

    // Another week gets a field of its own.
    nav.setDate(QDate(2025, 3, 19));
    // A field for each week keeps one week's text, and its undo steps, out of another's.
    EXPECT_NE(view->side()->notes()->edit(), edit);
    EXPECT_EQ(view->side()->notes()->edit()->toPlainText().toStdString(), "");
}

TEST_F(WeekViewTest, CompactTitleOpensThePickerWhichSetsTheDate)
{
    // 560 is below the 600 breakpoint, so the compact header with its title is the one on show.
    widthTo(560);
    QTest::mouseClick(view->compactTitle(), Qt::LeftButton);
    settle();
    const QList<Overlay*> open = Overlay::openOver(view);
    // An ASSERT, because first() on an empty list would crash the test instead of failing it.
    ASSERT_EQ(open.size(), 1);
    auto* picker = open.first()->findChild<DayPicker*>();
    ASSERT_TRUE(picker);
    // The picker holds its month as the first day of it, not as the selected 12th.
    EXPECT_EQ(picker->month(), QDate(2025, 3, 1));
    DayCell* cell = picker->grid()->cellOf(QDate(2025, 3, 20));
    ASSERT_TRUE(cell);
    QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
    settle();
    EXPECT_EQ(nav.date(), QDate(2025, 3, 20));
    // The overlay may still be listed while it closes, so either state counts as closed. The order
    // matters: first() is reached only when the list is not empty.
    EXPECT_TRUE(Overlay::openOver(view).isEmpty() || Overlay::openOver(view).first()->closing());
}

// Uses views without a parent that are never shown. They are declared after the store, nav and
// settings, so they are destroyed before them.
TEST(WeekParts, PlanHasNoSideColumnAndSideIsOnlyTheStackedColumn)
{
    FakeClock clock{wednesdayNoon()};
    QTemporaryDir dir;
    Store store{QString()};
    Nav nav{QDate(2025, 3, 12)};
    Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    WeekView plan(&store, &nav, &settings, WeekPart::plan);
    plan.resize(1000, 800);
    EXPECT_TRUE(plan.dayCard());
    EXPECT_EQ(plan.dayButtons().size(), 7);
    // A part that was not asked for is null, so callers have to check it before use.
    EXPECT_FALSE(plan.side());
    WeekView side(&store, &nav, &settings, WeekPart::side);
    side.resize(400, 800);
    EXPECT_FALSE(side.dayCard());
    EXPECT_TRUE(side.dayButtons().isEmpty());
    ASSERT_TRUE(side.side());
    // 400 is narrower than the 600 at which the whole view turns the side into a row, yet the side
    // part alone keeps its column.
    EXPECT_FALSE(side.side()->compactRow());
}

// The clock stands on the 31st, the day most likely to break month arithmetic: stepping has to
// work from the first of the month, or January 31 plus one month would have no valid date.
TEST(DayPicker, StepsMonthsAcrossYearsAndTodayPicksTodayFromAnyMonth)
{
    FakeClock clock{QDateTime(QDate(2025, 1, 31), QTime(9, 0)).toMSecsSinceEpoch()};
    Store store{QString()};
    Nav nav{QDate(2025, 1, 31)};
    // Declared before the picker, whose callback holds a reference to it.
    int closed = 0;
    DayPicker picker(&store, &nav, Layer::todos, 2200, [&] { ++closed; });
    picker.resize(400, 600);
    EXPECT_EQ(picker.month(), QDate(2025, 1, 1));
    QTest::mouseClick(picker.previousButton(), Qt::LeftButton, {}, picker.previousButton()->rect().center());
    EXPECT_EQ(picker.month(), QDate(2024, 12, 1));
    // From December 2024, two steps cross the year's end to February 2025.
    picker.step(+1);
    picker.step(+1);
    EXPECT_EQ(picker.month(), QDate(2025, 2, 1)); // from the 31st to a shorter month: its 1st
    // Eleven more steps lead from February 2025 to January 2026, across another year's end.
    for (int i = 0; i < 11; ++i) picker.step(+1);
    EXPECT_EQ(picker.month(), QDate(2026, 1, 1));
    EXPECT_EQ(nav.date(), QDate(2025, 1, 31)); // stepping never moves Nav
    // Now Nav is in June 2024 and the picker in January 2026. Picking today has to ignore both and
    // go by the clock.
    nav.setDate(QDate(2024, 6, 2));
    QTest::mouseClick(picker.todayButton(), Qt::LeftButton, {}, picker.todayButton()->rect().center());
    EXPECT_EQ(nav.date(), QDate(2025, 1, 31));
    // One call in all: picking a day closes the picker, stepping through months does not.
    EXPECT_EQ(closed, 1);
    // Neighbouring months' days have no chip but can be picked.
    DayCell* outside = picker.grid()->cells().first();
    // 1 January falls in the middle of the week in both 2025 and 2026, so the grid's first cell
    // belongs to December.
    EXPECT_TRUE(outside->cell().outside);
    EXPECT_FALSE(outside->chip());
}

TEST(DayPicker, ArrowsShowTheirChevronsTodaySpansTheSheetAndOtherMonthsFadeAsOneLayer)
{
    FakeClock clock;
    clock.setLocal(QDateTime(QDate(2025, 1, 31), QTime(9, 0)));
    Store store{QString()};
    Nav nav(QDate(2025, 1, 31));
    DayPicker picker(&store, &nav, Layer::todos, 2200, [] {});
    picker.resize(420, 640);
    picker.show();
    QApplication::processEvents();

    // Each month button draws its chevron in ink, not a blank face.
    for (QWidget* b : {picker.previousButton(), picker.nextButton()}) {
        // grab() paints the button into an image, so the test sees what is really drawn.
        const QImage img = b->grab().toImage();
        int inked = 0;
        // Counts dark pixels well inside the button only. The margins left out keep a dark outline
        // or shadow at the rim from passing for a chevron.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 8; x < img.width() - 8; ++x)
                if (qGray(img.pixel(x, y)) < 80 && y > 10 && y < img.height() - 12) ++inked;
        EXPECT_GT(inked, 20) << b->accessibleName().toStdString();
    }
    // Today is as wide as the sheet's content (16 px inset each side).
    EXPECT_EQ(picker.todayButton()->width(), 420 - 32);

    // A day of December over a clear ground: white at 40 %, not white over
    // its own shadow.
    DayCell* outside = picker.grid()->cells().first();
    ASSERT_TRUE(outside->cell().outside);
    MonthGridView* grid = picker.grid();
    // Format_ARGB32 stores colours without premultiplying them by alpha, so white at 40 % still
    // reads back with a red close to 255.
    QImage layer(grid->size(), QImage::Format_ARGB32);
    layer.fill(Qt::transparent);
    // DrawChildren alone leaves out the grid's own background, so the transparent ground stays
    // visible through the faded day.
    grid->render(&layer, QPoint(), QRegion(), QWidget::DrawChildren);
    const QColor fill = layer.pixelColor(outside->mapTo(grid, QPoint(outside->width() / 2, 34)));
    // 40 % of 255 is 102. Were face and shadow faded separately, the shadow would show through the
    // face, raising the alpha and darkening the white.
    EXPECT_NEAR(fill.alpha(), 102, 4);
    EXPECT_GE(fill.red(), 250);
    DayCell* inside = picker.grid()->cells()[5];
    ASSERT_FALSE(inside->cell().outside);
    // Days of the shown month are painted directly; the layer effect is kept for the faded ones.
    EXPECT_FALSE(inside->graphicsEffect());
}

// The speed is the distance over the time from begin to end, and 250 px/s is just enough: 25 px in
// 100 ms steps, 24.9 px does not. An empty optional means no step, while +1 and -1 mean next and
// previous.
TEST(SwipeStep, FlingsStepOnlyFromTheThreshold)
{
    struct Case {
        qreal dx;
        qint64 ms;
        qreal dy;
        qreal windowX;
        std::optional<int> step;
    };
    const Case cases[] = {
        {-25, 100, 0, 300, +1},          // 250 px/s to the left: next
        {25, 100, 0, 300, -1},           // to the right: previous
        {-24.9, 100, 0, 300, std::nullopt}, // 249 px/s
        {-5, 100, -40, 300, std::nullopt},  // vertical
        {-200, 100, 0, 10, std::nullopt},   // starts in the edge strip
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dx);
        // 24 is the width of the strip at the window's left edge where a swipe is not taken. The
        // last case starts at 10, inside it, and is refused in spite of its 2000 px/s.
        SwipeTracker t(24);
        // The place in the window is passed apart from the position, since a widget's own
        // coordinates do not tell how near the window's edge the finger is.
        t.begin(QPointF(300, 100), c.windowX, 1000);
        // A move halfway along gives the tracker a direction before the end: 40 px up against 5 px
        // to the side makes the fourth case vertical.
        t.move(QPointF(300 + c.dx / 2, 100 + c.dy / 2), 1000 + c.ms / 2);
        EXPECT_EQ(t.end(QPointF(300 + c.dx, 100 + c.dy), 1000 + c.ms), c.step);
    }
    // On a root page nothing is left to the edge.
    SwipeTracker root(0);
    // Starts at 10 again, which was refused above. With no strip, 40 px in 100 ms counts.
    root.begin(QPointF(10, 100), 10, 0);
    EXPECT_EQ(root.end(QPointF(-30, 100), 100), +1);
}

// Sends one touch event at window point (x, y) to w's window, as the
// platform delivers it, with a timestamp.
void touch(QWidget* w, QEvent::Type type, qreal x, qreal y, quint64 ms)
{
    // Registered once and shared by all calls, so that begin, update and end come from the same
    // device and join into one gesture.
    static QPointingDevice* screen = QTest::createTouchDevice();
    // The point's state has to agree with the event's type, as Qt tracks presses and releases by
    // the point.
    const QEventPoint::State state = type == QEvent::TouchBegin ? QEventPoint::State::Pressed
                                     : type == QEvent::TouchEnd ? QEventPoint::State::Released
                                                                : QEventPoint::State::Updated;
    QEventPoint pt(1, state, QPointF(x, y), QPointF(x, y));
    QTouchEvent e(type, screen, Qt::NoModifier, {pt});
    // The speed comes from these stamps and not from real time, so a slow machine cannot change
    // the result.
    e.setTimestamp(ms);
    // Sent to the native window rather than to the widget, so Qt's own search for the widget under
    // the finger is tested too.
    QApplication::sendEvent(w->window()->windowHandle(), &e);
}

TEST_F(WeekViewTest, FlingsOverTheCompactStripStepWeeksAndDoNothingWhenWide)
{
    auto fling = [this](qreal dx) {
        // Looked up on each fling, so its place is the one after the latest resize.
        QWidget* strip = view->dayButtons()[0]->parentWidget();
        const QPoint at = strip->mapTo(strip->window(), strip->rect().center());
        touch(strip, QEvent::TouchBegin, at.x(), at.y(), 1000);
        touch(strip, QEvent::TouchUpdate, at.x() + dx / 2, at.y(), 1050);
        // The fling lasts 100 ms, so dx is a tenth of the speed: 100 gives 1000 px/s and 20 gives
        // 200 px/s, under the threshold of 250.
        touch(strip, QEvent::TouchEnd, at.x() + dx, at.y(), 1100);
    };
    fling(-100); // wide: swiping is off
    EXPECT_EQ(nav.date(), QDate(2025, 3, 12));
    widthTo(500);
    fling(-100); // to the left: next week, on its Monday
    EXPECT_EQ(nav.date(), QDate(2025, 3, 17));
    fling(100); // back into this week: today
    EXPECT_EQ(nav.date(), QDate(2025, 3, 12));
    fling(20); // 200 px/s: too slow
    EXPECT_EQ(nav.date(), QDate(2025, 3, 12));
}

TEST_F(WeekViewTest, CompactHeaderLine)
{
    widthTo(500);
    Week& last = store.week(WeekId::of(QDate(2025, 3, 12)).add(-1));
    // Last week has one item done and this week none, hence the difference of -1.
    last.days[0].items = {Item(QStringLiteral("x"), Item::Opts{.done = true})};
    store.changed(last.id);
    // The labels are collected once and read again after the date change, so the header has to
    // update them in place.
    auto labels = view->compactHeader()->findChildren<TextLabel*>();
    QStringList texts;
    for (TextLabel* l : labels) texts << l->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("-1 vs last week"))) << texts.join(QLatin1Char('|')).toStdString();
    // findChildren returns children in the order they were added, so this needs the difference to
    // be the header's last label. A label added behind it would break the check.
    TextLabel* diff = labels.last();
    EXPECT_EQ(diff->style().color, argb(palette::rust));
    nav.setDate(QDate(2024, 12, 18)); // another year: the year follows the week number
    texts.clear();
    for (TextLabel* l : labels) texts << l->text();
    EXPECT_TRUE(texts.join(QString()).contains(QStringLiteral(" · 2024 · "))) << texts.join(QLatin1Char('|')).toStdString();
}

TEST(DayTile, OpensThePickerForItsLayer)
{
    FakeClock clock{QDateTime(QDate(2025, 3, 12), QTime(9, 0)).toMSecsSinceEpoch()};
    Store store{QString()};
    Nav nav{QDate(2025, 3, 12)};
    QWidget window;
    window.resize(500, 800);
    auto* tile = new DayTile(&store, &nav, 0, Layer::food, QColor(0x8E, 0xE3, 0xB5), 4, &window);
    window.show();
    // The tile has to stay narrow: 66 px is the most it may ask for.
    EXPECT_LE(tile->sizeHint().width(), 66);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(tile);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->text(QAccessible::Name).toStdString(), "Choose a day");
    QTest::mouseClick(tile, Qt::LeftButton);
    // The overlay is found through the widget it was opened from, without a pointer to it being
    // passed around.
    const QList<Overlay*> open = Overlay::openOver(tile);
    ASSERT_EQ(open.size(), 1);
    EXPECT_TRUE(open.first()->findChild<DayPicker*>());
}

TEST(MonthGridView, ALayerChangeSwapsChipsAtOnceWithReducedMotion)
{
    Store store{QString()};
    // The day is filled before monthGrid reads it, and the grid is handed the result directly, so
    // no changed() call is needed.
    Day& d = store.day(QDate(2025, 3, 5));
    d.items = {Item(QStringLiteral("a"))};
    d.food = QStringLiteral("Lunch\nrice 500kcal");
    MonthGridView grid;
    grid.resize(400, 400);
    const QDate month(2025, 3, 1);
    grid.set(monthGrid(store, month, month, Layer::todos, 2200, month), Layer::todos, {});
    DayCell* cell = grid.cellOf(QDate(2025, 3, 5));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->chip()->text.toStdString(), "0/1");
    grid.set(monthGrid(store, month, month, Layer::food, 2200, month), Layer::food, {});
    EXPECT_EQ(grid.cellOf(QDate(2025, 3, 5)), cell); // cells are kept by place
    // The text has to be final at once; a swap under way would mean the old chip was still on
    // show.
    EXPECT_FALSE(cell->swapping());
    EXPECT_EQ(cell->chip()->text.toStdString(), "500");
}

TEST(MonthGridView, LargeCellsTakeTheBadgeAndKeepTheirContentUpright)
{
    DayCell cell;
    GridCell g;
    g.date = QDate(2025, 3, 5);
    // Without a large layout the cell asks for the small height checked next; setLarge further
    // down raises the minimum to 116.
    cell.set(g, 0);
    EXPECT_EQ(cell.minimumSizeHint().height(), 56); // 52 and the selected shadow
    auto* content = new QWidget;
    // The cell becomes the content's parent, as checked below, and so deletes it. That is why it
    // is made with new and never freed here.
    cell.setLarge(true, false, content);
    cell.resize(140, 120);
    EXPECT_TRUE(cell.large());
    EXPECT_TRUE(cell.badgeShown());
    EXPECT_EQ(cell.minimumSizeHint().height(), 116);
    EXPECT_EQ(content->parentWidget(), &cell);
    // The content starts 41 px down, below the room for the badge.
    EXPECT_EQ(content->geometry().top(), 9 + 26 + 6);
    bool tapped = false;
    cell.setOnTap([&] { tapped = true; });
    cell.show();
    // 20 px down is above the content's top at 41, so the click reaches the cell itself.
    QTest::mouseClick(&cell, Qt::LeftButton, {}, QPoint(70, 20));
    EXPECT_TRUE(tapped);
}

} // namespace
} // namespace kirro
