// Number fields that refuse or bound what is typed say so in the field, on
// the real root view: Settings' goals, the goals page's body rows, an
// exercise card and a meal card.
#include "shell/root_view.h"

#include "food/food.h"
#include "food/food_parts_view.h"
#include "food/food_view.h"
#include "kit/field_note_widget.h"
#include "l10n/app_localizations.h"
#include "onboarding/goals_view.h"
#include "onboarding/onboarding_kit_view.h"
#include "settings/settings_controls_view.h"
#include "settings/settings_view.h"
#include "store/i18n.h"
#include "store/settings.h"
#include "training/exercise_card_view.h"
#include "training/training.h"
#include "training/training_view.h"
#include "../support/root_scenario.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace kirro;
using scenario::settle;

namespace {

void click(QWidget* w)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    settle();
}

const QDate kToday(2025, 3, 12);

struct NumberFields : scenario::RootScenario {
    NumberFields() : RootScenario(kToday) {}

    void seedAndOpen()
    {
        {
            Store seed(dir.path());
            seed.day(kToday).training = QStringLiteral("Squat 60kg 5x3");
            seed.day(kToday).food = QStringLiteral("Lunch\nrice 200kcal");
            seed.changed(WeekId::of(kToday));
            seed.save();
        }
        ASSERT_NO_FATAL_FAILURE(open(QSize(1200, 850)));
    }

    template <class W>
    W* page(Screen s)
    {
        return shell->root->pageArea(s) ? shell->root->pageArea(s)->findChild<W*>() : nullptr;
    }

    // Replaces the field's text by typing, key by key, as a user would.
    static void retype(QLineEdit* f, const QString& text)
    {
        f->setFocus(Qt::OtherFocusReason);
        settle();
        f->selectAll();
        QTest::keyClick(f, Qt::Key_Backspace);
        QTest::keyClicks(f, text);
    }

    // Moves the focus out of every field.
    void leave()
    {
        shell->root->setFocus(Qt::OtherFocusReason);
        settle();
    }
};

} // namespace

TEST_F(NumberFields, SettingsGoalsBoundWhatIsTypedAndSaySo)
{
    ASSERT_NO_FATAL_FAILURE(seedAndOpen());
    shell->nav.go(Screen::settings);
    settle();
    auto* settings = page<SettingsView>(Screen::settings);
    ASSERT_TRUE(settings);
    // The goals' one bound, the same the settings file and the goals page keep.
    const QString kcalNote = l10n().fieldWholeNumberUpTo(number(6300));
    const QString proteinNote = l10n().fieldWholeNumberUpTo(number(400));
    struct Row {
        bool kcal;
        const char* typed;
        int stored;
        const char* shown;
        bool noted;
    };
    for (const Row& r : {
             Row{true, "2400", 2400, "2400", false},
             Row{true, "6300", 6300, "6300", false},
             Row{true, "7000", 6300, "6300", true},
             // Too long for any count: still the cap, never 0.
             Row{true, "99999999999999999999", 6300, "6300", true},
             // Letters and signs are dropped, and that is said too.
             Row{true, "-50abc1e9", 5019, "5019", true},
             Row{false, "450", 400, "400", true},
             Row{false, "150", 150, "150", false},
         }) {
        SCOPED_TRACE(r.typed);
        NumberField* field = r.kcal ? settings->kcalField() : settings->proteinField();
        retype(field->edit(), QString::fromUtf8(r.typed));
        EXPECT_EQ(field->text(), QString::fromUtf8(r.shown));
        EXPECT_EQ(r.kcal ? shell->settings.kcalGoal : shell->settings.proteinGoal, r.stored);
        EXPECT_EQ(fieldNote(field->edit()), r.noted ? (r.kcal ? kcalNote : proteinNote) : QString());
        leave();
        EXPECT_EQ(fieldNote(field->edit()), QString()); // it goes with the focus
    }
}

