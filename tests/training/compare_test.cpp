/*
 * Checks the comparison of two training days from raw text to what is shown: cards, rows, change
 * chips, set bubbles and totals. Most tests pass day texts to compareTraining() and flatten the
 * result with chips(), items() or totals(), so one string states tones, order and missing values
 * together. The merging, number and colour helpers are also tested directly. The expected strings
 * are English, which the fixture sets before each test.
 */
#include "training/training_compare.h"

#include "l10n/app_localizations.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace kirro;

using namespace Qt::Literals::StringLiterals;

namespace {

const QDate kMon(2024, 6, 10);
const QDate kThu(2024, 6, 13);

QString text(std::initializer_list<const char*> lines)
{
    QStringList out;
    for (const char* l : lines) out << QString::fromUtf8(l);
    return out.join(u'\n');
}

// Good and worse changes get a suffix, neutral ones such as "same" or "new" none. No chips at all
// gives an empty string, which is not the same as "same".
QString chips(const CompareRow& row)
{
    QStringList out;
    for (const CompareChip& c : row.changes)
        out << c.text + (c.tone == CompareTone::Good ? u"(good)"_s : c.tone == CompareTone::Worse ? u"(worse)"_s : u""_s);
    return out.join(u", "_s);
}

// Writes a side as one line: weights in brackets, more reps as +, fewer as -, the extent last in
// parentheses. Example: "[28 kg] 10 9+ [32 kg] 6 5". A side without the exercise becomes its
// notice in angle brackets.
QString items(const CompareSide& side)
{
    if (!side.present) return u"<"_s + side.notDone + u">"_s;
    QStringList out;
    for (const CompareItem& it : side.items) {
        if (it.kind == CompareItem::Weight) {
            out << u"["_s + it.text + u"]"_s;
            continue;
        }
        // Indexed by the value of BubbleTone, so reordering that enum changes what these marks
        // mean.
        const char* tone[] = {"", "", "+", "-"};
        out << it.text + QString::fromLatin1(tone[int(it.tone)]) + (it.done ? u""_s : u"_"_s); // _: still to do
    }
    if (!side.extent.isEmpty()) out << u"("_s + side.extent + u")"_s;
    return out.join(u' ');
}

// A value one day lacks is drawn as a dash, and the suffix appears only when there is a delta. Any
// delta that is not good is written as worse.
QString totals(const Comparison& c)
{
    QStringList out;
    for (const CompareTotal& t : c.totals) {
        QString s = t.label + u' ' + (t.earlier ? QString::number(*t.earlier) : u"—"_s) + u"→"_s +
                    (t.later ? QString::number(*t.later) : u"—"_s);
        if (t.delta) s += u' ' + t.delta->text + (t.delta->tone == CompareTone::Good ? u"(good)"_s : u"(worse)"_s);
        out << s;
    }
    return out.join(u" | "_s);
}

struct TrainingCompare : ::testing::Test {
    // Labels and titles are localised, so the language must be fixed before anything is compared.
    void SetUp() override { setL10n(QStringLiteral("en")); }
};

} // namespace

TEST_F(TrainingCompare, OrdersDaysAndFillsCards)
{
    // Thursday is passed first on purpose: the result must be ordered by date, not by argument.
    const Comparison c = compareTraining(kThu, text({"Leg day", "Squat 5x5", "50m"}), kMon, QString());
    EXPECT_EQ(c.earlier.date, kMon);
    EXPECT_EQ(c.later.date, kThu);
    EXPECT_EQ(c.earlier.title, QStringLiteral("Nothing"));
    EXPECT_EQ(c.later.title, QStringLiteral("Leg day"));
    EXPECT_EQ(c.later.minutesText, QStringLiteral("50 min"));
    EXPECT_TRUE(c.earlier.minutesText.isEmpty());
    ASSERT_EQ(c.rows.size(), 1);
    EXPECT_EQ(chips(c.rows[0]), QStringLiteral("new"));
    EXPECT_EQ(items(c.rows[0].earlierSide), QStringLiteral("<not done>"));
    // 5x5 is 5 sets and 25 reps. Monday has no time at all, so minutes get no delta, while its
    // sets and reps count as 0 and do.
    EXPECT_EQ(totals(c), QStringLiteral("sets 0→5 +5(good) | reps 0→25 +25(good) | min —→50"));
}

TEST_F(TrainingCompare, SameDayTwiceIsTheSameEverywhere)
{
    // Covers a written weight, extents and a bare 60 read as a weight; none may differ from
    // itself.
    const QString day = text({"Squat 100kg 5x5", "Walk 30min 2km", "Bench 60 10 10 8"});
    const Comparison c = compareTraining(kMon, day, kMon, day);
    ASSERT_EQ(c.rows.size(), 3);
    for (const CompareRow& row : c.rows) EXPECT_EQ(chips(row), QStringLiteral("same")) << row.name.toStdString();
    for (const CompareTotal& t : c.totals) EXPECT_FALSE(t.delta) << t.label.toStdString();
}

