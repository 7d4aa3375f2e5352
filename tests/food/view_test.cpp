// The food page on screen: driven through the real root view over a Store on
// disk, and on its own for layout, the text sheet and the copy tab.
#include "food/food_parts_view.h"
#include "food/food_view.h"

#include "base/clock.h"
#include "kit/motion.h"
#include "l10n/app_localizations.h"
#include "shell/root_view.h"
#include "store/i18n.h"
#include "store/settings.h"
#include "store/store.h"
#include "sync/sync.h"
#include "../support/quiet_bridge.h"
#include "../support/work_counter.h"
#include "editor/quick_note_sheet_view.h"

#include <QAccessible>
#include <QApplication>
#include <QInputMethodEvent>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace kirro;
using kirro::scenario::QuietBridge;

namespace {

const QDate kToday(2025, 2, 12); // a Wednesday

void spin()
{
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
}

void click(QWidget* w)
{
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible());
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    spin();
}

// Replaces a field's text as typing would.
void retype(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    spin();
}

struct FoodPage : testing::Test {
    FakeClock clock;
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    std::unique_ptr<Settings> settings;
    Nav nav{kToday, Layer::food, Screen::food};

    void SetUp() override
    {
        clock.setLocal(QDateTime(kToday, QTime(9, 0)));
        store = std::make_unique<Store>(dir.path());
        settings = std::make_unique<Settings>(dir.filePath("settings.json"));
    }

    QString food(QDate d = kToday) { return store->day(d).food; }
    void setFood(const QString& text, QDate d = kToday)
    {
        store->day(d).food = text;
        store->changed(WeekId::of(d));
        spin();
    }
};

struct FoodScenario : FoodPage {
    QuietBridge bridge;
    std::unique_ptr<Sync> sync;
    QWidget host;
    RootView* root = nullptr;
    FoodView* page = nullptr;

    void open()
    {
        sync = std::make_unique<Sync>(
            "Kirro on test", &bridge, [] { return std::optional<QString>(); },
            [] { return QString("https://127.0.0.1:9"); }, *store, [](const QString&) {});
        root = new RootView(&nav, nullptr, appServices(*store, *sync, &nav, settings.get()), &host);
        host.resize(1280, 860);
        root->resize(1280, 860);
        host.show();
        host.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host, 120000));
        spin();
        page = root->findChild<FoodView*>();
        ASSERT_NE(page, nullptr);
    }

    void TearDown() override
    {
        delete root;
        root = nullptr;
    }
};

} // namespace

