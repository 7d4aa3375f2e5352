/*
 * Pins down how training text is read: which lines are titles, times, rest or exercises, and how
 * tokens become sets, weights and extents. Most tests are tables of text and expected result, and
 * the first ones compare the whole parse through describe(), so an unexpected extra field fails
 * too. Later tests look at single values: bounds, done counts, minutes, kind words and unread
 * tokens. In a run the reps come first: 5x2 is two sets of five.
 */
#include "training/training.h"

#include "describe.h"

#include <QHash>
#include <QStringList>
#include <gtest/gtest.h>

using namespace kirro;
using kirro::test::describe;

namespace {

struct Case {
    const char* text;
    const char* expected;
};

// Compares as std::string so that a failure prints readable text, and adds the input, since all
// rows of a table fail at the same line.
void expectParses(std::initializer_list<Case> cases)
{
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(describe(parseTraining(text)).toStdString(), std::string(c.expected)) << "text: " << c.text;
    }
}

} // namespace

TEST(TrainingGrammar, DayExamples)
{
    // A weight applies to the sets after it, so "28kg 15 15 32kg 12 12" gives 15@28 twice and
    // 12@32 twice. A line without a name continues the exercise above; with none above, as in
    // "3x10", it starts a nameless one. Of several time lines the last counts, so 45 and then 30
    // gives 30. Title, time and blank lines still count in the L numbers.
    expectParses({
        {"Pull day\nPull-ups 10 8 6 5\nRows 28kg 15 15 32kg 12 12\nWalk 30min 2.5km 12%\n42m",
         "title=Pull day min=42\n"
         "Pull-ups: [10 8 6 5] L=1\n"
         "Rows: [15@28 15@28 12@32 12@32] w=28,32 L=2\n"
         "Walk: [] min=30 km=2.5 slope=12 L=3"},
        {"Rest", "title=Rest rest"},
        {"Rest\nSquat 5x5", "title=Leg day\nSquat: [5 5 5 5 5] L=1"},
        {"Leg day", "title="},
        {"45m", "title= min=45"},
        {"45 min\nSquat 5x5\n30 МИН", "title=Leg day min=30\nSquat: [5 5 5 5 5] L=1"},
        // A whole-line time is the day's time, never a continuation.
        {"Walk 10min\n30min", "title=Walk min=30\nWalk: [] min=10 L=0"},
        {"3x10", "title=\n: [3 3 3 3 3 3 3 3 3 3] L=0"},
        {"Squat 5x5\n3x2", "title=Leg day\nSquat: [5 5 5 5 5 3 3] L=0,1"},
        // The title is the last kind line, wherever it stands.
        {"Leg day\nSquat 5x5\nCore", "title=Core\nSquat: [5 5 5 5 5] L=1"},
        {"\n\nSquat 5x5\n\n", "title=Leg day\nSquat: [5 5 5 5 5] L=2"},
        {"Squat 100kg 5x5\n120kg 3x3",
         "title=Leg day\nSquat: [5@100 5@100 5@100 5@100 5@100 3@120 3@120 3@120] w=100,120 L=0,1"},
        // Weights carry over a continuation line; a line of extents goes to the exercise above.
        {"Squat 100kg 5x2\n3x3\n5km 20min",
         "title=Leg day\nSquat: [5@100 5@100 3@100 3@100 3@100] w=100 min=20 km=5 L=0,1,2"},
        // Lines of another kind between an exercise and its continuation stay out of it.
        {"Squat 5x2\n30min\n3", "title=Leg day min=30\nSquat: [5 5 3] L=0,2"},
    });
}

