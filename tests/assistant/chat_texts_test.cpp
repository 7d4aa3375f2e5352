// The chat panel's texts and rules as plain functions: reply times, which
// reply offers Undo, and what a change card shows for each kind of change.
#include "assistant/chat_texts.h"
#include "base/clock.h"
#include "l10n/app_localizations.h"
#include "store/i18n.h"

#include <gtest/gtest.h>

using namespace kirro;

namespace {

// Every relative day below is counted from this fixed noon, so results don't depend on when the
// tests run: 12 October is yesterday, 14 October is tomorrow, and other dates get the weekday
// form.
const QDateTime kNow(QDate(2026, 10, 13), QTime(12, 0)); // a Tuesday

// Fills only kind, verb, lines and title. Tests that need before, date or detail set them on the
// result. Without a title the card has to fall back to a name for the kind.
Change change(ChangeKind kind, const QString& verb, QStringList lines, QString title = {})
{
    Change c;
    c.kind = kind;
    c.verb = verb;
    c.lines = std::move(lines);
    c.title = std::move(title);
    return c;
}

// An empty DaySnapshot is enough here: undoRow asks that the reply has something to put back, not
// what the snapshot holds.
ChatMessage reply(QList<Change> changes, bool withSnapshot = true)
{
    ChatMessage m;
    m.text = QStringLiteral("ok");
    m.changes = std::move(changes);
    if (withSnapshot) m.before.append({QDate(2026, 10, 13), DaySnapshot{}});
    return m;
}

ChatMessage user()
{
    ChatMessage m;
    m.fromUser = true;
    m.text = QStringLiteral("hi");
    return m;
}

// The language is shared by the whole process, so it is set again before each test of this
// fixture. The aliases TookText and Card give suites their own names over the same setup; plain
// TEST cases run with whichever language is current.
struct English : ::testing::Test {
    void SetUp() override { useLanguage(englishLanguage()); }
};

} // namespace

using TookText = English;

TEST_F(TookText, Thresholds)
{
    // The form is chosen from the raw milliseconds and rounded afterwards, so 9999 still gets a
    // decimal and reads 10.0s, and 59999 reads 60s. From 60000 on, rounding to whole seconds comes
    // before the split: 3599600 becomes 3600 seconds, shown as 60m 0s and not 59m 60s. There is no
    // hour unit at that point.
    const std::pair<qint64, const char*> cases[] = {
        {0, "0.0s"}, {4200, "4.2s"}, {9949, "9.9s"}, {9999, "10.0s"}, {10000, "10s"}, {12600, "13s"},
        {59499, "59s"}, {59999, "60s"}, {60000, "1m 0s"}, {75400, "1m 15s"}, {3599600, "60m 0s"},
    };
    for (auto [ms, text] : cases) EXPECT_EQ(tookText(ms), QString::fromUtf8(text)) << ms;
}

TEST_F(TookText, DecimalFollowsTheLocale)
{
    // ASSERT ends the test here if German can't be set, as the comparisons below would then check
    // another language. The half in 4.25 rounds up to 4,3.
    ASSERT_TRUE(useLanguage(resolveLanguage(QStringLiteral("de"))));
    EXPECT_EQ(tookText(4200), QStringLiteral("4,2 s"));
    EXPECT_EQ(macroGrams(4.25), QStringLiteral("4,3"));
    // Put back for the plain TEST cases, which have no SetUp to choose a language.
    useLanguage(englishLanguage());
}

TEST(UndoRow, NewestUndoableReplyWithChanges)
{
    const Change food = change(ChangeKind::food, "added", {"eggs 140kcal"});
    QList<ChatMessage> rows{user(), reply({food}), user(), reply({food})};
    // The result is an index into the list: the replies sit at 1 and 3, the user's rows at 0 and
    // 2. Marking row 3 undone moves the offer to row 1, and with both undone the answer is -1.
    EXPECT_EQ(undoRow(rows), 3);

    rows[3].undone = true; // stepping back reply by reply
    EXPECT_EQ(undoRow(rows), 1);
    rows[1].undone = true;
    EXPECT_EQ(undoRow(rows), -1);
}

