/*
 * Checks the rules behind the training page on plain text and values, without building a widget.
 * Day texts go in; keys, week cells, progress matches, styles and edited sets come out. The card
 * tests parse one line with first(), view its sets as tokens and keyed field texts, change those,
 * and compare the outcome through setsText(). In the texts, sets left of the bar are done and sets
 * right of it open; a line without a bar counts as done.
 */
#include "training/training_page.h"

#include <QHash>
#include <gtest/gtest.h>

using namespace kirro;
using namespace Qt::StringLiterals;

namespace {

Exercise first(const QString& text)
{
    const Session s = parseTraining(text);
    EXPECT_FALSE(s.exercises.isEmpty()) << text.toStdString();
    return s.exercises.value(0);
}

QString setsText(const QList<TSet>& sets)
{
    QStringList out;
    for (const TSet& s : sets) out << s.text();
    return out.join(u' ');
}

} // namespace

TEST(TrainingPage, CardKeyHoldsDateIndexAndName)
{
    EXPECT_EQ(trainingCardKey(QDate(2026, 3, 4), 2, u"Squat"_s), u"2026-03-04-2-Squat"_s);
}

TEST(TrainingPage, RestSwitch)
{
    struct Case {
        QString text;
        bool on;
        QString stored;
    };
    // Switching on puts Rest in place of the title and keeps the own time line. Switching off
    // takes out the rest line, also when spelled rest day, and leaves the other lines as they
    // were.
    for (const Case& c : {
             Case{u""_s, true, u"Rest"_s},
             Case{u"Leg day\n42m"_s, true, u"Rest\n42m"_s},
             Case{u"Rest\nLeg day\n42m"_s, false, u"Leg day\n42m"_s},
             Case{u"rest day\nSquat 5x5"_s, false, u"Squat 5x5"_s},
             Case{u"Rest"_s, false, u""_s},
             // Already on: one rest line, first.
             Case{u"42m\nRest"_s, true, u"Rest\n42m"_s},
         }) {
        EXPECT_EQ(restSwitched(c.text, c.on), c.stored) << c.text.toStdString() << " on=" << c.on;
    }
}

TEST(TrainingPage, DayComplete)
{
    struct Case {
        QString text;
        bool complete;
    };
    // Complete needs at least one exercise with sets and no open set: 2 of 3 done fails, while
    // Plank beside a finished 5x2 passes. A timed exercise counts like one set.
    for (const Case& c : {
             Case{u"Squat | 5x3"_s, false},
             Case{u"Squat 5x3"_s, true},
             Case{u"Squat 5 5 | 5"_s, false},
             // An exercise without sets never makes a day complete on its own.
             Case{u"Plank"_s, false},
             Case{u"Plank\nSquat 5x2"_s, true},
             Case{u""_s, false},
             Case{u"Run | 5km"_s, false},
             Case{u"Run 5km"_s, true},
         }) {
        EXPECT_EQ(dayComplete(parseTraining(c.text)), c.complete) << c.text.toStdString();
    }
}

TEST(TrainingPage, WeekCells)
{
    const auto kind = [](const QString& title) { return title == u"Leg day"_s ? u"leg day"_s : title; };
    struct Case {
        QString text;
        TrainingCell cell;
    };
    // One done set is enough for gym, and so is an own time over sets that are still open. A title
    // alone leaves the cell empty, and a time alone gives a state without a letter.
    for (const Case& c : {
             Case{u"Rest"_s, {u"rest"_s, u"\u2013"_s}},
             Case{u"Leg day"_s, {}},
             Case{u""_s, {}},
             Case{u"Leg day\nSquat | 5x5"_s, {u"planned"_s, u"L"_s}},
             Case{u"Leg day\nSquat 5 | 5 5"_s, {u"gym"_s, u"L"_s}},
             Case{u"Leg day\nSquat | 5x5\n40m"_s, {u"gym"_s, u"L"_s}},
             Case{u"Cardio\nRun | 5km\n30m"_s, {u"light"_s, u"C"_s}},
             // A line without a bar counts as done; the grammar names the day.
             Case{u"Squat 5x5"_s, {u"gym"_s, u"L"_s}},
             Case{u"45m"_s, {u"gym"_s, u""_s}},
         }) {
        const TrainingCell got = trainingCell(c.text, kind);
        EXPECT_EQ(got, c.cell) << c.text.toStdString() << " -> " << got.state.toStdString() << "/"
                               << got.letter.toStdString() << " title " << parseTraining(c.text).title.toStdString();
    }
}