TEST(TrainingGrammar, SetTokensAndBars)
{
    expectParses({
        {"Squats 25kg 15x4", "title=Leg day\nSquats: [15@25 15@25 15@25 15@25] w=25 L=0"},
        {"Squats 15x4 25kg", "title=Leg day\nSquats: [15 15 15 15] w=25 L=0"},
        {"Squat 3x5 | 3x5", "title=Leg day\nSquat: [3 3 3 3 3 3 3 3 3 3] done=5 L=0"},
        {"Squat | 5x5", "title=Leg day\nSquat: [5 5 5 5 5] done=0 L=0"},
        {"Squat 3x5｜3x5", "title=Leg day\nSquat: [3 3 3 3 3 3 3 3 3 3] done=5 L=0"},
        {"Squat 5x5 |", "title=Leg day\nSquat: [5 5 5 5 5] done=5 L=0"},
        {"Squat 5x5\n|", "title=Leg day\nSquat: [5 5 5 5 5] done=5 L=0,1"},
        // Only the first bar an exercise meets counts.
        {"Squat 5x2 | 5 | 5\n| 5", "title=Leg day\nSquat: [5 5 5 5 5] done=2 L=0,1"},
        {"Squat 5x5\n2 | 2", "title=Leg day\nSquat: [5 5 5 5 5 2 2] done=6 L=0,1"},
        {"Walk | 40min", "title=Walk\nWalk: [] min=40 done=0 L=0"},
        {"Bench 60kg 5x5 paused", "title=Push day\nBench: [5@60 5@60 5@60 5@60 5@60] w=60 unclean L=0"},
        {"Bench 8@60 8@62.5 12", "title=Push day\nBench: [8@60 8@62.5 12] L=0"},
        {"Bench 60.5 8 8", "title=Push day\nBench: [8@60.5 8@60.5] w=60.5 L=0"},
        {"Bench 60КГ 5X2 5×1 5*1", "title=Push day\nBench: [5@60 5@60 5@60 5@60] w=60 L=0"},
        {"Squat 5x0", "title=Leg day\nSquat: [] L=0"},
    });
}

TEST(TrainingGrammar, BareNumbersAsWeights)
{
    // Before 10 10 the border lies between 24, still reps, and 25, a weight. The ratio alone does
    // not decide: 19 before 5 5 is almost four times as much and stays reps. "20 10" has only one
    // number after the first, so rule A does not apply. For rule B, a bare 8 in front keeps 60 as
    // reps, but after the run 8x3 it is a weight. A bar between the weight and the run changes
    // nothing.
    expectParses({
        // Rule A: a heavy first number before two or more smaller ones.
        {"Bench 60 10 10 8", "title=Push day\nBench: [10@60 10@60 8@60] w=60 L=0"},
        {"Pull-ups 10 8 6", "title=Pull day\nPull-ups: [10 8 6] L=0"},
        {"Curl 20 10", "title=Pull day\nCurl: [20 10] L=0"},
        {"Lunges 30 10 10", "title=Leg day\nLunges: [10@30 10@30] w=30 L=0"},
        {"Lunges 24 10 10", "title=Leg day\nLunges: [24 10 10] L=0"},
        {"Lunges 25 10 10", "title=Leg day\nLunges: [10@25 10@25] w=25 L=0"},
        {"Lunges 19 5 5", "title=Leg day\nLunges: [19 5 5] L=0"},
        // Not on a continuation line of an exercise that already has sets.
        {"Bench 5\n60 10 10", "title=Push day\nBench: [5 60 10 10] L=0,1"},
        // Rule B: a number before a run token.
        {"Squat 100 5x5", "title=Leg day\nSquat: [5@100 5@100 5@100 5@100 5@100] w=100 L=0"},
        {"Bench 8x3 60 8x3", "title=Push day\nBench: [8 8 8 8@60 8@60 8@60] w=60 L=0"},
        {"Bench 8 60 8x3", "title=Push day\nBench: [8 60 8 8 8] L=0"},
        {"Squat 100 | 5x5", "title=Leg day\nSquat: [5@100 5@100 5@100 5@100 5@100] w=100 done=0 L=0"},
    });
}

