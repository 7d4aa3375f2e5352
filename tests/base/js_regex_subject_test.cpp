#include "base/js_regex.h"

#include <gtest/gtest.h>

using namespace kirro;

TEST(JsRegex, LoneSurrogatesBecomeMatchableWithoutMovingOffsets)
{
    const QChar hi(char16_t(0xD83C)), lo(char16_t(0xDF73));
    struct Case {
        QString in;
        QString out;
    };
    const Case cases[] = {
        {QStringLiteral("ab"), QStringLiteral("ab")},
        {QString(hi) + lo + u'x', QString(hi) + lo + u'x'},  // a pair stays
        {QString(u'a') + hi + u'b', QStringLiteral("a\uFFFDb")},
        {QString(lo) + hi, QStringLiteral("\uFFFD\uFFFD")},  // reversed pair is two lone halves
        {QString(hi), QStringLiteral("\uFFFD")},
    };
    for (const Case& c : cases) EXPECT_EQ(jsSubject(c.in), c.out);

    // The engine gives up on the raw text; the replaced one matches as JavaScript would.
    const QRegularExpression re = jsRegex(QStringLiteral("^(.+):\\s*(.*)$"));
    const QString raw = QStringLiteral("x") + hi + QStringLiteral(": eggs");
    EXPECT_FALSE(re.match(raw).hasMatch());
    const QRegularExpressionMatch m = re.match(jsSubject(raw));
    ASSERT_TRUE(m.hasMatch());
    EXPECT_EQ(m.capturedStart(2), 4);
}