TEST(TrainingPage, ProgressNoteLooksBackThreeWeeks)
{
    const QDate date(2026, 3, 25);
    QHash<QDate, QString> days;
    const auto textOf = [&](QDate d) { return days.value(d); };
    const Session today = parseTraining(u"Squats 10 10 10"_s);

    days.insert(date.addDays(-3), u"Squats 8 8 8"_s);
    const auto m = progressMatch(today, date, textOf);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->change, 2);
    EXPECT_EQ(m->when, date.addDays(-3));
    EXPECT_EQ(progressChangeText(m->change), u"+2"_s);
    EXPECT_EQ(progressChangeText(-3), u"-3"_s);
    EXPECT_EQ(progressChangeText(0), u"0"_s);

    days.clear();
    days.insert(date.addDays(-1), u"squats 8 8 8"_s); // another name: case counts
    days.insert(date.addDays(-21), u"Squats 12 5"_s);
    // The search passes over yesterday's squats and reaches the entry 21 days back, the last day
    // inside the window. First set is held against first set: 10 - 12 = -2; the second sets would
    // give 10 - 5 = +5.
    ASSERT_TRUE(progressMatch(today, date, textOf));
    EXPECT_EQ(progressMatch(today, date, textOf)->change, -2);
    days.remove(date.addDays(-21));
    days.insert(date.addDays(-22), u"Squats 8 8 8"_s);
    EXPECT_FALSE(progressMatch(today, date, textOf));

    // No exercise with sets on the day: no note.
    EXPECT_FALSE(progressMatch(parseTraining(u"Plank"_s), date, textOf));
}

TEST(TrainingPage, CopyListKeepsDaysWithExercisesOnly)
{
    QHash<QDate, QString> days;
    QList<QDate> dates;
    for (int i = 1; i <= 20; ++i) {
        const QDate d = QDate(2026, 3, 25).addDays(-i);
        dates << d;
        // Of the 20 days, i = 2, 5, 8, 11, 14, 17 and 20 leave remainder 2 and get an exercise,
        // which makes the 7 expected below.
        days.insert(d, i % 3 == 0 ? u"Rest"_s : (i % 3 == 1 ? u"Leg day\n40m"_s : u"Squat 5x5"_s));
    }
    const QList<QDate> out = copyableDays(dates, [&](QDate d) { return days.value(d); });
    ASSERT_EQ(out.size(), 7);
    for (const QDate& d : out) EXPECT_EQ(days.value(d), u"Squat 5x5"_s);
    EXPECT_EQ(out.first(), dates[1]);
    // Here all 20 days have an exercise, and the list still stops at 12.
    EXPECT_EQ(copyableDays(dates, [](QDate) { return u"Squat 5"_s; }).size(), 12);
}

TEST(TrainingPage, HighlightStyles)
{
    struct Case {
        QString line;
        QString token;
        TrainingTokenStyle style;
    };
    // A token is styled by its part in the whole line: Leg is a heading because the title is Leg
    // day, and a 62.5 without a unit is still a number.
    for (const Case& c : {
             Case{u"Leg day"_s, u"Leg"_s, TrainingTokenStyle::heading},
             Case{u"Rest"_s, u"Rest"_s, TrainingTokenStyle::heading},
             Case{u"Squat 100kg 5x5"_s, u"100kg"_s, TrainingTokenStyle::number},
             Case{u"Squat 62.5 5x5"_s, u"62.5"_s, TrainingTokenStyle::number},
             Case{u"Squat 5@60"_s, u"5@60"_s, TrainingTokenStyle::number},
             Case{u"Run 5KM"_s, u"5KM"_s, TrainingTokenStyle::detail},
             Case{u"Walk 30min"_s, u"30min"_s, TrainingTokenStyle::detail},
             Case{u"Squat 5 | 5"_s, u"|"_s, TrainingTokenStyle::detail},
             Case{u"Squat 5x5"_s, u"5x5"_s, TrainingTokenStyle::plain},
             Case{u"Squat 5x5"_s, u"Squat"_s, TrainingTokenStyle::plain},
         }) {
        EXPECT_EQ(trainingTokenStyle(c.line, c.token), c.style) << c.line.toStdString() << " / " << c.token.toStdString();
    }
}