TEST_F(FoodScenario, BreakfastTypedEstimatedChangedAndDeleted)
{
    open();
    ASSERT_EQ(page->addButtons().size(), 4);
    // An empty day: Breakfast opens an editor with the add field focused.
    click(page->addButtons().at(0));
    EXPECT_EQ(food(), "Breakfast");
    MealCard* card = page->card(MealKey::breakfast);
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->editing());
    EXPECT_TRUE(card->addField()->hasFocus());

    QTest::keyClicks(card->addField(), "2 eggs");
    QTest::keyClick(card->addField(), Qt::Key_Return);
    spin();
    EXPECT_EQ(food(), "Breakfast\n2 eggs 145kcal P13 C1 F10");
    EXPECT_TRUE(card->addField()->hasFocus());
    // The card shows on the page, laid out to its content.
    EXPECT_TRUE(card->isVisible());
    EXPECT_GE(card->height(), card->sizeHint().height());
    EXPECT_TRUE(card->addField()->visibleRegion().boundingRect().height() > 0);
    EXPECT_TRUE(card->addField()->text().isEmpty());

    // A changed text is estimated afresh while its kcal were an estimate; the
    // row commits when the focus leaves it.
    ASSERT_EQ(card->rowCount(), 1);
    retype(card->itemField(0), "3 eggs");
    QTest::keyClick(card->itemField(0), Qt::Key_Return); // to the calorie field
    spin();
    EXPECT_TRUE(card->kcalField(0)->hasFocus());
    QTest::keyClick(card->kcalField(0), Qt::Key_Return); // to the add field
    spin();
    EXPECT_TRUE(food().startsWith("Breakfast\n3 eggs 215kcal")) << food().toStdString();

    // A typed 300 stays when the text changes.
    retype(card->kcalField(0), "300");
    click(card->doneButton());
    EXPECT_FALSE(card->editing());
    EXPECT_TRUE(food().startsWith("Breakfast\n3 eggs 300kcal")) << food().toStdString();
    card->startAt(0);
    spin();
    retype(card->itemField(0), "4 eggs");
    QTest::keyClick(card->itemField(0), Qt::Key_Escape); // reverts that field and closes
    spin();
    EXPECT_FALSE(card->editing());
    EXPECT_TRUE(food().startsWith("Breakfast\n3 eggs 300kcal")) << food().toStdString();
    card->startAt(0);
    spin();
    retype(card->itemField(0), "4 eggs");
    click(card->doneButton());
    EXPECT_TRUE(food().startsWith("Breakfast\n4 eggs 300kcal")) << food().toStdString();

    // Delete takes two clicks within 4 s.
    click(card->pencil());
    ASSERT_TRUE(card->editing());
    click(card->deleteButton());
    EXPECT_TRUE(card->armed());
    clock.advance(4001);
    spin();
    EXPECT_FALSE(card->armed());
    EXPECT_FALSE(card->confirmButton()->isVisible());
    click(card->deleteButton());
    clock.advance(3000);
    click(card->confirmButton());
    EXPECT_EQ(food(), "");
    EXPECT_EQ(page->card(MealKey::breakfast), nullptr);

    // What was stored is there after a restart.
    click(page->addButtons().at(1));
    QTest::keyClicks(page->card(MealKey::lunch)->addField(), "200g rice");
    QTest::keyClick(page->card(MealKey::lunch)->addField(), Qt::Key_Return);
    spin();
    const QString stored = food();
    store->save();
    delete root;
    root = nullptr;
    sync.reset();
    store = std::make_unique<Store>(dir.path());
    EXPECT_EQ(food(), stored);
    EXPECT_TRUE(stored.startsWith("Lunch\n200g rice 260kcal")) << stored.toStdString();
}