TEST(TrainingGrammar, Extents)
{
    // A lone m means minutes, so 400m is 400 min, while meters are turned into kilometres: 1500
    // gives 1.5. In "1 meter 500米" the second distance replaces the first, so 0.5 is left. When a
    // weight or a run follows "incline", the word stays in the name. "5 kmh" is no speed: the 5
    // becomes a set and kmh is left unread.
    expectParses({
        {"Run 5 km", "title=Cardio\nRun: [] km=5 L=0"},
        {"Run 1500 meters", "title=Cardio\nRun: [] km=1.5 L=0"},
        {"Run 1 meter 500米", "title=Cardio\nRun: [] km=0.5 L=0"},
        {"Run 400m", "title=Cardio\nRun: [] min=400 L=0"},
        {"Walk 30min incline 12", "title=Walk\nWalk: [] min=30 slope=12 L=0"},
        {"Walk 30 Min Slope 4.5 %", "title=Walk\nWalk: [] min=30 slope=4.5 L=0"},
        {"Walk 坡度8", "title=Walk\nWalk: [] slope=8 L=0"},
        // A number that a weight or set mark follows is not an incline.
        {"Walk incline 40kg", "title=Walk incline\nWalk incline: [] w=40 L=0"},
        {"Press incline 8x3", "title=Push day\nPress incline: [8 8 8] L=0"},
        {"Treadmill 30min 速度 6", "title=Treadmill\nTreadmill: [] min=30 kmh=6 L=0"},
        {"Run 5 km/h", "title=Cardio\nRun: [] kmh=5 L=0"},
        {"Run 5km/h", "title=Cardio\nRun: [] kmh=5 L=0"},
        {"Run 5km / h", "title=Cardio\nRun: [] kmh=5 L=0"},
        {"Run 5 KM / H", "title=Cardio\nRun: [] kmh=5 L=0"},
        {"Run 12 kph", "title=Cardio\nRun: [] kmh=12 L=0"},
        {"Run 5 kmh", "title=Cardio\nRun: [5] unclean L=0"},
        {"Бег 30 МИН 5 КМ", "title=Cardio\nБег: [] min=30 km=5 L=0"},
        {"跑步 30 分钟 5 公里", "title=Cardio\n跑步: [] min=30 km=5 L=0"},
        // A later extent of one kind replaces an earlier one, also on a continuation line.
        {"Run 5km 6km\n7km", "title=Cardio\nRun: [] km=7 L=0,1"},
    });
}

TEST(TrainingGrammar, AutomaticTitle)
{
    // Without a kind line the title comes from the exercises. One push and one leg exercise tie,
    // and the first one wins; with Squat, Bench and Dips, push wins by two to one. If no kind is
    // recognised, the first exercise's name is the title, and that is empty for a nameless one.
    expectParses({
        {"Bench 5x5\nSquat 5x5", "title=Push day\nBench: [5 5 5 5 5] L=0\nSquat: [5 5 5 5 5] L=1"},
        {"Squat 5x5\nBench 5x5", "title=Leg day\nSquat: [5 5 5 5 5] L=0\nBench: [5 5 5 5 5] L=1"},
        {"Leg press 10x3", "title=Push day\nLeg press: [10 10 10] L=0"},
        {"Squat 3\nBench 3\nDips 3", "title=Push day\nSquat: [3] L=0\nBench: [3] L=1\nDips: [3] L=2"},
        {"ПРИСЕД 5", "title=Leg day\nПРИСЕД: [5] L=0"},
        {"Rower 10min", "title=Cardio\nRower: [] min=10 L=0"},
        {"Foo 3\nBar 3", "title=Foo\nFoo: [3] L=0\nBar: [3] L=1"},
        {"5\nBar 3", "title=\n: [5] L=0\nBar: [3] L=1"},
    });
}

TEST(TrainingGrammar, HugeNumbersAreUnreadableTokens)
{
    // 9223372036854775807 is the largest qint64: it can be held, but it is far past the reps
    // bound, so it is refused like the longer numbers. A time that is too long becomes part of the
    // name instead, and the exercise stays clean.
    expectParses({
        {"Squat 5x1000", "title=Leg day\nSquat: [] unclean L=0"},
        {"Squat 5x99999999999999999999", "title=Leg day\nSquat: [] unclean L=0"},
        {"Squat 99999999999999999999x5", "title=Leg day\nSquat: [] unclean L=0"},
        {"Squat 99999999999999999999", "title=Leg day\nSquat: [] unclean L=0"},
        {"Squat 9223372036854775807", "title=Leg day\nSquat: [] unclean L=0"},
        {"Squat 9223372036854775808@5", "title=Leg day\nSquat: [] unclean L=0"},
        // Read as a weight, a long number is past the heaviest one.
        {"Squat 99999999999999999999 5x1", "title=Leg day\nSquat: [5] unclean L=0"},
        {"99999999999999999999m", "title=99999999999999999999m\n99999999999999999999m: [] L=0"},
        {"Run 99999999999999999999min", "title=Cardio\nRun 99999999999999999999min: [] L=0"},
    });
}