// ---- the exercise card ----------------------------------------------------

TEST(ExerciseCardLogic, TokensAndFieldOrder)
{
    const Exercise e = first(u"Bench 10@60 10@60 8@70"_s);
    // One int carries both kinds of item: i is the bubble of set i, ~i the weight chip standing
    // before it. A chip appears where the weight changes, so sets 0 and 1 share ~0 and the 70 gets
    // ~2.
    EXPECT_EQ(setTokens(e.sets), (QList<int>{~0, 0, 1, ~2, 2}));
    EXPECT_EQ(fieldOrder(e), (QStringList{u"k0"_s, u"r0"_s, u"r1"_s, u"k2"_s, u"r2"_s}));
    const Exercise run = first(u"Treadmill 30min 5km"_s);
    EXPECT_EQ(fieldOrder(run), (QStringList{u"km"_s, u"kmh"_s, u"slope"_s, u"min"_s}));
    EXPECT_EQ(fieldTexts(run).value(u"km"_s), u"5"_s);
    EXPECT_EQ(fieldTexts(run).value(u"kmh"_s), u""_s);
}

TEST(ExerciseCardLogic, WeightGroups)
{
    const Exercise e = first(u"Bench 10@60 10@60 8@70"_s);
    const QHash<QString, QString> base = fieldTexts(e);
    struct Case {
        QString key;
        QString typed;
        QString sets;
    };
    // A weight field rules its sets up to the next chip, so 65 in k0 changes two sets. Cleared or
    // zero, a later group takes the weight before it, while a cleared first group has none to take
    // and becomes bare reps. Cleared or zero reps remove the set.
    for (const Case& c : {
             Case{u"k0"_s, u"65"_s, u"10@65 10@65 8@70"_s},
             Case{u"k2"_s, u""_s, u"10@60 10@60 8@60"_s},
             Case{u"k2"_s, u"0"_s, u"10@60 10@60 8@60"_s},
             Case{u"k0"_s, u""_s, u"10 10 8@70"_s},
             Case{u"r1"_s, u""_s, u"10@60 8@70"_s},
             Case{u"r1"_s, u"0"_s, u"10@60 8@70"_s},
             Case{u"r2"_s, u"12"_s, u"10@60 10@60 12@70"_s},
             Case{u"k0"_s, u"62.5"_s, u"10@62.5 10@62.5 8@70"_s},
         }) {
        QHash<QString, QString> f = base;
        f.insert(c.key, c.typed);
        EXPECT_EQ(setsText(collectSets(e.sets, f)), c.sets) << c.key.toStdString() << "=" << c.typed.toStdString();
    }
    EXPECT_EQ(setsText(collectSets(e.sets, base, 1)), u"10@60 8@70"_s);
    // Without fields the stored sets come back.
    EXPECT_EQ(collectSets(e.sets, {}), e.sets);
}

TEST(ExerciseCardLogic, Extents)
{
    const Exercise run = first(u"Treadmill 30min 5km"_s);
    QHash<QString, QString> f = fieldTexts(run);
    // Typed values win over the parsed ones: 0 and abc both clear a value, although the text holds
    // 5 km and 30 minutes.
    f.insert(u"kmh"_s, u"10.5"_s);
    f.insert(u"km"_s, u"0"_s);
    f.insert(u"min"_s, u"abc"_s);
    const auto ext = collectExtent(run, f);
    ASSERT_TRUE(ext);
    EXPECT_EQ(ext->kmh, 10.5);
    EXPECT_FALSE(ext->km);
    EXPECT_FALSE(ext->minutes);
    EXPECT_FALSE(collectExtent(first(u"Squat 5x5"_s), f));
}