// The goals page's estimate for the largest body it offers is saved, read back
// after a restart, and kept when another setting is saved: never taken for
// absent and replaced by the default, which the synced row would carry to
// every device.
TEST_F(NumberFields, TheLargestEstimateOutlivesARestartAndAnotherSettingsSave)
{
    const QString file = dir.filePath(QStringLiteral("settings.json"));
    Settings(file).save(); // a user past the onboarding, on the defaults
    readSettings = true;
    ASSERT_NO_FATAL_FAILURE(seedAndOpen());
    shell->nav.go(Screen::settings);
    settle();
    auto* settingsPage = page<SettingsView>(Screen::settings);
    ASSERT_TRUE(settingsPage);
    ASSERT_EQ(settingsPage->kcalField()->text(), QStringLiteral("2200"));

    // Male, 14, 220 cm, 200 kg, very active, build.
    click(settingsPage->workItOutButton());
    auto* goals = qobject_cast<GoalsPage*>(shell->root->routeView());
    ASSERT_TRUE(goals);
    auto* body = goals->findChild<BodyStep*>();
    ASSERT_TRUE(body);
    click(body->sexCard(false));
    for (const auto& [row, typed] : {std::pair{0, "14"}, std::pair{1, "220"}, std::pair{2, "200"}}) {
        QLineEdit* field = body->row(row)->field();
        retype(field, QString::fromLatin1(typed));
        QTest::keyClick(field, Qt::Key_Return);
        settle();
    }
    click(goals->mainKey()); // "Next"
    auto* aim = goals->findChild<AimStep*>();
    ASSERT_TRUE(aim);
    click(aim->activityCard(3));
    click(aim->aimCard(2));
    EXPECT_EQ(goals->draft()->body(), (Body{false, 14, 220, 200, 3, Aim::gain}));
    EXPECT_EQ(aim->card()->kcalText(), number(6300) + QStringLiteral(" kcal"));
    EXPECT_EQ(aim->card()->proteinText(), QStringLiteral("360 ") + l10n().goalsGProtein());
    click(goals->mainKey()); // "Use these"
    ASSERT_FALSE(shell->root->routeView());
    EXPECT_EQ(settingsPage->kcalField()->text(), QStringLiteral("6300"));
    auto fileText = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    EXPECT_TRUE(fileText().contains("\"kcalGoal\": 6300,"));
    auto row = [&](const char* key) { return shell->store.db().row(QStringLiteral("settings"), QString::fromLatin1(key)); };
    ASSERT_TRUE(row("kcalGoal"));
    EXPECT_EQ(row("kcalGoal")->value(QStringLiteral("value")).toString(), QStringLiteral("6300"));
    const QString stamp = row("kcalGoal")->value(QStringLiteral("hlc")).toString();

    // A restart: the goals read as saved.
    close();
    ASSERT_NO_FATAL_FAILURE(open(QSize(1200, 850)));
    EXPECT_EQ(shell->settings.kcalGoal, 6300);
    EXPECT_EQ(shell->settings.proteinGoal, 360);
    shell->nav.go(Screen::settings);
    settle();
    settingsPage = page<SettingsView>(Screen::settings);
    ASSERT_TRUE(settingsPage);
    EXPECT_EQ(settingsPage->kcalField()->text(), QStringLiteral("6300"));
    EXPECT_EQ(settingsPage->proteinField()->text(), QStringLiteral("360"));

    // Another setting is changed and saved as the page is left: the goals
    // stay, in the file and in the synced row, under the same stamp.
    retype(settingsPage->modelField()->edit(), QStringLiteral("claude-other"));
    shell->nav.go(Screen::week);
    settle();
    EXPECT_TRUE(fileText().contains("\"model\": \"claude-other\""));
    EXPECT_TRUE(fileText().contains("\"kcalGoal\": 6300,"));
    EXPECT_EQ(row("kcalGoal")->value(QStringLiteral("value")).toString(), QStringLiteral("6300"));
    EXPECT_EQ(row("kcalGoal")->value(QStringLiteral("hlc")).toString(), stamp);
    EXPECT_EQ(row("proteinGoal")->value(QStringLiteral("value")).toString(), QStringLiteral("360"));
}