TEST(TrainingGrammar, RepsAndWeightsPastTheirBoundStayUnread)
{
    // Each form a set's reps or weight is written in, at the bound and just past it:
    // past it the token stays in the text, the other sets are read.
    struct Row {
        const char* text;
        QList<TSet> sets;
        QStringList unread;
    };
    // Reps are read up to 999 and weights up to 99999, which makes 99999.5 too heavy. A refused
    // weight does not clear the one before it: in "60kg 5 100000kg 5" both sets keep 60.
    for (const Row& r : {
             Row{"Curl 999", {TSet(999)}, {}},
             Row{"Curl 1000", {}, {"1000"}},
             Row{"Curl 10 999 1000 8", {TSet(10), TSet(999), TSet(8)}, {"1000"}},
             Row{"Curl 999x2", {TSet(999), TSet(999)}, {}},
             Row{"Curl 1000x2 5x1", {TSet(5)}, {"1000x2"}},
             Row{"Curl 999@20", {TSet(999, 20.0)}, {}},
             Row{"Curl 1000@20 5@20", {TSet(5, 20.0)}, {"1000@20"}},
             Row{"Curl 5@99999", {TSet(5, 99999.0)}, {}},
             Row{"Curl 5@100000 5@20", {TSet(5, 20.0)}, {"5@100000"}},
             Row{"Squat 99999kg 5x1", {TSet(5, 99999.0)}, {}},
             Row{"Squat 100000kg 5x1", {TSet(5)}, {"100000kg"}},
             Row{"Squat 99999.5 5x1", {TSet(5)}, {"99999.5"}},
             // A bare number standing before a run is a weight.
             Row{"Squat 99999 5x1", {TSet(5, 99999.0)}, {}},
             Row{"Squat 100000 5x1", {TSet(5)}, {"100000"}},
             Row{"Squat 60kg 5 100000kg 5", {TSet(5, 60.0), TSet(5, 60.0)}, {"100000kg"}},
         }) {
        const Session s = parseTraining(QString::fromUtf8(r.text));
        // Stops before the index below would go out of range.
        ASSERT_EQ(s.exercises.size(), 1) << r.text;
        const Exercise& ex = s.exercises[0];
        EXPECT_EQ(ex.sets, r.sets) << r.text;
        EXPECT_EQ(ex.unread, r.unread) << r.text;
        // In this table clean and an empty unread list agree. That is no general rule; see
        // UnreadTokensInTextOrder.
        EXPECT_EQ(ex.clean, r.unread.isEmpty()) << r.text;
    }
}

TEST(TrainingGrammar, SetCapKeepsAllSetsOfTheLargestToken)
{
    const Session s = parseTraining(QStringLiteral("Squat 5x999"));
    ASSERT_EQ(s.exercises.size(), 1);
    // 999 is also the longest run that is read; 5x1000 is refused as a whole, not cut down.
    EXPECT_EQ(s.exercises[0].sets.size(), 999);
    EXPECT_TRUE(s.exercises[0].clean);
}

TEST(TrainingGrammar, DoneAndTotal)
{
    struct Row {
        const char* text;
        qint64 done, total;
        bool timed;
    };
    // Without a bar everything counts as done. An exercise with only a time or distance counts as
    // one unit, done unless it has a bar, even one at the end, as no sets stand before it. With
    // neither sets nor extents the total is 0.
    for (const Row& r : {Row{"Squat 2x3 | 2x3", 3, 6, false}, Row{"Squat 5x5", 5, 5, false},
                         Row{"Squat | 5x5", 0, 5, false}, Row{"Walk | 40min", 0, 1, true},
                         Row{"Walk 40min", 1, 1, true}, Row{"Run 5km", 1, 1, true}, Row{"Plank", 0, 0, false},
                         Row{"Walk 40min |", 0, 1, true}, Row{"Plank |", 0, 0, false}}) {
        // value(0) gives an empty Exercise if nothing was parsed, so the row fails its checks
        // instead of reading out of range.
        const Exercise ex = parseTraining(QString::fromUtf8(r.text)).exercises.value(0);
        EXPECT_EQ(ex.done(), r.done) << r.text;
        EXPECT_EQ(ex.total(), r.total) << r.text;
        EXPECT_EQ(ex.timed(), r.timed) << r.text;
    }
}

TEST(TrainingGrammar, TotalMinutes)
{
    // The day's own time beats the sum of the exercises: 45, not 30+20. Without such a line the
    // sum is used, as in the next check.
    EXPECT_EQ(parseTraining(QStringLiteral("Walk 30min\nRun 20min\n45m")).totalMinutes(), 45);
    EXPECT_EQ(parseTraining(QStringLiteral("Walk 30min\nSquat 5x5\nRun 20min")).totalMinutes(), 50);
    EXPECT_EQ(parseTraining(QStringLiteral("Squat 5x5")).totalMinutes(), std::nullopt);
    // A time longer than the minutes field takes is not read, on a line of
    // its own or on an exercise.
    EXPECT_EQ(parseTraining(QStringLiteral("Walk 9223372036854775807min\nRun 5min")).totalMinutes(), 5);
    EXPECT_EQ(parseTraining(QStringLiteral("Walk 100000min\nRun 99999min")).totalMinutes(), 99999);
    EXPECT_EQ(parseTraining(QStringLiteral("Run 5min\n100000m")).minutes, std::nullopt);
    EXPECT_EQ(parseTraining(QStringLiteral("Run 5min\n99999m")).minutes, 99999);
}