TEST_F(FoodScenario, AddedMealLeftEmptyGoesAgainAndClickOutsideCommits)
{
    open();
    setFood("Dinner\npasta 500kcal");
    click(page->addButtons().at(0));
    EXPECT_EQ(food(), "Dinner\npasta 500kcal\nBreakfast");
    MealCard* card = page->card(MealKey::breakfast);
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(card->editing());
    click(card->doneButton());
    EXPECT_EQ(food(), "Dinner\npasta 500kcal");

    MealCard* dinner = page->card(MealKey::dinner);
    dinner->startAt(0);
    spin();
    retype(dinner->kcalField(0), "450");
    // A press elsewhere on the page ends the editing and commits.
    QTest::mousePress(page, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseRelease(page, Qt::LeftButton, {}, QPoint(2, 2));
    spin();
    EXPECT_FALSE(dinner->editing());
    // The figure typed wins; macros come from the estimate for the new kcal.
    EXPECT_TRUE(food().startsWith("Dinner\npasta 450kcal")) << food().toStdString();
}

TEST(FoodHeader, TextsAgainstTheGoal)
{
    const FoodDay over = parseFood("pizza 2400kcal");
    EXPECT_EQ(foodHeaderTexts(over, 2200, true, kToday, kToday).status, "200 over of ~2,200");
    EXPECT_EQ(foodHeaderTexts(over, 2200, false, kToday, kToday).status, "200 over ~2,200");
    // A goal of 0 compares against 2,200.
    EXPECT_EQ(foodHeaderTexts(over, 0, false, kToday, kToday).status, "200 over ~2,200");
    const FoodDay equal = parseFood("pizza 2200kcal");
    const FoodHeaderTexts at = foodHeaderTexts(equal, 2200, false, kToday, kToday);
    EXPECT_EQ(at.status, "0 left of ~2,200");
    EXPECT_FALSE(at.over);
    EXPECT_EQ(at.fraction, 1.0);
    // Items without kcal join the compact line and get their own wide row.
    const FoodDay missing = parseFood("toast 100kcal\nzzqx\nqqzz");
    EXPECT_EQ(foodHeaderTexts(missing, 2200, true, kToday, kToday).status, "2,100 left of ~2,200 · 2 without an estimate");
    const FoodHeaderTexts wide = foodHeaderTexts(missing, 2200, false, kToday, kToday);
    EXPECT_EQ(wide.status, "2,100 left of ~2,200");
    EXPECT_EQ(wide.without, "2 without an estimate");
    EXPECT_EQ(foodHeaderTexts(missing, 2200, false, kToday, kToday).eyebrow, "TODAY'S FOOD");
    EXPECT_EQ(foodHeaderTexts(missing, 2200, false, kToday.addDays(-1), kToday).eyebrow, "TUESDAY'S FOOD");
}

TEST_F(FoodPage, ColumnsAndChartFollowTheWidth)
{
    setFood("Breakfast\negg 70kcal\nLunch\nrice 200kcal\nDinner\npasta 500kcal");
    FoodView page(*store, nav, *settings);
    page.show();
    struct Case {
        int width;
        int columns;
        bool beside;
    };
    const Case cases[] = {{559, 1, false}, {560, 2, false}, {743, 2, false}, {744, 1, true}, {884, 2, true}};
    for (const Case& c : cases) {
        page.resize(c.width, 1200);
        spin();
        EXPECT_EQ(page.cardColumnCount(), c.columns) << c.width;
        EXPECT_EQ(page.chartBeside(), c.beside) << c.width;
    }
    // With two columns the first and third meals sit on the left.
    page.resize(600, 1200);
    spin();
    const QList<MealCard*> cards = page.cards();
    ASSERT_EQ(cards.size(), 3);
    EXPECT_EQ(cards.at(0)->x(), cards.at(2)->x());
    EXPECT_LT(cards.at(0)->x(), cards.at(1)->x());
}

TEST_F(FoodPage, EmptyDayAndFullDay)
{
    FoodView page(*store, nav, *settings);
    page.resize(900, 1000);
    page.show();
    spin();
    EXPECT_TRUE(page.addRow()->isVisible());
    EXPECT_FALSE(page.nutrition()->isVisible());
    setFood("Breakfast\nLunch\nDinner\nSnack");
    EXPECT_FALSE(page.addRow()->isVisible());
    setFood("toast 100kcal");
    EXPECT_FALSE(page.nutrition()->isVisible()); // only kcal: no panel
    setFood("toast 100kcal P3 C20 F1");
    EXPECT_TRUE(page.nutrition()->isVisible());
}

TEST_F(FoodPage, DraftBlocksEditingAndSavesTrimmed)
{
    setFood("Breakfast\n2 eggs 145kcal P13 C1 F10");
    FoodView page(*store, nav, *settings);
    page.resize(900, 1000);
    page.show();
    spin();
    page.openSheet();
    spin();
    ASSERT_TRUE(page.sheetOpen());
    page.typeDraft("Breakfast\n2 eggs 145kcal P13 C1 F10\nLunch");
    EXPECT_TRUE(page.dirty());
    EXPECT_TRUE(page.addWaiting()->busy());
    MealCard* card = page.card(MealKey::breakfast);
    card->startAt(0);
    spin();
    EXPECT_FALSE(card->editing());
    // The pencil tells assistive tools it is a button, unavailable for now.
    QAccessibleInterface* pencil = QAccessible::queryAccessibleInterface(card->pencil());
    ASSERT_NE(pencil, nullptr);
    EXPECT_EQ(pencil->role(), QAccessible::Button);
    EXPECT_TRUE(pencil->state().disabled);
    EXPECT_EQ(pencil->text(QAccessible::Name), "Edit Breakfast");
    // Typing the stored text back clears the draft without a save.
    page.typeDraft("Breakfast\n2 eggs 145kcal P13 C1 F10");
    EXPECT_FALSE(page.dirty());
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(card->pencil())->state().disabled);
    EXPECT_FALSE(page.addWaiting()->busy());

    page.typeDraft("\n  Breakfast\n2 eggs 145kcal P13 C1 F10\n\nLunch\nrice 200kcal  \n\n");
    // Ctrl+Return in the editor saves.
    QTest::keyClick(page.sheetEditor(), Qt::Key_Return, Qt::ControlModifier);
    spin();
    EXPECT_EQ(food(), "Breakfast\n2 eggs 145kcal P13 C1 F10\n\nLunch\nrice 200kcal");
    EXPECT_FALSE(page.draft().has_value());
    EXPECT_EQ(static_cast<QTextEdit*>(page.sheetEditor())->toPlainText(),
              "Breakfast\n2 eggs 145kcal P13 C1 F10\nLunch\nrice 200kcal");

    // Escape with a draft only discards it; without one the sheet closes.
    page.typeDraft("x");
    QTest::keyClick(page.sheetEditor(), Qt::Key_Escape);
    spin();
    EXPECT_FALSE(page.draft().has_value());
    EXPECT_TRUE(page.sheetOpen());
    QTest::keyClick(page.sheetEditor(), Qt::Key_Escape);
    spin();
    clock.advance(1000);
    spin();
    EXPECT_FALSE(page.sheetOpen());
}