TEST_F(TrainingCompare, MergesExercisesOfOneName)
{
    const Session s = parseTraining(text({"Walk 20min 2km 5% 5km/h", "Squat 5", "Walk 10min 1.5km 8% 4km/h", "Squat 3"}));
    const QList<Exercise> m = mergeByName(s);
    ASSERT_EQ(m.size(), 2);
    EXPECT_EQ(m[0].name, QStringLiteral("Walk"));
    // Minutes and kilometres add up (20+10, 2+1.5), while incline and speed keep the highest
    // value, whichever line it stands on. Sets are joined in text order, and the merged exercise
    // keeps the place of its first line.
    EXPECT_EQ(m[0].minutes, 30);
    EXPECT_EQ(m[0].km, 3.5);
    EXPECT_EQ(m[0].slope, 8);
    EXPECT_EQ(m[0].kmh, 5);
    EXPECT_EQ(m[1].sets, (QList<TSet>{TSet(5), TSet(3)}));
    // Case matters in names.
    EXPECT_EQ(mergeByName(parseTraining(text({"Squat 5", "squat 5"}))).size(), 2);
}

TEST_F(TrainingCompare, ChangeChips)
{
    struct Row {
        const char* earlier;
        const char* later;
        const char* chips;
    };
    // Reps are compared as sums and weights by the heaviest. From "100kg 5x5 110kg 1" to "105kg
    // 5x4" that is 110 to 105 and 26 to 20 reps, so −5 kg and −6 reps. The same reps in another
    // order give neither a chip nor "same". A gain too small to show, 5 to 5.003 km, is still
    // marked good although it reads ±0.
    for (const Row& r : {
             Row{"Squat 100kg 5x5", "Squat 100kg 5x5", "same"},
             Row{"Squat 10 8 6", "Squat 6 8 10", ""},
             Row{"Squat 10 8 6", "Squat 10 9 6 5", "+6 reps(good)"},
             Row{"Squat 10 8 6", "Squat 10 8", "−6 reps(worse)"},
             Row{"Squat 100kg 5x5", "Squat 102.5kg 5x5", "+2.5 kg(good)"},
             Row{"Squat 100kg 5x5 110kg 1", "Squat 105kg 5x4", "−5 kg(worse), −6 reps(worse)"},
             Row{"Walk 30min", "Walk 35min", "+5 min(good)"},
             Row{"Run 5km", "Run 5.003km", "±0 km(good)"},
             Row{"Run 5km", "Run 4.1km", "−0.9 km(worse)"},
             Row{"Run 10km/h", "Run 10.55km/h", "+0.6 km/h(good)"},
             Row{"Walk 10%", "Walk 11.5%", "+1.5% incline(good)"},
             Row{"Walk 30min 10%", "Walk 20min 12%", "−10 min(worse), +2% incline(good)"},
             // A weight difference has no more decimals than the weights.
             Row{"Squat 60kg 5x5", "Squat 60.1kg 5x5", "+0.1 kg(good)"},
             Row{"Squat 60.3kg 5x5", "Squat 60.25kg 5x5", "−0.05 kg(worse)"},
             Row{"Squat 0.3kg 5x5", "Squat 0.1kg 5x5", "−0.2 kg(worse)"},
             // Sets without a weight on one side give no weight chip.
             Row{"Squat 5x5", "Squat 100kg 5x5", ""},
         }) {
        const Comparison c = compareTraining(kMon, QString::fromUtf8(r.earlier), kThu, QString::fromUtf8(r.later));
        ASSERT_EQ(c.rows.size(), 1) << r.later;
        EXPECT_EQ(chips(c.rows[0]).toStdString(), r.chips) << r.earlier << " / " << r.later;
    }
}

TEST_F(TrainingCompare, SidesBubblesAndRowOrder)
{
    const Comparison c = compareTraining(kMon, text({"Rows 28kg 10 8 6", "Dips 8x3", "Walk 30min 2.5km"}), kThu,
                                         text({"Curl 12", "Rows 28kg 10 9 32kg 6 5", "Walk 40min"}));
    QStringList names;
    for (const CompareRow& r : c.rows) names << r.name;
    // Rows follow the later day's order; exercises only the earlier day had, here Dips, come after
    // them.
    EXPECT_EQ(names, (QStringList{"Curl", "Rows", "Walk", "Dips"}));
    EXPECT_EQ(items(c.rows[1].earlierSide), QStringLiteral("[28 kg] 10 8 6"));
    // Sets are matched by position: 9 against 8 is more, 6 against 6 the same, and the fourth set
    // has no partner and stays unmarked.
    EXPECT_EQ(items(c.rows[1].laterSide), QStringLiteral("[28 kg] 10 9+ [32 kg] 6 5"));
    EXPECT_EQ(items(c.rows[0].laterSide), QStringLiteral("12"));
    EXPECT_EQ(items(c.rows[2].earlierSide), QStringLiteral("(30 min · 2.5 km)"));
    EXPECT_EQ(chips(c.rows[3]), QStringLiteral("dropped"));
    EXPECT_EQ(items(c.rows[3].laterSide), QStringLiteral("<not done>"));
    // Fewer reps at the same position.
    const Comparison d = compareTraining(kMon, QStringLiteral("Squat 10 10"), kThu, QStringLiteral("Squat 8 10"));
    EXPECT_EQ(items(d.rows[0].laterSide), QStringLiteral("8- 10"));
    // Bubbles on the earlier side have a tone of their own, which items() writes without a mark.
    EXPECT_EQ(d.rows[0].earlierSide.items[0].tone, BubbleTone::Earlier);
}