// Both tests take the line alone, ignoring case and outer spaces. A time needs a number and a full
// unit, so "45", "min" and "45 mi" all fail.
TEST(TrainingGrammar, LineTests)
{
    struct Row {
        const char* line;
        bool time;
        // Null where the line names no kind; otherwise the English key, whatever language the line
        // is in.
        const char* kind;
    };
    for (const Row& r : {Row{"45m", true, nullptr}, Row{" 45 min ", true, nullptr}, Row{"45 分钟", true, nullptr},
                         Row{"30 МИН", true, nullptr}, Row{"45 M", true, nullptr}, Row{"45", false, nullptr},
                         Row{"min", false, nullptr}, Row{"45 mi", false, nullptr},
                         Row{"99999999999999999999m", false, nullptr}, Row{" Leg Day ", false, "Leg day"},
                         Row{"DZIEŃ NÓG", false, "Leg day"}, Row{"ВСЁ ТЕЛО", false, "Full body"},
                         Row{"core", false, "Core"}, Row{"leg", false, nullptr}, Row{"", false, nullptr}}) {
        const QString line = QString::fromUtf8(r.line);
        EXPECT_EQ(isTimeLine(line), r.time) << r.line;
        EXPECT_EQ(kindOf(line), r.kind ? std::optional<QString>(QString::fromUtf8(r.kind)) : std::nullopt) << r.line;
    }
}

TEST(TrainingGrammar, EveryKindWordInUpperCase)
{
    // Keyed by the English names that trainingKinds() returns. The words are lower case here and
    // raised in the loop, so matching has to ignore case in Latin and Cyrillic, accents included.
    const QHash<QString, QStringList> words = {
        {"Leg day", {"leg day", "beintag", "día de pierna", "dia de pierna", "jambes", "gambe", "beendag", "dzień nóg",
                     "dia de perna", "bendag", "день ног", "день ніг", "脚の日", "하체 데이", "하체", "练腿日", "練腿日",
                     "练腿", "練腿"}},
        {"Push day", {"push day", "push-tag", "push tag", "día de empuje", "dia de empuje", "poussée", "spinta",
                      "pushdag", "dzień push", "dia de empurrar", "жимовой день", "жимовий день", "プッシュの日",
                      "푸시 데이", "推日"}},
        {"Pull day", {"pull day", "pull-tag", "pull tag", "día de tirón", "dia de tiron", "tirage", "trazione",
                      "pulldag", "dzień pull", "dia de puxar", "тяговый день", "тяговий день", "プルの日", "풀 데이",
                      "拉日"}},
        {"Upper body", {"upper body", "oberkörper", "tren superior", "haut du corps", "parte superiore",
                        "bovenlichaam", "góra ciała", "membros superiores", "överkropp", "верх тела", "верх тіла",
                        "上半身", "상체", "上肢"}},
        {"Full body", {"full body", "ganzkörper", "cuerpo completo", "corps entier", "total body", "hele lichaam",
                       "całe ciało", "corpo inteiro", "helkropp", "всё тело", "все тело", "усе тіло", "全身", "전신"}},
        {"Core", {"core", "rumpf", "gainage", "кор", "体幹", "코어", "核心"}},
        {"Cardio", {"cardio", "kondition", "кардио", "кардіо", "有酸素", "유산소", "有氧"}},
        {"Mobility", {"mobility", "movilidad", "mobilité", "mobilità", "mobiliteit", "mobilność", "mobilidade",
                      "rörlighet", "мобильность", "мобільність", "モビリティ", "모빌리티", "灵活性", "活動度"}},
    };
    qsizetype count = 0;
    for (const QString& key : trainingKinds()) {
        // Checked first because operator[] on a const QHash gives an empty list for a missing key,
        // and the inner loop would then pass without testing anything.
        ASSERT_TRUE(words.contains(key)) << key.toStdString();
        for (const QString& w : words[key]) {
            ++count;
            EXPECT_EQ(kindOf(w.toUpper()), key) << w.toStdString();
            // A word must not be both a kind and a rest line, as the two give the day different
            // titles.
            EXPECT_FALSE(isRestLine(w)) << w.toStdString();
            // A kind line alone gives no title; with an exercise it is the title.
            const Session s = parseTraining(w.toUpper() + QStringLiteral("\nFoo 3"));
            EXPECT_EQ(s.title, key) << w.toStdString();
            EXPECT_EQ(s.exercises.size(), 1);
        }
        // The key itself has to be recognised as well, since it is used as a title.
        EXPECT_EQ(kindOf(key), key);
    }
    // Notices when a word is dropped from the table or added to it, and when a key of the table is
    // no longer a training kind.
    EXPECT_EQ(count, 105);
    EXPECT_EQ(trainingKinds().size(), 8);
}