// Forty lines typed key by key into the sheet: the keys leave no work
// behind (the sheet once laid itself out again for ever) and the save takes
// the whole text at once.
TEST_F(FoodPage, TypingManyLinesInTheSheetLeavesNoWorkAndSavesThemAll)
{
    setFood("Breakfast\n2 eggs 145kcal");
    QWidget window;
    auto* page = new FoodView(*store, nav, *settings, &window);
    window.resize(1000, 900);
    page->resize(1000, 900);
    window.show();
    spin();
    page->openSheet();
    spin();
    auto* editor = static_cast<QTextEdit*>(page->sheetEditor());
    QStringList lines;
    for (int i = 0; i < 40; ++i) lines << QStringLiteral("rice %1g 260kcal").arg(100 + i);
    scenario::typeIntoSheet(&window, editor, lines);
    EXPECT_TRUE(page->dirty());
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    spin();
    EXPECT_EQ(food(), "Breakfast\n2 eggs 145kcal\n" + lines.join('\n') + "x");
    EXPECT_FALSE(page->dirty());
}

TEST_F(FoodPage, SavingADraftKeepsAChangeMadeMeanwhile)
{
    setFood("Breakfast\n2 eggs 145kcal P13 C1 F10");
    FoodView page(*store, nav, *settings);
    page.show();
    spin();
    page.openSheet();
    spin();
    page.typeDraft("Breakfast\n3 eggs 215kcal");
    // Sync or the copy tab changes the stored text while the draft waits.
    setFood("Breakfast\n2 eggs 145kcal P13 C1 F10\nSnack\napple 95kcal");
    page.saveDraft();
    spin();
    EXPECT_EQ(food().toStdString(), "Breakfast\n3 eggs 215kcal\nSnack\napple 95kcal");
}

TEST_F(FoodPage, CopyTabListsFourteenEarlierDays)
{
    for (int i = 1; i <= 16; ++i) setFood(QString("Lunch\nrice %1kcal").arg(100 + i), kToday.addDays(-i));
    setFood("Dinner\nlater 1kcal", kToday.addDays(1));
    store->save();
    FoodView page(*store, nav, *settings);
    const QList<CopyDay> days = page.copyDays();
    ASSERT_EQ(days.size(), 14);
    EXPECT_EQ(days.first().date, kToday.addDays(-1));
    EXPECT_EQ(days.last().date, kToday.addDays(-14));
    EXPECT_EQ(days.first().title, "101 kcal");
    EXPECT_TRUE(days.first().parts.isEmpty());

    // A day emptied in memory drops out, leaving fewer than 14.
    store->day(kToday.addDays(-2)).food = "";
    EXPECT_EQ(page.copyDays().size(), 13);

    // Whole day or one meal, through the merge.
    setFood("Breakfast\negg 70kcal\nLunch\nrice 200kcal", kToday.addDays(-1));
    EXPECT_EQ(page.copyDays().first().parts, (QStringList{"Breakfast", "Lunch"}));
    EXPECT_EQ(page.copy(kToday.addDays(-1), 1), "Copied Lunch from " + weekdayDayMonthShort(kToday.addDays(-1)) + ".");
    EXPECT_EQ(food(), "Lunch\nrice 200kcal");
    EXPECT_EQ(page.copy(kToday.addDays(-3), std::nullopt), "Copied Lunch from " + weekdayDayMonthShort(kToday.addDays(-3)) + ".");
    setFood("egg 70kcal", kToday.addDays(-4));
    EXPECT_EQ(page.copy(kToday.addDays(-4), std::nullopt), "Copied the food from " + weekdayDayMonthShort(kToday.addDays(-4)) + ".");
}