TEST(UndoRow, RowsThatNeverOfferUndo)
{
    const Change food = change(ChangeKind::food, "added", {"eggs"});
    // Each of these three rows breaks just one condition: no changes, no snapshot, or written by
    // the user. The last keeps its changes and snapshot, so only fromUser can rule it out.
    ChatMessage noChanges = reply({});
    ChatMessage noSnapshot = reply({food}, false);
    ChatMessage fromUser = reply({food});
    fromUser.fromUser = true;
    EXPECT_EQ(undoRow({noChanges}), -1);
    EXPECT_EQ(undoRow({noSnapshot}), -1) << "nothing to put back";
    EXPECT_EQ(undoRow({fromUser}), -1);
    // A newer reply without changes does not hide an older one with them.
    EXPECT_EQ(undoRow({reply({food}), user(), noChanges}), 0);
}

TEST(UndoRow, ServerErrorWithHandleOffersUndo)
{
    // The server changed the journal before it failed: its handle undoes that.
    ChatMessage failed;
    failed.isError = true;
    failed.text = QStringLiteral("Too many requests");
    failed.undoToken = QStringLiteral("u-1");
    // This row has no changes and no snapshot, so the undo token alone makes it count, even though
    // it is an error.
    EXPECT_EQ(undoRow({user(), failed}), 1);
    // An error row of this device without changes has nothing to undo.
    ChatMessage local;
    local.isError = true;
    local.text = QStringLiteral("No connection");
    EXPECT_EQ(undoRow({user(), local}), -1);
}

TEST(CanSend, TextPhotosAndBusy)
{
    // Text of nothing but white space counts as empty, yet one photo is enough to send without
    // text. Busy overrides both.
    EXPECT_FALSE(canSend("   \n ", 0, false));
    EXPECT_TRUE(canSend("   ", 1, false));
    EXPECT_TRUE(canSend(" eggs ", 0, false));
    EXPECT_FALSE(canSend("eggs", 1, true));
}

using Card = English;

TEST_F(Card, FoodAddedWithoutTitle)
{
    // The figure is the sum over the lines, 140 + 90 = 230, with a plus sign for added food. The
    // empty title falls back to the label of MealKey::other.
    const CardModel m = cardModel(change(ChangeKind::food, "added", {"eggs 140kcal", "toast 90kcal"}), false, kNow);
    EXPECT_EQ(m.title, mealName(MealKey::other));
    EXPECT_TRUE(m.subtitle.startsWith(QStringLiteral("Logged")));
    EXPECT_EQ(m.kcal, QStringLiteral("+230 kcal"));
    EXPECT_FALSE(m.macros) << "no item carries macros";
    EXPECT_FALSE(m.gone);
}

TEST_F(Card, FoodRemovedIsMinusAndGone)
{
    const CardModel m = cardModel(change(ChangeKind::food, "removed", {"eggs 140kcal P12 C1 F10", "toast 90kcal P3 C15 F1"}),
                                  false, kNow);
    // The sign is U+2212, the true minus, which looks much like a hyphen but doesn't compare equal
    // to one. The undone flag is false here, so gone comes from the verb alone.
    EXPECT_EQ(m.kcal, QStringLiteral("\u2212230 kcal"));
    EXPECT_TRUE(m.gone);
    EXPECT_FALSE(m.macros) << "a removal shows no macros";
}

TEST_F(Card, MacroRowNeedsTwoItemsAndMacros)
{
    // One of two items with macros is enough for the row, and the toast adds nothing to the
    // protein of 12. ASSERT must come before the arrow, since reading an empty optional is
    // undefined.
    const CardModel two = cardModel(change(ChangeKind::food, "added", {"eggs 140kcal P12 C1 F10", "toast 90kcal"}), false, kNow);
    ASSERT_TRUE(two.macros);
    EXPECT_DOUBLE_EQ(two.macros->protein, 12);
    const CardModel one = cardModel(change(ChangeKind::food, "added", {"eggs 140kcal P12 C1 F10"}), false, kNow);
    EXPECT_FALSE(one.macros);
    // Same change as the first card, but undone: the card counts as gone and loses its macro row.
    const CardModel undone = cardModel(change(ChangeKind::food, "added", {"eggs 140kcal P12 C1 F10", "toast 90kcal"}), true, kNow);
    EXPECT_TRUE(undone.gone);
    EXPECT_FALSE(undone.macros);
}

