#include "training/training.h"

#include "describe.h"

#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace kirro;
using kirro::test::describe;

namespace {

QList<TSet> repeat(qsizetype n, qint64 reps, std::optional<double> kg = std::nullopt)
{
    return QList<TSet>(n, TSet(reps, kg));
}

QString lines(std::initializer_list<const char*> ls)
{
    QStringList out;
    for (const char* l : ls) out << QString::fromUtf8(l);
    return out.join(u'\n');
}

} // namespace

TEST(TrainingWriter, FmtNum)
{
    struct Row {
        double x;
        const char* text;
    };
    for (const Row& r : {Row{60.0, "60"}, Row{62.5, "62.5"}, Row{0.1, "0.1"}, Row{-0.0, "0"}, Row{-2.5, "-2.5"},
                         Row{1e21, "1000000000000000000000"}, Row{1e-7, "0.0000001"},
                         Row{0.1 + 0.2, "0.30000000000000004"}, Row{123456789.125, "123456789.125"}})
        EXPECT_EQ(fmtNum(r.x).toStdString(), r.text);
    EXPECT_EQ(fmtNum(qint64(9223372036854775807LL)), QStringLiteral("9223372036854775807"));
    EXPECT_EQ(fmtNum(5), QStringLiteral("5"));
}