TEST(ExerciseCardLogic, MovingSetsAndChips)
{
    const Exercise e = first(u"Bench 10@60 10@60 8@70"_s);
    // Tokens without the dragged bubble 2: ~0 0 1 ~2; slot 1 puts it after the first chip.
    const auto front = moveSet(e, 2, 1);
    // The order becomes ~0 2 0 1 ~2: the 8 takes the 60 of chip ~0, and chip ~2, left without a
    // set behind it, drops out. The returned token is the moved set's new index.
    ASSERT_TRUE(front);
    EXPECT_EQ(setsText(front->sets), u"8@60 10@60 10@60"_s);
    EXPECT_EQ(front->token, 0);
    // Its own place, a chip at the end, a chip before a chip: nothing.
    EXPECT_FALSE(moveSet(e, 2, 4));
    // Lifting ~0 leaves 0 1 ~2 2, so slot 4 is the end and slot 2 lies right before ~2. Lifting ~2
    // leaves ~0 first, with slot 0 before it.
    EXPECT_FALSE(moveSet(e, ~0, 4));
    EXPECT_FALSE(moveSet(e, ~0, 2));
    EXPECT_FALSE(moveSet(e, ~2, 0));
    // The second chip after the first bubble: the second set takes 70.
    const auto chip = moveSet(e, ~2, 2);
    // Without ~2 the list is ~0 0 1 2, so slot 2 gives ~0 0 ~2 1 2. The chip now stands before set
    // 1, hence its new token ~1.
    ASSERT_TRUE(chip);
    EXPECT_EQ(setsText(chip->sets), u"10@60 10@70 8@70"_s);
    EXPECT_EQ(chip->token, ~1);
}

TEST(ExerciseCardLogic, RefusesAMoveThatDoesNotReadBack)
{
    // A name ending in a weight makes a leading weightless set read back
    // with that weight: the move is refused rather than written wrongly.
    Exercise e(u"Squat 60kg"_s, 0, 0);
    e.sets = {TSet(8, 60.0), TSet(10)};
    // A set without weight gets no chip. Slot 0 puts it before ~0, as 1 ~0 0, so the text would
    // start with the bare 10.
    ASSERT_EQ(setTokens(e.sets), (QList<int>{~0, 0, 1}));
    EXPECT_FALSE(moveSet(e, 1, 0));
    // The same move under a plain name is written.
    e.name = u"Squat"_s;
    const auto ok = moveSet(e, 1, 0);
    ASSERT_TRUE(ok);
    EXPECT_EQ(setsText(ok->sets), u"10 8@60"_s);
}

TEST(ExerciseCardLogic, TapSequences)
{
    struct Step {
        int index;
        qint64 done;
        qint64 atMs;
        std::optional<qint64> reported;
        bool edit;
    };
    struct Case {
        const char* name;
        QList<Step> steps;
    };
    // A tap on an open bubble ticks up to it, index + 1; on a done one it un-ticks from there on,
    // leaving index. A second tap on the same bubble within less than 350 ms brings back the count
    // from before the first and opens the editor; on another bubble it is a tap of its own.
    for (const Case& c : {
             Case{"third then first", {{2, 0, 1000, 3, false}, {0, 3, 5000, 0, false}}},
             Case{"second of two done", {{1, 2, 1000, 1, false}}},
             Case{"third of two done", {{2, 2, 1000, 3, false}}},
             Case{"double tap at 349 ms", {{1, 0, 1000, 2, false}, {1, 2, 1349, 0, true}}},
             Case{"two taps 350 ms apart", {{1, 0, 1000, 2, false}, {1, 2, 1350, 1, false}}},
             Case{"two bubbles quickly", {{1, 0, 1000, 2, false}, {2, 2, 1100, 3, false}}},
             Case{"timed toggles", {{0, 0, 1000, 1, false}, {0, 1, 2000, 0, false}}},
         }) {
        TapMemory memory;
        for (const Step& s : c.steps) {
            const TapOutcome out = tapBubble(memory, s.index, s.done, s.atMs);
            EXPECT_EQ(out.done, s.reported) << c.name << " at " << s.atMs;
            EXPECT_EQ(out.edit, s.edit) << c.name << " at " << s.atMs;
        }
    }
    TapMemory m;
    const TapOutcome out = tapBubble(m, 2, 2, 10);
    ASSERT_TRUE(out.celebrate);
    // The pair is the count before and after the tap. Going down from 3 to 0 gives no pair.
    EXPECT_EQ(*out.celebrate, (std::pair<qint64, qint64>{2, 3}));
    EXPECT_FALSE(tapBubble(m, 0, 3, 5000).celebrate);
    // A double tap that changed nothing reports nothing.
    TapMemory d;
    tapBubble(d, 0, 1, 100); // un-ticks: done 1 -> 0
    // The caller still passes 1, as if the first report had not been taken up. Going back to 1
    // changes nothing, so there is no count to report, yet the editor opens.
    const TapOutcome second = tapBubble(d, 0, 1, 200);
    EXPECT_TRUE(second.edit);
    EXPECT_FALSE(second.done);
}