TEST(TrainingGrammar, RestLinesOnlyRestWithoutExercises)
{
    // The title is "Rest" in each language. One exercise line is enough to make the day a training
    // day again.
    for (const char* w : {"REST DAY", "ОТДЫХ", "DÍA DE DESCANSO", "ДЕНЬ ВІДПОЧИНКУ", "쉬는 날"}) {
        const Session alone = parseTraining(QString::fromUtf8(w));
        EXPECT_TRUE(alone.rest) << w;
        EXPECT_EQ(alone.title, QStringLiteral("Rest")) << w;
        const Session with = parseTraining(QString::fromUtf8(w) + QStringLiteral("\nPlank 60s"));
        EXPECT_FALSE(with.rest) << w;
    }
}

TEST(TrainingGrammar, SetValues)
{
    EXPECT_EQ(TSet(12).text(), QStringLiteral("12"));
    EXPECT_EQ(TSet(12, 60.0).text(), QStringLiteral("12@60"));
    EXPECT_EQ(TSet(8, 62.5).text(), QStringLiteral("8@62.5"));
    EXPECT_EQ(TSet(5), TSet(5, std::nullopt));
    // No weight and a weight of zero are different sets, so a missing weight must not be treated
    // as 0.
    EXPECT_NE(TSet(5), TSet(5, 0.0));
    EXPECT_NE(TSet(5, 60.0), TSet(6, 60.0));
    // Equal sets must hash alike, or hash containers would not find them. Different hashes for
    // different sets, checked next, are more than a container needs.
    EXPECT_EQ(qHash(TSet(5, 60.0)), qHash(TSet(5, 60.0)));
    EXPECT_NE(qHash(TSet(5)), qHash(TSet(5, 0.0)));
}

TEST(TrainingGrammar, UnreadTokensInTextOrder)
{
    struct Row {
        const char* text;
        QStringList unread;
    };
    // A weight counts as read only if some set takes it. In "60kg 70kg 5x5" the 70 replaces the 60
    // before any set, and in "100kg 5x0" there is no set to take it. A bare 100 before 5x5 is the
    // weight of those sets, so nothing is left over.
    for (const Row& r : {
             Row{"Squat 3x5 100kg", {"100kg"}},
             Row{"Squat 100kg 3x5", {}},
             Row{"Squat 100 5x5", {}},
             Row{"Bench 60kg 5x5 paused", {"paused"}},
             Row{"Squat 5x5 100kg paused", {"100kg", "paused"}},
             // A weight that another replaces before any set, or that only an own-weight set follows.
             Row{"Bench 60kg 70kg 5x5", {"60kg"}},
             Row{"Bench 60kg 10@70", {"60kg"}},
             Row{"Squat 100kg 5x0", {"100kg"}},
             // Each line starts from the weight of the sets before it.
             Row{"Squat 100kg\n5x5", {"100kg"}},
             Row{"Run 5 kmh", {"kmh"}},
             Row{"Squat 5x1000 9223372036854775808", {"5x1000", "9223372036854775808"}},
             // Bars, extents and name words are read.
             Row{"Squat 5x2 | 5x2 | 5x2", {}},
             Row{"Walk incline 12 30 min", {}},
             Row{"Plank hold", {}},
         }) {
        const Exercise ex = parseTraining(QString::fromUtf8(r.text)).exercises.value(0);
        // An entry here does not always make the exercise unclean: "Squats 15x4 25kg" is described
        // as clean in SetTokensAndBars, while "Squat 3x5 100kg", of the same shape, lists its
        // weight here.
        EXPECT_EQ(ex.unread, r.unread) << r.text;
    }
}