TEST(TrainingWriter, SerializeExamples)
{
    struct Row {
        const char* name;
        QList<TSet> sets;
        std::optional<qint64> done;
        Extent extent;
        const char* line;
    };
    const std::optional<qint64> all;
    const QList<Row> rows = {
        {"Squat", repeat(5, 5, 100), all, {}, "Squat 100kg 5x5"},
        {"Squat", repeat(5, 5, 100), 2, {}, "Squat 100kg 5 5 | 5x3"},
        {"Squat", repeat(5, 5, 100), 0, {}, "Squat | 100kg 5x5"},
        {"Squat", repeat(5, 5, 100), -3, {}, "Squat | 100kg 5x5"},
        {"Squat", repeat(5, 5, 100), 5, {}, "Squat 100kg 5x5"},
        {"Pull-ups", repeat(1, 10) + repeat(3, 8), all, {}, "Pull-ups 10 8 8 8"},
        {"Dips", repeat(3, 8), all, {}, "Dips 8x3"},
        {"Rows", repeat(2, 12), all, {}, "Rows 12 12"},
        {"Rows", repeat(2, 15, 28) + repeat(2, 12, 32), 2, {}, "Rows 28kg 15 15 | 32kg 12 12"},
        {"Bench", repeat(3, 12, 60) + repeat(1, 10, 60), all, {}, "Bench 60kg 12x3 10"},
        {"Walk", {}, 0, {40, {}, {}, {}}, "Walk | 40min"},
        {"Walk", {}, all, {30, 2.5, 5, 12}, "Walk 30min 2.5km 5km/h 12%"},
        {"Lunges", repeat(1, 30) + repeat(2, 10), all, {}, "Lunges 30 10 10"},
        {"Bench", repeat(1, 10, 60) + repeat(1, 8), all, {}, "Bench 60kg 10 8"},
        // A weight is written only where it changes, also back to an earlier one.
        {"Rows", {TSet(10, 60), TSet(10, 70), TSet(10, 60)}, all, {}, "Rows 60kg 10 70kg 10 60kg 10"},
        // After a run token a bare number would make the next run a weight.
        {"Bench", repeat(3, 8) + repeat(1, 6) + repeat(3, 5), all, {}, "Bench 8x3 6 5 5 5"},
        // A run never crosses the done mark.
        {"Dips", repeat(6, 8), 3, {}, "Dips 8x3 | 8x3"},
        {"", repeat(3, 5), all, {}, " 5x3"},
        // A bare name that would read as a rest or kind line, or vanish, stays an exercise.
        {"Rest", {}, all, {}, "Rest |"},
        {"Leg day", {}, all, {}, "Leg day |"},
        {"", {}, all, {}, " |"},
        {"Plank", {}, all, {}, "Plank"},
        // No run is longer than one token can read back.
        {"Squat", repeat(1000, 5), all, {}, "Squat 5x999 5"},
        {"Squat", repeat(1002, 5), all, {}, "Squat 5x999 5x3"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(serialize(QString::fromUtf8(r.name), r.sets, r.done, r.extent).toStdString(), r.line) << r.line;
}

TEST(TrainingWriter, BareNameReadsBackAsExercise)
{
    for (const char* name : {"Rest", "REST DAY", "Leg day", "Cardio", ""}) {
        const Session s = parseTraining(serialize(QString::fromUtf8(name), {}));
        ASSERT_EQ(s.exercises.size(), 1) << name;
        EXPECT_EQ(s.exercises[0].name, QString::fromUtf8(name));
        EXPECT_EQ(s.exercises[0].total(), 0);
        EXPECT_FALSE(s.rest);
    }
}

// Whatever sets are written, they read back the same, except the two known
// cases: a weightless set after a weighted one takes the weight before it, and
// a heavy first bare number before smaller ones reads as a weight. A nameless
// line of extents alone cannot be an exercise at all: it is the day's time.
TEST(TrainingWriter, RoundTripProperty)
{
    std::mt19937 rng(20240611);
    auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
    const QStringList names = {"Squat", "Bench press", "Walk", "Rest", "Leg day", ""};
    int checked = 0;
    for (int iter = 0; iter < 4000; ++iter) {
        QList<TSet> sets;
        const int n = pick(12) == 0 ? 990 + pick(1100) : pick(9);
        // The heaviest weight the grammar reads among them.
        const QList<std::optional<double>> kgs = {std::nullopt, 20.0, 60.0, 62.5, 0.0, kMaxKg};
        qint64 reps = pick(30);
        std::optional<double> kg = kgs[pick(kgs.size())];
        for (int k = 0; k < n; ++k) {
            // Mostly runs of equal sets, as people write them.
            if (pick(3) == 0) reps = pick(4) == 0 ? 20 + pick(200) : pick(16);
            if (pick(4) == 0) kg = pick(3) == 0 ? std::optional<double>(std::uniform_real_distribution<double>(0, 400)(rng))
                                                : kgs[pick(kgs.size())];
            sets.append(TSet(reps, kg));
        }
        std::optional<qint64> done;
        if (pick(2)) done = pick(n + 3) - 1;
        Extent ext;
        if (pick(3) == 0) ext.minutes = pick(300);
        if (pick(3) == 0) ext.km = std::uniform_real_distribution<double>(0, 50)(rng);
        if (pick(4) == 0) ext.kmh = pick(200) / 10.0;
        if (pick(4) == 0) ext.slope = pick(3) == 0 ? 12.0 : std::uniform_real_distribution<double>(0, 30)(rng);
        const QString name = names[pick(names.size())];

        bool weightless = false, documented = false;
        for (const TSet& s : sets) {
            if (s.kg) weightless = true;
            else if (weightless) documented = true;
        }
        if (name.isEmpty() && sets.isEmpty()) continue;
        const QString line = serialize(name, sets, done, ext);
        QStringList toks = line.mid(name.size()).split(u' ', Qt::SkipEmptyParts);
        toks.removeAll(QStringLiteral("|"));
        qsizetype run = 1;
        double largest = 0;
        while (run < toks.size() && !toks[run].isEmpty() && toks[run].toLongLong() >= 0 &&
               QRegularExpression(QStringLiteral("^\\d+$")).match(toks[run]).hasMatch()) {
            largest = std::max(largest, toks[run].toDouble());
            ++run;
        }
        if (!toks.isEmpty() && QRegularExpression(QStringLiteral("^\\d+$")).match(toks[0]).hasMatch() && run >= 3 &&
            toks[0].toDouble() >= 20 && toks[0].toDouble() >= 2.5 * largest)
            documented = true;
        if (documented) continue;
        ++checked;

        const Session s = parseTraining(line);
        ASSERT_EQ(s.exercises.size(), 1) << line.left(200).toStdString();
        const Exercise& ex = s.exercises[0];
        EXPECT_EQ(ex.name, name) << line.left(200).toStdString();
        EXPECT_EQ(ex.sets, sets) << line.left(200).toStdString();
        EXPECT_TRUE(ex.clean) << line.left(200).toStdString();
        EXPECT_EQ(ex.extent(), ext) << line.left(200).toStdString();
        const qint64 expectedDone = ex.timed() ? (done && *done < 1 ? 0 : 1)
                                               : (done ? std::clamp<qint64>(*done, 0, n) : n);
        EXPECT_EQ(ex.done(), expectedDone) << line.left(200).toStdString();
        if (n > 0 && done && *done < n) {
            EXPECT_EQ(ex.doneCount, std::max<qint64>(*done, 0));
        }
    }
    EXPECT_GT(checked, 2000);
}

TEST(TrainingWriter, PlanOf)
{
    EXPECT_EQ(planOf(lines({"Leg day", "Squat 100kg 5x5", "Plank", "45m"})), lines({"Leg day", "Squat | 100kg 5x5", "Plank"}));
    // Unclean exercises are copied as written, continuation lines included.
    EXPECT_EQ(planOf(lines({"Rest", " Bench 60kg 5x5 paused ", "  3x3", "Walk 30min 2km", "Core"})),
              lines({"Core", "Bench 60kg 5x5 paused", "3x3", "Walk | 30min 2km"}));
    EXPECT_EQ(planOf(QString()), QString());
    // A plan reads back as the same exercises with nothing done.
    const Session plan = parseTraining(planOf(lines({"Squat 100kg 5x5 |", "Rows 28kg 15 15 | 32kg 12 12"})));
    ASSERT_EQ(plan.exercises.size(), 2);
    for (const Exercise& ex : plan.exercises) EXPECT_EQ(ex.done(), 0);
    EXPECT_EQ(plan.exercises[1].sets.size(), 4);
}

TEST(TrainingWriter, MergeTraining)
{
    const QString incoming = lines({"Leg day", "Squat | 5x5", "30m"});
    EXPECT_EQ(mergeTraining(lines({"Push day", "Bench 5x5", "45m"}), incoming),
              lines({"Leg day", "Bench 5x5", "Squat | 5x5", "30m"}));
    EXPECT_EQ(mergeTraining(QStringLiteral("Rest"), incoming), incoming);
    EXPECT_EQ(mergeTraining(QStringLiteral(" \n "), QStringLiteral("\n Squat 5x5 \n")), QStringLiteral("Squat 5x5"));
    // Without an incoming kind or time the existing ones stay; blank old lines stay too.
    EXPECT_EQ(mergeTraining(lines({"Push day", "Bench 5x5", "", "45m"}), lines({"Rest", "Dips 8x3", "", "Rust"})),
              lines({"Push day", "Bench 5x5", "", "45m", "Dips 8x3"}));
}

TEST(TrainingWriter, MoveExercise)
{
    struct Row {
        QString text;
        qsizetype from, to;
        QString expected;
    };
    const QString three = lines({"Squat", "Bench", "Rows"});
    for (const Row& r : {Row{lines({"Squat 5x5", "3x3", "Bench 5x5"}), 0, 1, lines({"Bench 5x5", "Squat 5x5", "3x3"})},
                         Row{three, 2, 0, lines({"Rows", "Squat", "Bench"})},
                         Row{three, 0, 2, lines({"Bench", "Rows", "Squat"})}, Row{three, 1, 5, three},
                         Row{three, -1, 0, three}, Row{three, 1, 1, three},
                         // Lines that are no exercise's keep their place.
                         Row{lines({"Leg day", "Squat 5x5", "45m", "3x3", "", "Bench 5x5"}), 1, 0,
                             lines({"Leg day", "Bench 5x5", "Squat 5x5", "45m", "3x3", ""})}})
        EXPECT_EQ(moveExercise(r.text, r.from, r.to).toStdString(), r.expected.toStdString());
}

TEST(TrainingWriter, SetSessionMinutes)
{
    const QString text = lines({"Squat 5x5", "45m", "", " "});
    EXPECT_EQ(setSessionMinutes(text, 50), lines({"Squat 5x5", "50m"}));
    EXPECT_EQ(setSessionMinutes(text, 0), QStringLiteral("Squat 5x5"));
    EXPECT_EQ(setSessionMinutes(text, std::nullopt), QStringLiteral("Squat 5x5"));
    EXPECT_EQ(setSessionMinutes(lines({"30 min", "Run 5km", "", "Walk 10min"}), 20), lines({"Run 5km", "", "Walk 10min", "20m"}));
    EXPECT_EQ(setSessionMinutes(QString(), 15), QStringLiteral("15m"));
}

TEST(TrainingWriter, ReplaceExercise)
{
    const QString text = lines({"Leg day", "Squat 100kg 5x5", "120kg 3x3", "Bench 5x5"});
    const Session s = parseTraining(text);
    const Exercise& squat = s.exercises[0];
    // Absent sets remove every line of the exercise.
    EXPECT_EQ(replaceExercise(text, squat, std::nullopt), lines({"Leg day", "Bench 5x5"}));
    // Ticking a set keeps the sets and extents and rewrites the lines as one.
    EXPECT_EQ(replaceExercise(text, squat, squat.sets, 6),
              lines({"Leg day", "Squat 100kg 5x5 120kg 3 | 3 3", "Bench 5x5"}));
    // Absent done keeps the exercise's own done count.
    const QString half = lines({"Squat 5x4 | 5x4"});
    const Exercise h = parseTraining(half).exercises[0];
    EXPECT_EQ(replaceExercise(half, h, h.sets + repeat(1, 5)), QStringLiteral("Squat 5x4 | 5x5"));
    // A given extent replaces all four values; an absent field clears one.
    const QString walk = QStringLiteral("Walk 30min 2km 12%");
    const Exercise w = parseTraining(walk).exercises[0];
    EXPECT_EQ(replaceExercise(walk, w, QList<TSet>{}, 0), QStringLiteral("Walk | 30min 2km 12%"));
    EXPECT_EQ(replaceExercise(walk, w, QList<TSet>{}, std::nullopt, Extent{40, std::nullopt, 6.5, std::nullopt}),
              QStringLiteral("Walk 40min 6.5km/h"));
}

TEST(TrainingWriter, ReplaceExerciseKeepsOtherLinesBetweenItsLines)
{
    // A time, kind or rest line between an exercise and its continuation line
    // belongs to the day, not to the exercise.
    const QString text = lines({"Squat 5x2", "30min", "Core", "Rest", "3", "Bench 5x5"});
    const Session s = parseTraining(text);
    ASSERT_EQ(s.exercises[0].lines, (QList<qsizetype>{0, 4}));
    const QString ticked = replaceExercise(text, s.exercises[0], s.exercises[0].sets, 1);
    EXPECT_EQ(ticked, lines({"Squat 5 | 5 3", "30min", "Core", "Rest", "Bench 5x5"}));
    const Session after = parseTraining(ticked);
    EXPECT_EQ(after.minutes, 30);
    EXPECT_EQ(after.title, QStringLiteral("Core"));
    EXPECT_EQ(after.exercises[0].done(), 1);
    EXPECT_EQ(replaceExercise(text, s.exercises[0], std::nullopt), lines({"30min", "Core", "Rest", "Bench 5x5"}));
}

TEST(TrainingWriter, RemovingAllSetsKeepsTheExercise)
{
    // With every set gone, "Core 3x10" must not turn into the kind line "Core".
    const QString text = lines({"Leg day", "Core 10x3", "Squat 5x5"});
    const Session s = parseTraining(text);
    const QString out = replaceExercise(text, s.exercises[0], QList<TSet>{});
    const Session after = parseTraining(out);
    EXPECT_EQ(after.title, QStringLiteral("Leg day"));
    ASSERT_EQ(after.exercises.size(), 2);
    EXPECT_EQ(after.exercises[0].name, QStringLiteral("Core"));
    EXPECT_EQ(after.exercises[0].total(), 0);
}

// Text the grammar reads into nothing (a weight after the last set, words it
// does not know) is the user's: every edit keeps it.
TEST(TrainingWriter, EditsKeepWhatTheGrammarDoesNotRead)
{
    using Edit = std::function<QString(const QString&)>;
    auto first = [](const QString& text) { return parseTraining(text).exercises.value(0); };
    const Edit tick1 = [&](const QString& t) { return replaceExercise(t, first(t), first(t).sets, 1); };
    const Edit tickAll = [&](const QString& t) {
        const Exercise ex = first(t);
        return replaceExercise(t, ex, ex.sets, ex.total());
    };
    const Edit addSet = [&](const QString& t) {
        const Exercise ex = first(t);
        return replaceExercise(t, ex, ex.sets + QList<TSet>{TSet(10)});
    };
    const Edit newExtent = [&](const QString& t) {
        return replaceExercise(t, first(t), first(t).sets, std::nullopt, Extent{std::nullopt, 6, std::nullopt, std::nullopt});
    };
    const Edit remove = [&](const QString& t) { return replaceExercise(t, first(t), std::nullopt); };
    const Edit plan = [](const QString& t) { return planOf(t); };
    const Edit merge = [](const QString& t) { return mergeTraining(t, QStringLiteral("Dips 8x3 slow")); };
    const Edit move = [](const QString& t) { return moveExercise(t, 0, 1); };
    const Edit minutes = [](const QString& t) { return setSessionMinutes(t, 50); };

    struct Row {
        const char* what;
        QString text;
        Edit edit;
        QString want;
    };
    const QString squat = QStringLiteral("Squat 3x5 100kg");
    const QString paused = QStringLiteral("Bench 60kg 5x5 paused");
    const QString two = lines({"Squat 100kg 5x5 slow", "120kg 3x3 (belt) 140kg", "Bench 5x5"});
    const QList<Row> rows = {
        {"tick: weight after the sets", squat, tick1, "Squat 3 | 3 3x3 100kg"},
        {"tick: unknown word", paused, tick1, "Bench 60kg 5 | 5x4 paused"},
        {"all done: unknown word", lines({"Bench | 60kg 5x5 paused"}), tickAll, paused},
        {"add a set: weight without a set", QStringLiteral("Squat 100kg"), addSet, "Squat 10 100kg"},
        {"add a set: both kinds", QStringLiteral("Rows 12 12 each arm 30kg"), addSet, "Rows 12 12 10 each arm 30kg"},
        {"continuation lines, in text order", two, tick1,
         lines({"Squat 100kg 5 | 5x4 120kg 3x3 slow (belt) 140kg", "Bench 5x5"})},
        {"a weight that a later one replaced before any set", QStringLiteral("Bench 60kg 70kg 5x5"), tick1,
         "Bench 70kg 5 | 5x4 60kg"},
        {"a weight beside a set with its own", QStringLiteral("Bench 60kg 10@70"), tickAll, "Bench 70kg 10 60kg"},
        {"a number too long to read", QStringLiteral("Squat 5x5 99999999999999999999x2"), tick1,
         "Squat 5 | 5 5x3 99999999999999999999x2"},
        {"new extent: timed with a word", QStringLiteral("Run 5km | easy"), newExtent, "Run | 6km easy"},
        {"only the first bar counts; a later one is dropped", QStringLiteral("Squat 5x2 | 5x2 | 5x2 deep"), tick1,
         "Squat 5 | 5 5x4 deep"},
        {"remove: every line goes", two, remove, "Bench 5x5"},
        {"plan of a clean exercise", squat, plan, "Squat | 3x5 100kg"},
        {"plan of an unclean one: as written", paused, plan, paused},
        {"merge", squat, merge, lines({"Squat 3x5 100kg", "Dips 8x3 slow"})},
        {"move", two, move, lines({"Bench 5x5", "Squat 100kg 5x5 slow", "120kg 3x3 (belt) 140kg"})},
        {"day time", paused, minutes, lines({"Bench 60kg 5x5 paused", "50m"})},
    };
    for (const Row& r : rows) {
        const QString out = r.edit(r.text);
        EXPECT_EQ(out.toStdString(), r.want.toStdString()) << r.what;
        // What was unread before is unread after, and the sets read as written.
        const Exercise before = first(r.text);
        const Session after = parseTraining(out);
        for (const Exercise& ex : after.exercises)
            if (ex.name == before.name) {
                EXPECT_EQ(ex.unread, before.unread) << r.what;
            }
    }
}

// A kept token must never change how the written sets read: a unit word kept
// right after a number would join it, so there the sets win.
TEST(TrainingWriter, KeptTextNeverChangesTheSets)
{
    const QString text = QStringLiteral("Squat 5x5 | min");
    const Exercise ex = parseTraining(text).exercises[0];
    ASSERT_EQ(ex.unread, QStringList{QStringLiteral("min")});
    const Exercise after = parseTraining(replaceExercise(text, ex, ex.sets)).exercises[0];
    EXPECT_EQ(after.sets, ex.sets);
    EXPECT_EQ(after.done(), 5);
    // Not after a word: kept.
    const QString worded = QStringLiteral("Plank 60x3 hold | min");
    const Exercise w = parseTraining(worded).exercises[0];
    EXPECT_EQ(replaceExercise(worded, w, w.sets, 1), QStringLiteral("Plank 60 | 60 60 hold min"));
}