TEST_F(Card, ChangedShowsNoFigureAndKeepsBefore)
{
    Change c = change(ChangeKind::food, "changed", {"eggs 160kcal"}, "breakfast");
    // The earlier text is parsed like a food line, so the card can offer its 140 kcal as a number.
    // The new 160 gives no signed figure, because a change is neither a gain nor a loss.
    c.before = QStringLiteral("eggs 140kcal");
    const CardModel m = cardModel(c, false, kNow);
    EXPECT_FALSE(m.kcal);
    ASSERT_TRUE(m.beforeItem);
    EXPECT_EQ(m.beforeItem->kcal, 140);
    EXPECT_EQ(m.title, QStringLiteral("Breakfast")) << "an English meal label in any case";
}

TEST_F(Card, TitlesByKind)
{
    // A German meal title stays as written under the English language, and so does a free title
    // such as Errands. Leg day is a known training kind and goes through the translated label. An
    // empty title gives the name of the kind.
    EXPECT_EQ(cardTitle(change(ChangeKind::food, "added", {}, "Frühstück")), QStringLiteral("Frühstück"));
    EXPECT_EQ(cardTitle(change(ChangeKind::todo, "added", {})), QStringLiteral("To-do"));
    EXPECT_EQ(cardTitle(change(ChangeKind::note, "added", {})), QStringLiteral("Note"));
    EXPECT_EQ(cardTitle(change(ChangeKind::training, "added", {})), QStringLiteral("Training"));
    EXPECT_EQ(cardTitle(change(ChangeKind::training, "added", {}, "Leg day")), l10n().trainingKindLegDay());
    EXPECT_EQ(cardTitle(change(ChangeKind::todo, "added", {}, "Errands")), QStringLiteral("Errands"));
}

TEST_F(Card, Verbs)
{
    struct Case {
        ChangeKind kind;
        const char* verb;
        QStringList lines;
        const char* shown;
    };
    // Training reads Planned when its lines have text after the bar but no sets before it. "Squat
    // 5x5 | 5x5" has sets in front, so it was done and reads Logged, as does training with no
    // lines at all. An unknown verb such as archived is shown unchanged.
    const Case cases[] = {
        {ChangeKind::training, "added", {"Squat | 5x5", "Bench | 3x8"}, "Planned"},
        {ChangeKind::training, "added", {"Squat 5x5 | 5x5"}, "Logged"},
        {ChangeKind::training, "added", {}, "Logged"},
        {ChangeKind::food, "added", {"eggs"}, "Logged"},
        {ChangeKind::todo, "added", {"call mum"}, "Added"},
        {ChangeKind::note, "added", {"x"}, "Added"},
        {ChangeKind::todo, "checked", {}, "Checked off"},
        {ChangeKind::todo, "unchecked", {}, "Unchecked"},
        {ChangeKind::food, "moved", {}, "Moved"},
        {ChangeKind::training, "renamed", {}, "Renamed"},
        {ChangeKind::note, "archived", {}, "archived"},
    };
    for (const Case& c : cases) EXPECT_EQ(verbText(change(c.kind, c.verb, c.lines)), QString::fromUtf8(c.shown)) << c.verb;
}