// A stored body outside the page's ranges estimates past the goals' bound:
// the card offers the bound and says so, and that is what is saved.
TEST_F(NumberFields, AnEstimatePastTheBoundIsOfferedAndSavedAtTheBoundWithANote)
{
    const QString file = dir.filePath(QStringLiteral("settings.json"));
    {
        Settings seed(file);
        seed.body = Body{false, 14, 250, 250, 3, Aim::gain};
        seed.save();
    }
    readSettings = true;
    ASSERT_NO_FATAL_FAILURE(seedAndOpen());
    shell->nav.go(Screen::settings);
    settle();
    auto* settingsPage = page<SettingsView>(Screen::settings);
    ASSERT_TRUE(settingsPage);
    click(settingsPage->workItOutButton());
    auto* goals = qobject_cast<GoalsPage*>(shell->root->routeView());
    ASSERT_TRUE(goals);
    click(goals->mainKey()); // "Next"
    auto* aim = goals->findChild<AimStep*>();
    ASSERT_TRUE(aim);
    const QString kcalBound = l10n().fieldWholeNumberUpTo(number(6300) + QStringLiteral(" kcal"));
    const QString proteinBound = l10n().fieldWholeNumberUpTo(number(400) + QStringLiteral(" g"));
    // Build: 7600 kcal and 450 g, both past.
    EXPECT_EQ(aim->card()->kcalText(), number(6300) + QStringLiteral(" kcal"));
    EXPECT_EQ(aim->card()->proteinText(), QStringLiteral("400 ") + l10n().goalsGProtein());
    EXPECT_EQ(aim->card()->boundText(), kcalBound + QStringLiteral(" · ") + proteinBound);
    click(aim->aimCard(1)); // stay: 6900 kcal past, 400 g at the bound
    EXPECT_EQ(aim->card()->kcalText(), number(6300) + QStringLiteral(" kcal"));
    EXPECT_EQ(aim->card()->boundText(), kcalBound);
    click(aim->aimCard(0)); // lose fat: 5850 kcal, 500 g past
    EXPECT_EQ(aim->card()->kcalText(), number(5850) + QStringLiteral(" kcal"));
    EXPECT_EQ(aim->card()->proteinText(), QStringLiteral("400 ") + l10n().goalsGProtein());
    EXPECT_EQ(aim->card()->boundText(), proteinBound);
    click(aim->aimCard(2));
    click(goals->mainKey()); // "Use these"
    ASSERT_FALSE(shell->root->routeView());
    EXPECT_EQ(shell->settings.kcalGoal, 6300);
    EXPECT_EQ(shell->settings.proteinGoal, 400);
    EXPECT_EQ(settingsPage->kcalField()->text(), QStringLiteral("6300"));
    // The body itself is kept as it was.
    EXPECT_EQ(shell->settings.body, (Body{false, 14, 250, 250, 3, Aim::gain}));
    // Within the ranges nothing is said.
    click(settingsPage->workItOutButton());
    goals = qobject_cast<GoalsPage*>(shell->root->routeView());
    ASSERT_TRUE(goals);
    goals->draft()->setBody(Body{false, 14, 220, 200, 3, Aim::gain});
    click(goals->mainKey());
    aim = goals->findChild<AimStep*>();
    ASSERT_TRUE(aim);
    EXPECT_EQ(aim->card()->boundText(), QString());
}

TEST_F(NumberFields, BodyRowsRefuseTextThatIsNoNumberAndBoundNumbersWithANote)
{
    ASSERT_NO_FATAL_FAILURE(seedAndOpen());
    GoalsPage::open(shell->nav, [](bool) {});
    settle();
    auto* goals = qobject_cast<GoalsPage*>(shell->root->routeView());
    ASSERT_TRUE(goals);
    auto* body = goals->findChild<BodyStep*>();
    ASSERT_TRUE(body);
    const std::array<QString, 3> notes = {l10n().fieldWholeNumberFrom(number(14), number(90)),
                                          l10n().fieldWholeNumberFrom(number(130), number(220)),
                                          l10n().fieldWholeNumberFrom(number(35), number(200))};
    auto valueOf = [&](int row) {
        const Body b = goals->draft()->body();
        return row == 0 ? b.age : row == 1 ? b.height : b.weight;
    };

    // Text that is no whole number is refused and kept as typed, to be mended.
    struct Refused {
        int row;
        const char* typed;
    };
    for (const Refused& r : {Refused{2, "-50abc1e9"}, Refused{2, "1e2"}, Refused{2, "72.5"}, Refused{0, "-30"},
                             Refused{1, "1 80"}}) {
        SCOPED_TRACE(r.typed);
        QLineEdit* field = body->row(r.row)->field();
        ASSERT_TRUE(field);
        const int before = valueOf(r.row);
        retype(field, QString::fromUtf8(r.typed));
        QTest::keyClick(field, Qt::Key_Return);
        settle();
        EXPECT_EQ(valueOf(r.row), before);
        EXPECT_EQ(field->text(), QString::fromUtf8(r.typed));
        EXPECT_EQ(fieldNote(field), notes[size_t(r.row)]);
        // Leaving the field refuses it again, still saying why.
        leave();
        EXPECT_EQ(valueOf(r.row), before);
        EXPECT_EQ(fieldNote(field), notes[size_t(r.row)]);
        // Mending the text takes the note away.
        field->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(field, Qt::Key_End);
        QTest::keyClick(field, Qt::Key_Backspace);
        EXPECT_EQ(fieldNote(field), QString());
        leave();
    }

    // A number lands inside the range; when it had to be moved, that is said.
    struct Bounded {
        int row;
        const char* typed;
        int stored;
        bool noted;
    };
    for (const Bounded& r : {Bounded{2, "72", 72, false}, Bounded{2, "500", 200, true}, Bounded{2, "34", 35, true},
                             Bounded{1, "99999999999", 220, true}, Bounded{0, "91", 90, true}, Bounded{1, "181", 181, false}}) {
        SCOPED_TRACE(r.typed);
        QLineEdit* field = body->row(r.row)->field();
        retype(field, QString::fromUtf8(r.typed));
        QTest::keyClick(field, Qt::Key_Return);
        settle();
        EXPECT_EQ(valueOf(r.row), r.stored);
        EXPECT_EQ(field->text(), QString::number(r.stored));
        EXPECT_EQ(fieldNote(field), r.noted ? notes[size_t(r.row)] : QString());
        leave();
    }
}

