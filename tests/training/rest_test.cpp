/*
 * Pins down which lines mean rest: 29 words match in any letter case and with blanks around them,
 * near misses do not.
 */
#include "training/training.h"

#include <QStringList>
#include <gtest/gtest.h>

using kirro::isRestLine;

TEST(RestLine, AllTwentyNineWordsInAnyCase)
{
    const QStringList words = {"rest", "rest day", "休息", "休息日", "ruhetag", "pause", "descanso",
        "día de descanso", "dia de descanso", "repos", "jour de repos", "riposo", "giorno di riposo", "rust",
        "rustdag", "odpoczynek", "dzień odpoczynku", "vila", "vilodag", "отдых", "день отдыха", "відпочинок",
        "день відпочинку", "休養", "休養日", "休み", "휴식", "휴식일", "쉬는 날"};
    ASSERT_EQ(words.size(), 29);
    for (const QString& w : words) {
        EXPECT_TRUE(isRestLine(w)) << w.toStdString();
        EXPECT_TRUE(isRestLine(w.toUpper())) << w.toStdString();
        // A no-break space counts as a blank too.
        EXPECT_TRUE(isRestLine(QStringLiteral("  ") + w + QStringLiteral("\u00A0"))) << w.toStdString();
    }
}

TEST(RestLine, OtherTextIsNotRest)
{
    // The word has to fill the line: more letters, a mark or a second line spoil it.
    for (const char* s : {"", "   ", "rest days", "rest!", "Squat 3x5", "rest day\nrun"})
        EXPECT_FALSE(isRestLine(QString::fromUtf8(s))) << s;
}
