// Row ids, fractional sort keys and clock stamps.
#include "base/clock.h"
#include "store/ids.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace kirro;

namespace {
// These tests pin down the text forms that order rows and edits: ids that begin with the time,
// sort keys that always leave room for another key between them, and clock stamps that compare as
// plain strings. Exact examples fix the algorithms, and loops over many or random inputs check
// ordering and uniqueness. A FakeClock stands in for the wall clock wherever time matters. A null
// key here becomes nullopt, which means no upper bound and is not the same as an empty string.
std::optional<QString> key(const char* s)
{
    if (!s) return std::nullopt;
    return QString::fromLatin1(s);
}

// Turns the exception into its message so that a test can compare the exact wording, and gives a
// fixed text when nothing was thrown.
std::string errorOf(const QString& a, const std::optional<QString>& b)
{
    try {
        keyBetween(a, b);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "no error";
}
} // namespace

TEST(Ulid, ShapeTimeAndAlphabet)
{
    FakeClock clock(1734000000000LL);
    // 26 characters from digits and capitals without I, L, O and U.
    static const QRegularExpression shape(QStringLiteral("^[0-9A-HJKMNP-TV-Z]{26}$"));
    QSet<QString> seen;
    for (int i = 0; i < 2000; ++i) {
        const QString id = ulid();
        ASSERT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    // The fake clock stands still, so all 2000 ids share one time part and can differ only in the
    // remaining 16 characters.
    EXPECT_EQ(seen.size(), 2000);
    const QString a = ulid();
    const QString b = ulid();
    EXPECT_EQ(a.left(10), b.left(10)); // same millisecond
    // The time part is the ms in base 32, most significant first.
    qint64 t = 0;
    const QString alphabet = QStringLiteral("0123456789ABCDEFGHJKMNPQRSTVWXYZ");
    for (QChar c : a.left(10)) t = t * 32 + alphabet.indexOf(c);
    EXPECT_EQ(t, 1734000000000LL);
    clock.advance(1);
    // One millisecond later the time part is greater as text, which lets ids of different
    // milliseconds sort by age.
    EXPECT_GT(ulid().left(10), a.left(10));
}

TEST(SortKeys, KeyBetweenExamples)
{
    // Keys are digits in base 62, ordered 0-9, A-Z, a-z as in ASCII. The result takes the middle
    // digit, rounded up: V is 31 and the open end 62, so their middle is 47, which is l.
    // Neighbours such as A and B have no digit between them, so the lower one is kept and a V is
    // added.
    struct Case {
        const char* a;
        const char* b;
        const char* want;
    };
    const Case cases[] = {
        {"", nullptr, "V"}, {"V", nullptr, "l"}, {"", "V", "G"},     {"A", "B", "AV"},
        {"a", "a1", "a0V"}, {"az", "b", "azV"},  {"G", "V", "O"},    {"z", nullptr, "zV"},
        {"", "1", "0V"},    {"", "01", "00V"},   {"y", "z", "yV"},   {"Vz", "W", "VzV"},
    };
    for (const Case& c : cases) {
        const QString got = keyBetween(QString::fromLatin1(c.a), key(c.b));
        EXPECT_EQ(got, c.want) << c.a << " .. " << (c.b ? c.b : "null");
        EXPECT_LT(QString::fromLatin1(c.a), got);
        if (c.b) {
            EXPECT_LT(got, QString::fromLatin1(c.b));
        }
        // No string sorts between a key and that key followed by 0, so a key ending in 0 could
        // leave no room before it.
        EXPECT_FALSE(got.endsWith('0'));
    }
}

TEST(SortKeys, KeyBetweenErrors)
{
    EXPECT_EQ(errorOf("b", key("a")), "b is not before a");
    // Equal bounds are refused just like reversed ones, since nothing fits between them.
    EXPECT_EQ(errorOf("a", key("a")), "a is not before a");
    EXPECT_EQ(errorOf("a0", std::nullopt), "a key ends in 0");
    EXPECT_EQ(errorOf("a", key("b0")), "a key ends in 0");
    EXPECT_THROW(keysBetween("b", key("a"), 3), std::invalid_argument);
}

TEST(SortKeys, KeysBetweenSpreadsByHalving)
{
    EXPECT_EQ(keysBetween("", std::nullopt, 0), QStringList{});
    EXPECT_EQ(keysBetween("", std::nullopt, 1), QStringList{"V"});
    EXPECT_EQ(keysBetween("", std::nullopt, 3), (QStringList{"G", "V", "l"}));
    // The upper middle is placed first and each half is then filled the same way: V, then G and 8
    // on the left, l and d on the right.
    EXPECT_EQ(keysBetween("", std::nullopt, 5), (QStringList{"8", "G", "V", "d", "l"}));
    // No single digit lies between A and B, so all 200 keys have to grow in length.
    const QStringList many = keysBetween("A", key("B"), 200);
    ASSERT_EQ(many.size(), 200);
    for (qsizetype i = 0; i < many.size(); ++i) {
        // The first key is compared with the lower bound, later ones with the key before them.
        ASSERT_LT(i == 0 ? QStringLiteral("A") : many[i - 1], many[i]);
        ASSERT_FALSE(many[i].endsWith('0'));
    }
    EXPECT_LT(many.last(), "B");
}

TEST(SortKeys, ResortExamples)
{
    // Keys already in increasing order are kept and the rest are fitted around them. In V, G, l
    // the pair G, l stays and V becomes 8, halfway below G. Empty keys, duplicates and keys ending
    // in 0 are replaced, so a0 between G and V turns into O.
    struct Case {
        QStringList old;
        QStringList want;
    };
    const Case cases[] = {
        {{}, {}},
        {{"", "", ""}, {"G", "V", "l"}},
        {{"V", "G", "l"}, {"8", "G", "l"}},
        {{"G", "V", "", "l"}, {"G", "V", "d", "l"}},
        {{"G", "G", "G"}, {"4", "8", "G"}},
        {{"G", "a0", "V"}, {"G", "O", "V"}},
        {{"1", "5", "9", "x"}, {"1", "5", "9", "x"}},
    };
    for (const Case& c : cases) EXPECT_EQ(resort(c.old), c.want) << c.old.join(',').toStdString();
}

TEST(SortKeys, ResortPropertyOverRandomLists)
{
    // The fixed seed gives the same lists on each run, so a failure can be repeated.
    QRandomGenerator rng(42);
    const QString alphabet = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    for (int round = 0; round < 500; ++round) {
        // Random lists: fresh keys, duplicates, holes and keys ending in 0.
        QStringList old;
        const int n = int(rng.bounded(12));
        for (int i = 0; i < n; ++i) {
            const int kind = int(rng.bounded(5));
            // One kind in five is a hole, and another repeats an earlier entry when there is one.
            // The rest are fresh keys of one to three characters, which may end in 0.
            if (kind == 0) {
                old << QString();
            } else {
                QString k;
                const int len = 1 + int(rng.bounded(3));
                for (int j = 0; j < len; ++j) k += alphabet[int(rng.bounded(62))];
                if (kind == 1 && !old.isEmpty()) k = old[int(rng.bounded(old.size()))];
                old << k;
            }
        }
        const QStringList got = resort(old);
        ASSERT_EQ(got.size(), old.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            ASSERT_FALSE(got[i].isEmpty());
            ASSERT_FALSE(got[i].endsWith('0')) << old.join(',').toStdString();
            if (i > 0) {
                ASSERT_LT(got[i - 1], got[i]) << old.join(',').toStdString();
            }
        }
        // Resorting the result keeps it.
        ASSERT_EQ(resort(got), got);

        // Moving one row of a sorted list changes exactly that row's key.
        if (got.size() >= 2) {
            QStringList moved = got;
            const int from = int(rng.bounded(got.size()));
            int to = int(rng.bounded(got.size() - 1));
            // Drawing from one value fewer and stepping over from makes sure the row really moves:
            // with four rows and from 2, the draws 0, 1, 2 become 0, 1, 3.
            if (to >= from) ++to;
            moved.move(from, to);
            const QStringList again = resort(moved);
            int changed = 0;
            for (qsizetype i = 0; i < moved.size(); ++i) changed += again[i] != moved[i];
            // More than one changed key would mean rewriting rows the user never moved.
            ASSERT_EQ(changed, 1) << got.join(',').toStdString() << " move " << from << "->" << to;
        }
    }
}

TEST(Hlc, FormatAndParse)
{
    // The time is padded to 13 digits and the counter to 4, so comparing two stamps as text also
    // compares them as numbers.
    EXPECT_EQ(Hlc::format(5, 7, "abcdefghjk"), "0000000000005-0007-abcdefghjk");
    EXPECT_EQ(Hlc::format(1734000000000LL, 0, "n"), "1734000000000-0000-n");
    EXPECT_EQ(Hlc::parse("1734000000000-0012-abcdefghjk"), std::make_pair(1734000000000LL, 12));
    EXPECT_EQ(Hlc::parse("nothing"), std::make_pair(0LL, 0));
    // Each part is read on its own: a bad counter becomes 0 while the valid time is kept.
    EXPECT_EQ(Hlc::parse("17-x-y"), std::make_pair(17LL, 0));
    EXPECT_EQ(Hlc::parse(""), std::make_pair(0LL, 0));
}

TEST(Hlc, StampsStrictlyIncreaseWhateverTheWallClockDoes)
{
    FakeClock clock(1734000000000LL);
    Hlc hlc(QStringLiteral("abcdefghjk"));
    EXPECT_EQ(hlc.next(), "1734000000000-0000-abcdefghjk");
    EXPECT_EQ(hlc.next(), "1734000000000-0001-abcdefghjk");
    clock.set(1733000000000LL); // wall clock steps back
    // The stamp keeps the latest time it has used and counts on from there; the counter returns to
    // 0 once the wall clock passes that time.
    EXPECT_EQ(hlc.next(), "1734000000000-0002-abcdefghjk");
    clock.set(1734000000005LL);
    EXPECT_EQ(hlc.next(), "1734000000005-0000-abcdefghjk");
}

TEST(Hlc, RaiseMovesUpOnlyAndAddsNothing)
{
    FakeClock clock(1734000000000LL);
    Hlc hlc(QStringLiteral("abcdefghjk"));
    const qint64 hourAhead = 1734000000000LL + 3600000;
    hlc.raise({hourAhead, 3});
    EXPECT_EQ(hlc.lastMs(), hourAhead);
    EXPECT_EQ(hlc.counter(), 3);
    // Both are lower than the current pair, as the time is compared before the counter: (1, 9)
    // loses despite its larger counter.
    hlc.raise({hourAhead, 2});
    hlc.raise({1, 9});
    EXPECT_EQ(hlc.counter(), 3);
    // The wall clock is still an hour behind, so the raised time is kept and the counter goes from
    // 3 to 4.
    EXPECT_EQ(hlc.next(), Hlc::format(hourAhead, 4, "abcdefghjk"));
    clock.advance(3600000 + 1);
    EXPECT_EQ(hlc.next(), Hlc::format(hourAhead + 1, 0, "abcdefghjk"));
}

TEST(Hlc, CounterNeverGrowsAFifthDigit)
{
    // A far-future stamp pulled from another device pins the clock; the
    // counter must roll into the next millisecond instead of overflowing.
    FakeClock clock(1734000000000LL);
    Hlc hlc(QStringLiteral("abcdefghjk"));
    const qint64 future = 4102444800000LL;
    // The three stamps that follow are counter 9999, then the next millisecond with counter 0,
    // then counter 1.
    hlc.raise({future, 9998});
    QString prev = Hlc::format(future, 9998, "abcdefghjk");
    for (int i = 0; i < 3; ++i) {
        const QString s = hlc.next();
        // A longer counter would break comparison as text, so the length has to stay the same.
        ASSERT_EQ(s.size(), prev.size()) << s.toStdString();
        ASSERT_LT(prev, s);
        prev = s;
    }
    EXPECT_EQ(prev, Hlc::format(future + 1, 1, "abcdefghjk"));
    hlc.raise({future + 5, 123456}); // a malformed counter from outside
    const QString s = hlc.next();
    EXPECT_EQ(s, Hlc::format(future + 6, 0, "abcdefghjk"));
}
