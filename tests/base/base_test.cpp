// The seams everything else stands on: clock and timers, JSON key order,
// strict UTF-8, the exception barrier and JavaScript-dialect patterns.
#include "base/clock.h"
#include "base/guard.h"
#include "base/js_regex.h"
#include "base/json.h"
#include "base/json_large.h"
#include "base/utf8.h"

#include <gtest/gtest.h>

using namespace kirro;

TEST(Clock, FakeClockFiresTimersInDeadlineOrderWithoutSleeping)
{
    FakeClock clock(1000);
    QStringList fired;
    Timer a(300, true, [&] { fired << QStringLiteral("a@%1").arg(nowMs()); });
    Timer b(100, true, [&] { fired << QStringLiteral("b@%1").arg(nowMs()); });
    Timer rep(250, false, [&] { fired << QStringLiteral("r@%1").arg(nowMs()); });
    a.start();
    b.start();
    rep.start();
    // From 1000 the deadlines are 1100 for b, 1250 for rep and 1300 for a, so 99 ms stops one
    // short of the first.
    clock.advance(99);
    EXPECT_TRUE(fired.isEmpty());
    // One long step to 1599 passes four deadlines, and each callback reads nowMs() as its own
    // deadline, not as the end of the step. rep is armed again from 1250 and fires at 1500; its
    // next turn, 1750, lies beyond.
    clock.advance(500);
    EXPECT_EQ(fired, (QStringList{"b@1100", "r@1250", "a@1300", "r@1500"}));
    EXPECT_EQ(nowMs(), 1599);
    // The true passed to a makes it single-shot, so it is spent after firing, while rep stays
    // armed.
    EXPECT_FALSE(a.isActive());
    EXPECT_TRUE(rep.isActive());
}

TEST(Clock, RestartingATimerMovesItsDeadline)
{
    FakeClock clock(0);
    int n = 0;
    Timer t(600, true, [&] { ++n; });
    t.start();
    clock.advance(500);
    // Starting again at 500 replaces the deadline of 600 with 1100. The next step ends at 1000
    // without a call, and the last 100 ms land exactly on the deadline, which counts as reached.
    t.start();
    clock.advance(500);
    EXPECT_EQ(n, 0);
    clock.advance(100);
    EXPECT_EQ(n, 1);
}

TEST(Clock, ThrowingTimerIsCaughtAndReported)
{
    FakeClock clock(0);
    Timer t(10, true, [] { throw std::runtime_error("boom"); });
    t.start();
    // The capture has to begin before the step, because the report is printed while advance()
    // runs. An exception that got out of advance() would fail the test before the comparison.
    testing::internal::CaptureStdout();
    clock.advance(10);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "timer: boom\n");
}

TEST(Clock, LocalMidnightFollowsTheCalendarAcrossDaylightSaving)
{
    // Whatever TZ this runs under, consecutive midnights are one calendar day
    // apart and map back to their own date.
    QDate d(2018, 10, 1);
    // 400 days from 2018-10-01 run to 2019-11-04, more than a full year, so a zone that changes
    // its clocks yearly does so both ways inside the loop.
    for (int i = 0; i < 400; ++i, d = d.addDays(1)) {
        const QDateTime m = QDateTime::fromMSecsSinceEpoch(localMidnightMs(d));
        ASSERT_EQ(m.date(), d);
        // Hour 1 is allowed because a day whose midnight is skipped begins at 01:00.
        ASSERT_LE(m.time().hour(), 1) << d.toString(Qt::ISODate).toStdString();
    }
}

TEST(Json, OrderedKeysSurviveDumpAndParse)
{
    OJson j;
    // The keys go in out of alphabetical order, so an object type that sorts them would put
    // "alpha" first and fail the comparison.
    j["type"] = "object";
    j["zeta"] = 1;
    j["alpha"] = "ü";
    j["description"] = "last";
    EXPECT_EQ(dumpJson(j), R"({"type":"object","zeta":1,"alpha":"ü","description":"last"})");
    EXPECT_EQ(dumpJson(parseJson(dumpJson(j))), dumpJson(j));
}