TEST_F(TrainingCompare, SetsStillToDoAreNotDrawnDone)
{
    // Four of five done; on the later day two lines of one name, each with
    // its own done count.
    const Comparison c = compareTraining(kMon, QStringLiteral("Squat 5 5 5 5 | 5"), kThu,
                                         text({"Squat 5 5 | 5", "Bench 8", "Squat 3 | 3"}));
    ASSERT_EQ(c.rows.size(), 2);
    EXPECT_EQ(items(c.rows[0].earlierSide), QStringLiteral("5 5 5 5 5_"));
    // The joined sets are 5 5 5 3 3. The open ones are the third and the fifth, each the last of
    // its own line; one summed count of three done would wrongly draw the third as done. Both 3s
    // stand against a 5, so they are fewer.
    EXPECT_EQ(items(c.rows[0].laterSide), QStringLiteral("5 5 5_ 3- 3-_"));
    EXPECT_EQ(items(c.rows[1].laterSide), QStringLiteral("8"));
}

TEST_F(TrainingCompare, Totals)
{
    // Lifted kilograms only when a day lifted, rounded; minutes when a day has a time.
    EXPECT_EQ(totals(compareTraining(kMon, QStringLiteral("Squat 5x5"), kThu, QStringLiteral("Squat 60.25kg 5 3"))),
              QStringLiteral("sets 5→2 −3(worse) | reps 25→8 −17(worse) | kg lifted 0→482 +482(good)"));
    EXPECT_EQ(totals(compareTraining(kMon, QStringLiteral("45m"), kThu, QStringLiteral("Walk 30min\nRun 20min"))),
              QStringLiteral("sets 0→2 +2(good) | reps 0→0 | min 45→50 +5(good)"));
    const Comparison empty = compareTraining(kMon, QStringLiteral("Rest"), kThu, QStringLiteral("30m"));
    EXPECT_TRUE(empty.rows.isEmpty());
    EXPECT_EQ(empty.earlier.title, QStringLiteral("Rest"));
    EXPECT_EQ(totals(empty), QStringLiteral("sets 0→0 | reps 0→0 | min —→30"));
    // Reps no set can hold are not read, so they add nothing to the sums.
    const Comparison huge = compareTraining(kMon, QStringLiteral("Squat 9223372036854775807 9223372036854775807 5"), kThu,
                                            QStringLiteral("Squat 1"));
    // Index 1 is the reps total; only the readable 5 is left in it.
    EXPECT_EQ(huge.totals[1].earlier, 5);
}

TEST_F(TrainingCompare, SignedNumbers)
{
    EXPECT_EQ(signedNum(qint64(5)), QStringLiteral("+5"));
    EXPECT_EQ(signedNum(qint64(-3)), QStringLiteral("\u22123"));
    EXPECT_EQ(signedNum(qint64(0)), QStringLiteral("±0"));
    // This value has no positive counterpart in qint64, so the digits cannot come from simply
    // negating it. The sign is U+2212, not a hyphen.
    EXPECT_EQ(signedNum(std::numeric_limits<qint64>::min()), QStringLiteral("\u22129223372036854775808"));
    EXPECT_EQ(signedNum(2.5), QStringLiteral("+2.5"));
    EXPECT_EQ(signedNum(-0.25), QStringLiteral("\u22120.25"));
    // Negative zero must not come out with a minus.
    EXPECT_EQ(signedNum(-0.0), QStringLiteral("±0"));
}

TEST_F(TrainingCompare, Colours)
{
    // The colours are written out here, so a change of palette has to be made in this test too.
    EXPECT_EQ(bubbleFill(BubbleTone::More), QColor(0x8EE3B5));
    EXPECT_EQ(bubbleFill(BubbleTone::Fewer), QColor(0xFF8F7A));
    EXPECT_EQ(bubbleFill(BubbleTone::Same), QColor(0xFF8A3D));
    EXPECT_EQ(bubbleFill(BubbleTone::Earlier), QColor(0xFFD6B8));
    EXPECT_EQ(compareToneFill(CompareTone::Good), QColor(0xD7F5E5));
    EXPECT_EQ(compareToneText(CompareTone::Worse), QColor(0x8A3300));
    EXPECT_EQ(compareToneText(CompareTone::Neutral), QColor(0x4B2FD6));
}