TEST_F(FoodPage, CopyListErrorIsCaught)
{
    FoodView page(*store, nav, *settings);
    store->db().execute("ALTER TABLE food RENAME TO food_gone");
    QList<CopyDay> days;
    EXPECT_NO_THROW(days = page.copyDays());
    EXPECT_TRUE(days.isEmpty());
    EXPECT_FALSE(page.copyError().isEmpty());
    page.setTab(SheetTab::copy);
    EXPECT_NO_THROW(page.openSheet());
    spin();
    page.closeSheet();
    page.setTab(SheetTab::text);
    store->db().execute("ALTER TABLE food_gone RENAME TO food");
}

TEST_F(FoodPage, NutritionSplitAndProteinWeek)
{
    // Monday 13 g, Wednesday (the page's date) 26 g.
    setFood("2 eggs 145kcal P13 C1 F10", kToday.addDays(-2));
    setFood("4 eggs 290kcal P26 C2 F20 fiber1.5");
    settings->proteinGoal = 100;
    settings->kcalGoal = 2000;
    FoodView page(*store, nav, *settings);
    page.resize(900, 1200);
    page.show();
    spin();
    const QStringList caps = page.nutrition()->captions();
    ASSERT_EQ(caps.size(), 5);
    EXPECT_EQ(caps.at(0), "74g to go · goal 100g");
    EXPECT_EQ(caps.at(1), "223g to go · goal 225g");
    EXPECT_EQ(caps.at(2), "47g to go · goal 67g");
    EXPECT_EQ(caps.at(3), "36 3 61"); // 104, 8 and 180 kcal
    EXPECT_EQ(page.nutrition()->fiberLine(), "fiber 1.5g");

    ProteinWeekView* week = page.proteinWeek();
    EXPECT_EQ(week->barTip(0), "Mon: 13g protein");
    EXPECT_EQ(week->barTip(1), "Tue: nothing logged");
    EXPECT_EQ(week->barTip(2), "Wed: 26g protein");
    EXPECT_TRUE(week->barCurrent(2));
    EXPECT_FALSE(week->barCurrent(0));
    // The top is 1.2 × the goal: 26 g stands 26 px of 120 high, an empty day 4.
    EXPECT_EQ(week->barRect(2).height(), 26);
    EXPECT_EQ(week->barRect(1).height(), 4);

    EXPECT_FALSE(page.nutrition()->splitShown());
    page.nutrition()->toggleSplit();
    EXPECT_TRUE(page.nutrition()->splitShown());
}

// A field paints every pixel of its box, so nothing behind it is painted
// again when it changes.
TEST_F(FoodPage, AFieldPaintsItsWholeBox)
{
    for (const bool numeric : {false, true}) {
        FoodField field(numeric);
        field.setText(numeric ? "95" : "1 apple");
        field.resize(200, 38);
        QImage img(field.size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::magenta);
        field.render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
        bool covered = true;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) covered = covered && img.pixel(x, y) != QColor(Qt::magenta).rgb();
        EXPECT_TRUE(covered) << "numeric " << numeric;
        EXPECT_TRUE(field.testAttribute(Qt::WA_OpaquePaintEvent));
    }
}

// Changing one item's calories repaints that item's field and what shows the
// totals, not the other rows, nor the macro tiles and the protein week the
// change leaves as they were.
TEST_F(FoodPage, ACommitRepaintsOnlyWhatItChanged)
{
    // No motion: a bar still filling from the page's first paint would paint.
    setReducedMotion(true);
    const auto motion = qScopeGuard([] { setReducedMotion(false); });
    setFood("Lunch\n2 eggs 145kcal P13 C1 F10\n1 zorblax 95kcal");
    FoodView page(*store, nav, *settings);
    page.resize(1100, 1400);
    page.show();
    spin();
    MealCard* card = page.card(MealKey::lunch);
    ASSERT_NE(card, nullptr);
    card->startAt(1, true);
    spin();
    FoodField* kcal = card->kcalField(1);
    ASSERT_NE(kcal, nullptr);
    ASSERT_TRUE(kcal->hasFocus());

    std::optional<scenario::PaintedWidgets> painted;
    const auto paintedUnder = [&painted](QWidget* top) {
        QStringList out;
        for (QObject* o : std::as_const(painted->seen))
            if (o == top || top->isAncestorOf(static_cast<QWidget*>(o))) out << typeid(*o).name();
        return out.join(", ").toStdString();
    };
    QWidget* firstRow = card->itemField(0)->parentWidget();
    spin();
    painted.emplace();
    kcal->selectAll();
    QTest::keyClicks(kcal, "90");
    card->addField()->setFocus();
    spin();
    painted->stop();

    EXPECT_TRUE(food().contains("1 zorblax 90kcal")) << food().toStdString();
    EXPECT_TRUE(painted->seen.contains(kcal));
    EXPECT_EQ(paintedUnder(firstRow), "");
    EXPECT_EQ(paintedUnder(page.nutrition()), "");
    EXPECT_EQ(paintedUnder(page.proteinWeek()), "");
}