TEST(Json, ParseRejectsBadInput)
{
    // An unfinished object, a byte that is not UTF-8 inside a string, and a trailing comma must
    // all surface as the same JsonError.
    for (const QByteArray& bad : {QByteArray("{"), QByteArray("{\"a\":\"\xff\"}"), QByteArray("[1,]")})
        EXPECT_THROW(parseJson(bad), JsonError) << bad.toStdString();
}

TEST(Json, LargeParseAndDumpMatchTheLibrary)
{
    // Key order, repeated keys (first place, last value), nesting and every
    // kind of scalar, against the library's own parser.
    const char* const texts[] = {
        R"({"b":1,"a":{"z":[1,2,{"y":null}],"x":true},"c":"t"})",
        R"({"k":1,"j":2,"k":3})",
        R"({"k":{"a":1},"k":[2]})",
        R"([{"table":"items","id":"r1"},{"table":"notes","id":"2024-W01","text":"ü"}])",
        R"([[],{},[[{}]],""])",
        R"(-12)",
        R"(18446744073709551615)",
        R"(1.5e3)",
        R"("s")",
        "\xef\xbb\xbf{\"bom\":1}",
        " \n[ false , null ]\t",
    };
    for (const char* text : texts) {
        const QByteArray bytes(text);
        // The reference result skips parseJson, so a mistake shared by the two parsers of this
        // code base can't hide itself.
        const OJson expected = OJson::parse(bytes.constBegin(), bytes.constEnd());
        const OJson got = parseLargeJson(bytes);
        EXPECT_EQ(got, expected) << text;
        // Comparing the dumps pins key order and number formatting as text. The repeated key in
        // {"k":1,"j":2,"k":3} has to come out as {"k":3,"j":2}.
        EXPECT_EQ(dumpJson(got), dumpJson(expected)) << text;
        EXPECT_EQ(dumpLargeJson(got), dumpJson(expected)) << text;
    }
    // In turn: text after the value, no value at all, a number too big for a double, invalid
    // UTF-8, a trailing comma and a missing colon.
    for (const char* bad : {"{} x", "", "1e999", "{\"a\":\"\xff\"}", "[1,]", "{\"a\" 1}"})
        EXPECT_THROW(parseLargeJson(bad), JsonError) << bad;
    // Invalid text is refused as dumpJson refuses it.
    EXPECT_THROW(dumpLargeJson(OJson(std::string("\xff"))), OJson::exception);
}

TEST(Utf8, StrictDecoding)
{
    struct Case {
        QByteArray bytes;
        bool ok;
        QString text;
    };
    // A leading byte order mark is dropped from the result, and empty input is valid text,
    // distinct from a failure.
    const Case cases[] = {
        {"plain", true, "plain"},
        {"\xc3\xbc", true, QString::fromUtf8("\xc3\xbc")},
        {"\xef\xbb\xbfhi", true, "hi"},
        {"bad \xff", false, {}},
        {"\xc3", false, {}},                // truncated sequence
        {"\xed\xa0\x80", false, {}},        // encoded surrogate
        {"\xc0\xaf", false, {}},            // overlong
        {"", true, ""},
    };
    for (const Case& c : cases) {
        auto got = decodeUtf8(c.bytes);
        // ASSERT leaves the test here on a mismatch, so the dereference below can't touch an empty
        // optional.
        ASSERT_EQ(got.has_value(), c.ok) << c.bytes.toHex().toStdString();
        if (c.ok) {
            EXPECT_EQ(*got, c.text);
        }
    }
}