TEST_F(Card, DayAndDetailTexts)
{
    Change c = change(ChangeKind::training, "moved", {"Squat 5x5"});
    c.date = QDate(2026, 10, 12);
    c.detail = QStringLiteral("from 2026-10-14");
    // Verb, day and detail are joined by middle dots. The day stands alone and is capitalised,
    // while the same kind of word inside the detail is lower case.
    EXPECT_EQ(cardSubtitle(c, kNow), QStringLiteral("Moved · Yesterday · from tomorrow"));

    // Only recognised parts are rewritten: an English meal word gets its label's case, and a valid
    // date becomes a relative day. Month 13 makes no date, so that text passes through unchanged,
    // like the other phrases.
    const std::pair<const char*, const char*> details[] = {
        {"moved to food", "moved to food"},
        {"moved to LUNCH", "moved to Lunch"},
        {"moved to Mittag", "moved to Mittag"},
        {"from 2026-10-13", "from today"},
        {"from 2026-10-12", "from yesterday"},
        {"from 2026-13-45", "from 2026-13-45"},
        {"now a note", "now a note"},
        {"now a to do", "now a to do"},
        {"on 1 day", "on 1 day"},
        {"on 3 days", "on 3 days"},
        {"somewhere else", "somewhere else"},
    };
    for (auto [detail, shown] : details)
        EXPECT_EQ(detailText(QString::fromUtf8(detail), kNow), QString::fromUtf8(shown)) << detail;
    // A week ahead is beyond tomorrow, so the date form is used. The expected text calls the same
    // formatter, which keeps this test free of its exact layout.
    EXPECT_EQ(detailText(QStringLiteral("from 2026-10-20"), kNow), QStringLiteral("from ") + weekdayDayMonthShort(QDate(2026, 10, 20)));

    EXPECT_EQ(dayText(QDate(2026, 10, 13), kNow), QStringLiteral("Today"));
    EXPECT_EQ(dayText(QDate(2026, 10, 14), kNow), QStringLiteral("Tomorrow"));
    EXPECT_EQ(dayText(QDate(2026, 10, 9), kNow), weekdayDayMonthShort(QDate(2026, 10, 9)));
}

TEST(Near, DaylightSavingDaysStayOneDay)
{
    // 25 and 23 hour days around the European changes still count as one day.
    EXPECT_EQ(near(QDate(2026, 10, 24), QDateTime(QDate(2026, 10, 25), QTime(23, 0))), Near::yesterday);
    // From midnight to midnight this day lasts 23 hours where the clocks change, so whole days
    // counted as elapsed hours divided by 24 would give 0 instead of 1. The times are local, and
    // the result has to be the same in every zone.
    EXPECT_EQ(near(QDate(2026, 3, 30), QDateTime(QDate(2026, 3, 29), QTime(1, 0))), Near::tomorrow);
    EXPECT_EQ(near(QDate(2026, 3, 31), QDateTime(QDate(2026, 3, 29), QTime(1, 0))), Near::other);
}

TEST(Exercise, NameSetsAndNote)
{
    // Text after the bar is the note, even when it looks like repetitions, as in "10 8". Before
    // the bar, the first token like 3x8 starts the sets and takes the rest along, so 60kg belongs
    // to them. Outer spaces are dropped.
    const std::pair<const char*, ExerciseParts> cases[] = {
        {"Squat 5x5 | 3x5 heavy", {"Squat", "5x5", "3x5 heavy"}},
        {"  Pull-ups | 10 8  ", {"Pull-ups", "", "10 8"}},
        {"Bench press 3x8 60kg", {"Bench press", "3x8 60kg", ""}},
        {"Plank", {"Plank", "", ""}},
    };
    for (const auto& [line, parts] : cases) EXPECT_EQ(exerciseParts(QString::fromUtf8(line)), parts) << line;
}

TEST(Amount, BareCountsGetTimes)
{
    // Whole numbers, fraction signs and mixed numbers count as bare. An amount with a unit stays
    // as it is, and an empty one doesn't become a lone sign.
    EXPECT_EQ(amountText("2"), QStringLiteral("×2"));
    EXPECT_EQ(amountText("½"), QStringLiteral("×½"));
    EXPECT_EQ(amountText("1 1/2"), QStringLiteral("×1 1/2"));
    EXPECT_EQ(amountText("200g"), QStringLiteral("200g"));
    EXPECT_EQ(amountText(""), QString());
}

TEST_F(Card, MacroGrams)
{
    // From 10 up grams are whole, below that they keep one decimal even when it is zero: 12.4
    // gives 12, 5 gives 5.0. The fixture matters because the decimal sign follows the language.
    EXPECT_EQ(macroGrams(12.4), QStringLiteral("12"));
    EXPECT_EQ(macroGrams(10), QStringLiteral("10"));
    EXPECT_EQ(macroGrams(5), QStringLiteral("5.0"));
    EXPECT_EQ(macroGrams(0.25), QStringLiteral("0.3"));
}
