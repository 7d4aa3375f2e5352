// Random and hostile training text through the grammar, the writer and the
// edits; built with ASan and UBSan. Nothing may crash, overflow or hang.
#include "training/training.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <random>

using namespace kirro;

namespace {

// Mixes words, units in several scripts, bars, odd spaces, numbers around the bounds and broken
// Unicode such as lone surrogates and a null character.
const QStringList& pieces()
{
    static const QStringList p = {
        "Squat", "Bench", "Rest", "Leg day", "core", " ", "  ", "\t", "\u00A0", "\u3000", "|", "｜", "x", "×", "*",
        "@", ".", "%", "％", "kg", "КГ", "km", "KM", "km/h", "kmh", "kph", "/", "h", "m", "min", "МИН", "分钟",
        "meters", "米", "公里", "公里/小时", "incline", "slope", "坡度", "速度", "时速", "0", "1", "5", "12", "60",
        "62.5", "999", "1000", "9223372036854775807", "9223372036854775808", "99999999999999999999",
        "1" + QString(400, u'9'), "5x999", "5x1000", "5x99999999999999999999", "20 10 10", "8x3 60 8x3", "\r",
        "\u2028", "\uFEFF", "\U0001F4AA", QString(QChar(0xD800)), QString(QChar(0xDC00)), QString(QChar(0)),
        "ſlope", "İ", "ß",
    };
    return p;
}

// Joins 0 to 14 pieces, with a space after about one in three, so many tokens run into each other.
QString randomLine(std::mt19937& rng)
{
    const QStringList& p = pieces();
    const int n = std::uniform_int_distribution<int>(0, 14)(rng);
    QString line;
    for (int k = 0; k < n; ++k) {
        line += p[std::uniform_int_distribution<qsizetype>(0, p.size() - 1)(rng)];
        if (std::uniform_int_distribution<int>(0, 2)(rng) == 0) line += u' ';
    }
    return line;
}

} // namespace

TEST(TrainingFuzz, HundredThousandLines)
{
    // The fixed seed makes a failure repeatable with the same standard library.
    std::mt19937 rng(7);
    QStringList day;
    qint64 sets = 0;
    for (int i = 0; i < 100000; ++i) {
        const QString line = randomLine(rng);
        // The results of these calls are dropped; they only have to return.
        isRestLine(line);
        isTimeLine(line);
        kindOf(line);
        const Session one = parseTraining(line);
        for (const Exercise& ex : one.exercises) {
            sets += ex.sets.size();
            ASSERT_LE(ex.done(), ex.total());
            ASSERT_GE(ex.done(), 0);
            // A nameless exercise of extents alone reads back as the day's time.
            if (ex.name.isEmpty() && ex.sets.isEmpty()) continue;
            const QString written = serialize(ex.name, ex.sets, ex.doneCount, ex.extent());
            const Session back = parseTraining(written);
            // Garbage names may rewrite differently next to new tokens; the
            // line must still be an exercise line.
            ASSERT_EQ(back.exercises.size(), 1) << written.left(200).toStdString();
        }
        one.totalMinutes();
        day << line;
        // Every eight lines form a day for the calls that work on a whole text, 12500 days in all.
        if (day.size() == 8) {
            const QString text = day.join(u'\n');
            const Session s = parseTraining(text);
            planOf(text);
            mergeTraining(text, line);
            // i reaches 99999 in the last round, the longest time the grammar reads.
            setSessionMinutes(text, i);
            if (!s.exercises.isEmpty()) {
                const qsizetype n = s.exercises.size();
                // Both positions are taken modulo n, so they are valid indexes, and they may be
                // equal.
                moveExercise(text, i % n, (i / 3) % n);
                // The done count runs from 0 to 3 whatever the number of sets, so it can exceed
                // them.
                replaceExercise(text, s.exercises[i % n], s.exercises[i % n].sets, i % 4);
                replaceExercise(text, s.exercises[i % n], std::nullopt);
            }
            day.clear();
        }
    }
    // Guards the test itself: without any sets, the checks above would prove little.
    EXPECT_GT(sets, 0);
}

TEST(TrainingFuzz, HugeNumbersReturnAtOnce)
{
    for (const char* line : {"Squat 5x99999999999999999999", "Squat 999999999999999999999x5", "Squat 5x1000000000",
                             "Run 99999999999999999999min 99999999999999999999meters"}) {
        const Session s = parseTraining(QString::fromUtf8(line));
        ASSERT_EQ(s.exercises.size(), 1) << line;
        // If it were expanded, 5x1000000000 would ask for a billion sets; a refused token must add
        // none.
        EXPECT_TRUE(s.exercises[0].sets.isEmpty()) << line;
    }
    // The writer never makes a token the reader must refuse.
    const QString line = serialize(QStringLiteral("Squat"), QList<TSet>(5000, TSet(5)));
    // One 5x5000 token would be refused, as a run holds at most 999 sets, so the writer has to
    // spread the sets over several tokens.
    EXPECT_EQ(parseTraining(line).exercises[0].sets.size(), 5000);
    EXPECT_TRUE(parseTraining(line).exercises[0].clean);
}