TEST(JsRegex, WhiteSpaceDotAndEndFollowJavaScript)
{
    struct Case {
        const char16_t* pattern;
        unsigned flags;
        QString subject;
        bool matches;
    };
    // These are the places where PCRE's defaults and JavaScript part ways. A plain PCRE $ also
    // matches before a final line feed, so "abc\n" must fail here; [] matches nothing and [^]
    // matches any character, line breaks included. JsAsciiIgnoreCase folds Latin letters but
    // leaves Cyrillic ones distinct.
    const Case cases[] = {
        {u"^(\\d+)\\s+(\\S+)$", JsNone, QStringLiteral("200\u00A0grapes"), true},
        {u"^\\w+:\\s*eggs$", JsNone, QStringLiteral("Breakfast:\u3000eggs"), true},
        {u"^\\s$", JsNone, QStringLiteral("\uFEFF"), true},
        {u"^a.b$", JsNone, QStringLiteral("a\u2028b"), false},
        {u"^a.b$", JsDotAll, QStringLiteral("a\u2028b"), true},
        {u"^abc$", JsNone, QStringLiteral("abc\n"), false},
        {u"^b$", JsMultiline, QStringLiteral("a\rb\u2029c"), true},
        {u"^\\d$", JsNone, QStringLiteral("\u0663"), false},  // Arabic-Indic three
        {u"^\\u00e9t\\u00E9$", JsNone, QStringLiteral("\u00e9t\u00e9"), true},
        {u"^[\\s,]+$", JsNone, QStringLiteral(", \u3000,"), true},
        {u"^мин$", JsIgnoreCase, QStringLiteral("МИН"), true},
        {u"^мин$", JsAsciiIgnoreCase, QStringLiteral("МИН"), false},
        {u"^kcal[a-c]$", JsAsciiIgnoreCase, QStringLiteral("KCALB"), true},
        {u"^(?<num>\\d+)x$", JsAsciiIgnoreCase, QStringLiteral("12X"), true},
        {u"^a[]b$", JsNone, QStringLiteral("ab"), false},
        {u"^a[^]b$", JsNone, QStringLiteral("a\nb"), true},
    };
    for (const Case& c : cases) {
        const QString pattern = QString::fromUtf16(c.pattern);
        const QRegularExpression re = jsRegex(pattern, c.flags);
        // The message includes re.pattern(), the translated form, since a wrong translation is
        // what a failure here usually comes down to.
        EXPECT_EQ(re.match(c.subject).hasMatch(), c.matches)
            << pattern.toStdString() << " on " << c.subject.toStdString() << " -> "
            << re.pattern().toStdString();
    }
}

TEST(JsRegex, NamedGroupSurvivesAsciiFolding)
{
    // Folding has to let x match X yet leave the letters of the group name alone, or
    // captured("num") would find nothing.
    const QRegularExpression re = jsRegex(QStringLiteral("(?<num>\\d+)x"), JsAsciiIgnoreCase);
    EXPECT_EQ(re.match(QStringLiteral("3X")).captured(QStringLiteral("num")), "3");
}

TEST(JsRegex, InvalidPatternThrows)
{
    EXPECT_THROW(jsRegex(QStringLiteral("(a")), std::logic_error);
    // A negated class inside brackets is refused with the same exception as a syntax error, rather
    // than handed on with another meaning.
    EXPECT_THROW(jsRegex(QStringLiteral("[\\S]")), std::logic_error);
}

TEST(JsRegex, TrimUsesJavaScriptWhiteSpace)
{
    // The space between x and y stays, as trimming touches the two ends alone.
    EXPECT_EQ(jsTrim(QStringLiteral("\uFEFF\u3000 x y\u00A0\n")), "x y");
    EXPECT_EQ(jsTrim(QStringLiteral("\u200B")), QStringLiteral("\u200B"));  // zero-width space is not space
}

TEST(Guard, ReportsAndContinues)
{
    testing::internal::CaptureStdout();
    guarded("slot", [] { throw std::runtime_error("bad"); });
    // 42 is not a std::exception and has no what(), so a fixed text stands in. That this second
    // call runs at all shows the first exception was stopped.
    guarded("slot", [] { throw 42; });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "slot: bad\nslot: unknown exception\n");
}

TEST(Harness, CtestEnvironmentReachesTests)
{
    // These variables come from the environment, so the test fails when the binary is started
    // without them.
    EXPECT_EQ(qgetenv("KIRRO_KEYCHAIN_TEST"), "1");
    EXPECT_FALSE(qgetenv("KIRRO_SOURCE_DIR").isEmpty());
    // The zone variants really run in their zone.
    const QByteArray tz = qgetenv("TZ");
    // Under another TZ this check is skipped and the test rests on the two variables above.
    if (tz == "America/Sao_Paulo") {
        // 2018-11-04 had no midnight there: the day starts at 01:00.
        EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(localMidnightMs(QDate(2018, 11, 4))).time().hour(), 1);
    }
}