TEST_F(NumberFields, ExerciseCardFieldsSayWhatTheyRefuse)
{
    ASSERT_NO_FATAL_FAILURE(seedAndOpen());
    shell->nav.go(Screen::training, kToday);
    settle();
    auto* training = page<TrainingView>(Screen::training);
    ASSERT_TRUE(training);
    ASSERT_EQ(training->cards().size(), 1);
    ExerciseCard* card = training->cards().first();
    card->startEdit(0);
    settle();
    QLineEdit* reps = card->field(QStringLiteral("r0"));
    QLineEdit* kg = card->field(QStringLiteral("k0"));
    ASSERT_TRUE(reps && kg);

    // A fourth digit of reps, a letter, a second point in a weight: refused
    // key by key, each time with the field's rule.
    retype(reps, QStringLiteral("1000"));
    EXPECT_EQ(reps->text(), QStringLiteral("100"));
    EXPECT_EQ(fieldNote(reps), l10n().fieldWholeNumberUpTo(number(kMaxReps)));
    QTest::keyClick(reps, Qt::Key_Return); // on to the next field
    settle();
    EXPECT_EQ(fieldNote(reps), QString());
    retype(kg, QStringLiteral("62.5.x"));
    EXPECT_EQ(kg->text(), QStringLiteral("62.5"));
    EXPECT_EQ(fieldNote(kg), l10n().fieldNumberUpTo(number(qint64(kMaxKg))));

    // What the fields held is what is stored.
    leave();
    const Session s = parseTraining(shell->store.day(kToday).training);
    ASSERT_EQ(s.exercises.size(), 1);
    ASSERT_EQ(s.exercises[0].sets.size(), 3);
    EXPECT_EQ(s.exercises[0].sets[0], TSet(100, 62.5));
    EXPECT_TRUE(s.exercises[0].clean);
}

TEST_F(NumberFields, AMealCountBeyondAnyItemIsRefusedInTheField)
{
    ASSERT_NO_FATAL_FAILURE(seedAndOpen());
    shell->nav.go(Screen::food, kToday);
    settle();
    auto* food = page<FoodView>(Screen::food);
    ASSERT_TRUE(food);
    MealCard* card = food->card(MealKey::lunch);
    ASSERT_TRUE(card);
    card->startAt(0, true);
    settle();
    const QString note = l10n().fieldNumberUpTo(number(kMaxItemKcal));
    for (const char* typed : {"99999999", "100000", "-5", "1e3", "two hundred"}) {
        SCOPED_TRACE(typed);
        FoodField* kcal = card->kcalField(0);
        retype(kcal, QString::fromUtf8(typed));
        QTest::keyClick(kcal, Qt::Key_Return); // on to the add field: the row is taken
        settle();
        EXPECT_EQ(kcal->text(), QString::fromUtf8(typed));
        EXPECT_EQ(fieldNote(kcal), note);
        EXPECT_EQ(shell->store.day(kToday).food, QStringLiteral("Lunch\nrice 200kcal"));
        // Done does not drop it unseen: editing stays, on the refused field.
        click(card->doneButton());
        settle();
        EXPECT_TRUE(card->editing());
        EXPECT_TRUE(kcal->hasFocus());
        EXPECT_EQ(fieldNote(kcal), note);
    }
    FoodField* kcal = card->kcalField(0);
    retype(kcal, QStringLiteral("99999"));
    EXPECT_EQ(fieldNote(kcal), QString());
    click(card->doneButton());
    settle();
    EXPECT_FALSE(card->editing());
    EXPECT_TRUE(shell->store.day(kToday).food.startsWith(QStringLiteral("Lunch\nrice 99999kcal")))
        << shell->store.day(kToday).food.toStdString();
}