TEST_F(FoodPage, CardLeavesComposedTextAloneAndEscapeRevertsOneField)
{
    setFood("Lunch\n200g rice 260kcal\n1 apple 95kcal");
    FoodView page(*store, nav, *settings);
    page.resize(900, 1000);
    page.show();
    spin();
    MealCard* card = page.card(MealKey::lunch);
    card->startAt(0);
    spin();
    ASSERT_EQ(card->rowCount(), 2);

    // Text being composed is not added by Enter.
    FoodField* add = card->addField();
    add->setFocus();
    QInputMethodEvent compose(QStringLiteral("ba"), {});
    QApplication::sendEvent(add, &compose);
    EXPECT_TRUE(add->composing());
    QTest::keyClick(add, Qt::Key_Return);
    spin();
    EXPECT_EQ(card->rowCount(), 2);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("banana"));
    QApplication::sendEvent(add, &commit);
    EXPECT_FALSE(add->composing());
    QTest::keyClick(add, Qt::Key_Return);
    spin();
    EXPECT_EQ(card->rowCount(), 3);
    EXPECT_TRUE(food().contains("\nbanana")) << food().toStdString();

    // Escape undoes the typing in its own field, and text left in the add
    // field still becomes an item.
    QTest::keyClicks(add, "1 pear");
    retype(card->itemField(0), "300g rice");
    QTest::keyClick(card->itemField(0), Qt::Key_Escape);
    spin();
    EXPECT_FALSE(card->editing());
    EXPECT_TRUE(food().startsWith("Lunch\n200g rice 260kcal\n1 apple 95kcal")) << food().toStdString();
    EXPECT_TRUE(food().endsWith("\n1 pear")) << food().toStdString();
}

TEST_F(FoodPage, AnotherDateDropsTheDraft)
{
    FoodView page(*store, nav, *settings);
    page.show();
    spin();
    page.openSheet();
    spin();
    page.typeDraft("Lunch\nrice");
    ASSERT_TRUE(page.dirty());
    nav.setDate(kToday.addDays(1));
    spin();
    EXPECT_EQ(page.date(), kToday.addDays(1));
    EXPECT_FALSE(page.draft().has_value());
    EXPECT_FALSE(page.sheetOpen());
    EXPECT_EQ(food(), "");
}

TEST_F(FoodPage, NarrowPageShowsItsSheetAtTheBottom)
{
    setFood("Breakfast\n1 banana 105kcal P1 C27 F0\n250ml milk 160kcal P8 C12 F9\nLunch\n1bowl beef noodles 450kcal");
    FoodView page(*store, nav, *settings);
    struct Case {
        QSize size;
        bool centered;
    };
    const Case cases[] = {{{420, 800}, false}, {{420, 520}, false}, {{599, 800}, false}, {{600, 800}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size.width());
        page.resize(c.size);
        page.show();
        spin();
        page.openSheet();
        spin();
        ASSERT_TRUE(page.sheetOpen());
        NoteSheet* sheet = page.sheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->centered(), c.centered);
        const QRect card = sheet->cardGeometry();
        if (c.centered) {
            EXPECT_EQ(card.center().x(), sheet->rect().center().x());
        } else {
            EXPECT_EQ(card.bottom() + 1, sheet->height() - 12);
            EXPECT_EQ(card.width(), std::min(480, c.size.width() - 24));
        }
        EXPECT_GE(card.top(), 0);
        page.closeSheet();
        spin();
    }
    // An open sheet follows the page across the 600 px line.
    page.resize(420, 800);
    page.openSheet();
    spin();
    ASSERT_FALSE(page.sheet()->centered());
    page.resize(700, 800);
    spin();
    EXPECT_TRUE(page.sheet()->centered());
    EXPECT_EQ(page.sheet()->cardGeometry().center().x(), page.sheet()->rect().center().x());
}
