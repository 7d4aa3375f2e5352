// The week Markdown format: writing, reading, pasting, and moving whole
// journals through export and the one-time import.
#include "base/clock.h"
#include "store/store.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kirro;

namespace {
// days[0] of this week is that Monday, so days[2] is written as 2024-01-17 and days[6] as
// 2024-01-21; 2024-01-22 is the first date past its end.
const WeekId kWeek{2024, 3}; // Monday 2024-01-15

// What the format can carry of an Item. The id and uid are left out, since reading makes new ones
// and two equal lists would otherwise never compare equal.
struct Flat {
    QString text;
    int depth;
    bool done;
    bool note;
    bool operator==(const Flat&) const = default;
};

QList<Flat> flat(const QList<Item>& items)
{
    QList<Flat> out;
    // A note is written without a checkbox, so its done flag cannot come back. Masking it here
    // lets a ticked note equal the plain one that is read.
    for (const Item& i : items) out.append({i.text, i.depth, i.done && !i.note, i.note});
    return out;
}

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of Flat. A ticked
// "b" at depth 1 shows as b/1/done in a failure.
void PrintTo(const Flat& f, std::ostream* os)
{
    *os << f.text.toStdString() << "/" << f.depth << (f.done ? "/done" : "") << (f.note ? "/note" : "");
}

// The checks do not stop at the first difference, so one call reports each day that differs. Item
// ids may differ between a and b without failing.
void expectSameWeek(const Week& a, const Week& b)
{
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.notes, b.notes);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(flat(a.days[i].items), flat(b.days[i].items)) << "day " << i;
        EXPECT_EQ(a.days[i].training, b.days[i].training) << "day " << i;
        EXPECT_EQ(a.days[i].food, b.days[i].food) << "day " << i;
    }
}

// Takes raw bytes so that a test can write invalid UTF-8. The file is closed when f goes out of
// scope, before a Store reads it. A failed open leaves only this helper: the calling test carries
// on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

TEST(Markdown, FormatTable)
{
    struct Case {
        const char* name;
        std::function<void(Week&)> fill;
        const char* want;
    };
    // Covers what writing changes. Outer blanks of a text go, and a text of blanks alone writes no
    // section. Depths count from the shallowest row, so 1 and 2 come out as no indent and two
    // spaces. A line break inside a row becomes a space, a ticked note loses its tick, and an
    // empty to-do keeps the blank after its brackets.
    const Case cases[] = {
        {"empty week", [](Week&) {}, "# Week 3/53\n"},
        {"only food", [](Week& w) { w.days[0].food = "  oats\n"; }, "# Week 3/53\n\n## 2024-01-15 Mon\n### Food\noats\n"},
        {"blank texts count as empty", [](Week& w) { w.days[1].training = " \n "; w.notes = "\n"; }, "# Week 3/53\n"},
        {"depths without a top level",
            [](Week& w) {
                w.days[2].items = {Item("a", {.depth = 1}), Item("b", {.depth = 2, .done = true})};
            },
            "# Week 3/53\n\n## 2024-01-17 Wed\n- [ ] a\n  - [x] b\n"},
        {"everything",
            [](Week& w) {
                w.notes = "  plan\nmore  ";
                w.days[0].items = {Item("todo"), Item("line\nbreak", {.depth = 1, .note = true}),
                    Item("done note", {.done = true, .note = true}), Item("")};
                w.days[0].training = "squat 3x5\n";
                w.days[0].food = "oats";
                w.days[6].training = "run";
                w.days[6].food = "soup";
            },
            "# Week 3/53\n\n## Notes\nplan\nmore\n\n## 2024-01-15 Mon\n- [ ] todo\n  - line break\n- done note\n- [ ] \n\n"
            "### Training\nsquat 3x5\n\n### Food\noats\n\n## 2024-01-21 Sun\n### Training\nrun\n\n### Food\nsoup\n"},
    };
    for (const Case& c : cases) {
        Week w(kWeek);
        c.fill(w);
        EXPECT_EQ(format(w).toStdString(), c.want) << c.name;
    }
    // The total after the slash depends on the year: 53 for 2024, 52 here. The first 12 characters
    // are exactly this line with its line break.
    EXPECT_EQ(format(Week(WeekId{2025, 1})).left(12), "# Week 1/52\n");
}

TEST(Markdown, ParseTable)
{
    struct Case {
        const char* name;
        const char* text;
        int day;
        QList<Flat> items;
        const char* training;
        const char* food;
    };
    // In the first case the indents are 0, 4 and 2. Four is deeper than zero, so depth 1; two
    // closes the level of four but is still deeper than zero, so depth 1 again, where spaces / 2
    // would give 2 and then 1. In the last case a lone "-" is kept as text, "[x]y" is no checkbox
    // because no blank follows the bracket, and "[ ]" needs no bullet to make a to-do.
    const Case cases[] = {
        {"indentation stack, not spaces / 2", "## 2024-01-15\nzero\n    four\n  two\n", 0,
            {{"zero", 0, false, true}, {"four", 1, false, true}, {"two", 1, false, true}}, "", ""},
        {"a tab is two spaces", "## 2024-01-15\n- a\n\t- [x] b\n  - [X]\n", 0,
            {{"a", 0, false, true}, {"b", 1, true, false}, {"", 1, true, false}}, "", ""},
        {"headings in any case after spaces", "  ## 2024-01-16 whatever\n- [ ] x\n  ### TRAINING\nrun\n### food\negg\n", 1,
            {{"x", 0, false, false}}, "run", "egg"},
        {"date outside the week silences lines", "## 2024-01-22 Mon\n- [ ] lost\n## 2024-01-15\n- kept\n", 0,
            {{"kept", 0, false, true}}, "", ""},
        {"level-4 heading is a note", "## 2024-01-15\n#### deep\n", 0, {{"#### deep", 0, false, true}}, "", ""},
        {"one or two hashes end a block", "## 2024-01-15\n### Training\nsquat\n# done\nafter\n", 0, {}, "squat", ""},
        {"three hashes stay in a block", "## 2024-01-15\n### Food\n### breakfast\noats\n", 0, {}, "", "### breakfast\noats"},
        {"second block of a name replaces the first", "## 2024-01-15\n### Food\na\n### Training\nt\n### Food\nb\n", 0, {},
            "t", "b"},
        {"bare bullet and odd marks", "## 2024-01-15\n-\n* [ ]\n+ [x]y\n[ ]   spaced\n", 0,
            {{"-", 0, false, true}, {"", 0, false, false}, {"[x]y", 0, false, true}, {"spaced", 0, false, false}}, "", ""},
    };
    for (const Case& c : cases) {
        const Week w = parse(kWeek, QString::fromUtf8(c.text));
        // Only the day named by the case is looked at; a line that landed on another day would
        // show here just by being absent.
        const Day& d = w.days[size_t(c.day)];
        EXPECT_EQ(flat(d.items), c.items) << c.name;
        EXPECT_EQ(d.training, c.training) << c.name;
        EXPECT_EQ(d.food, c.food) << c.name;
    }
}

TEST(Markdown, ParseNotesAndNewIds)
{
    const Week w = parse(kWeek, "# Week 3/53\n\n## NOTES\n  first\n\n   indented\n\n## 2024-01-15 Mon\n- [ ] a\n");
    // Blank ends are cut from the notes as a whole, not line by line: the indent of "first" goes,
    // while the inner blank line and the three spaces before "indented" stay.
    EXPECT_EQ(w.notes, "first\n\n   indented");
    ASSERT_EQ(w.days[0].items.size(), 1);
    // A row that was read has no uid yet, but does have an id, and that id is new for each reading
    // even when the text is the same.
    EXPECT_TRUE(w.days[0].items[0].uid.isEmpty());
    const Week again = parse(kWeek, "## 2024-01-15\n- [ ] a\n");
    EXPECT_NE(again.days[0].items[0].id, w.days[0].items[0].id);
}

TEST(Markdown, PastedText)
{
    // Differs from parse in one rule: a line with neither bullet nor checkbox becomes a to-do
    // here, but a note inside a week. A bullet without a checkbox is a note in both. The blank
    // line makes no row, and the tab counts as two spaces, which puts "open" back at depth 1.
    const QList<Item> items = parseItems("plain line\n\n  * [X] done thing\n    - note\n\t+ [ ] open\n[x]\n");
    EXPECT_EQ(flat(items), (QList<Flat>{{"plain line", 0, false, false}, {"done thing", 1, true, false},
                               {"note", 2, false, true}, {"open", 1, false, false}, {"", 0, true, false}}));
    // There is no line break after the last row, and the empty ticked to-do keeps its trailing
    // blank.
    EXPECT_EQ(formatItems(items), "- [ ] plain line\n  - [x] done thing\n    - note\n  - [ ] open\n- [x] ");
}

TEST(Markdown, RoundTripOverGeneratedWeeks)
{
    // The fixed seed gives the same weeks on each run, so a failing round can be repeated.
    QRandomGenerator rng(7);
    const QStringList words = {"milk", "call Anna", "squat 3x5 100kg", "ÄÖÜ", "休息", "a - b", "50%", "x [ ] y", "#tag"};
    // Lines that begin with "#" read back as headings: a known exception.
    auto safe = [](QString t) {
        QStringList lines = t.split('\n');
        for (QString& l : lines) {
            // Position of the first character that is not blank. The "x" goes in there, so "
            // #tag" becomes "  x#tag" and keeps its indent.
            const qsizetype at = l.size() - l.trimmed().size() == 0 ? 0 : l.indexOf(l.trimmed());
            if (l.trimmed().startsWith('#')) l.insert(at, 'x');
        }
        return lines.join('\n');
    };
    auto text = [&](int n) {
        QStringList parts;
        for (int i = 0; i < n; ++i) parts << words[int(rng.bounded(words.size()))];
        return parts.join(' ');
    };
    for (int round = 0; round < 200; ++round) {
        // bounded(n) stops below n: years 2020 to 2027 and weeks 1 to 52, which exist in each of
        // them.
        Week w(WeekId{2020 + int(rng.bounded(8)), 1 + int(rng.bounded(52))});
        if (rng.bounded(2)) w.notes = safe(text(3) + "\n\n  " + text(2));
        for (Day& d : w.days) {
            const int n = int(rng.bounded(5));
            for (int i = 0; i < n; ++i) {
                const bool note = rng.bounded(3) == 0;
                // Row texts need no safe(): a bullet comes before them on the line, so a leading
                // "#tag" is not taken for a heading.
                const QString t = text(1 + int(rng.bounded(3)));
                d.items.append(Item(t, {.depth = int(rng.bounded(4)), .done = !note && rng.bounded(2), .note = note}));
            }
            // Random depths can jump, say from 0 to 3, but reading goes at most one level deeper
            // per row. The day has to be in regular form before it is written, or the comparison
            // would fail on depth alone.
            d.normalize();
            if (rng.bounded(2)) d.training = safe(text(2) + "\n" + text(1));
            if (rng.bounded(2)) d.food = safe(text(2));
        }
        const Week back = parse(w.id, format(w));
        expectSameWeek(back, w);
        // expectSameWeek does not stop the test, so the loop checks for itself, prints the text of
        // the first bad week and ends there instead of repeating the failure up to 200 times.
        if (HasFailure()) {
            ADD_FAILURE() << format(w).toStdString();
            return;
        }
    }
}

TEST(Markdown, RoundTripExceptions)
{
    Week w(kWeek);
    // Rows that do not survive: the line break turns into a space, a note that starts with "[ ]"
    // reads as an open to-do, and an empty note leaves a lone bullet that reads as the text "-".
    // The empty to-do does survive, thanks to its brackets.
    w.days[0].items = {Item("a\nb"), Item("[ ] looks open", {.note = true}), Item("", {.note = true}), Item("")};
    w.days[0].training = "  run  ";
    const Week back = parse(kWeek, format(w));
    EXPECT_EQ(flat(back.days[0].items), (QList<Flat>{{"a b", 0, false, false}, {"looks open", 0, false, false},
                                            {"-", 0, false, true}, {"", 0, false, false}}));
    EXPECT_EQ(back.days[0].training, "run");
}

namespace {
// GoogleTest builds a new fixture for each test, so folders such as "data" or "a" start out empty
// every time. Stores made in a test body are gone before tmp removes the folder.
struct Journal : testing::Test {
    FakeClock clock{1734000000000LL};
    QTemporaryDir tmp;

    // Fills three weeks in two years. Edits go straight into the week's data, so changed() has to
    // name each edited week before save().
    static void fill(Store& s)
    {
        Week& w = s.week(kWeek);
        w.notes = "week notes";
        w.days[0].items = {Item("open"), Item("child", {.depth = 1, .done = true}), Item("a note", {.note = true})};
        w.days[0].training = "squat 3x5\n  bench";
        w.days[0].food = "coffee\nLunch\nsoup 200kcal";
        s.changed(kWeek);
        // A Sunday, the last day of 2023-W52, so the export needs a second year folder.
        Day& other = s.day(QDate(2023, 12, 31));
        other.items = {Item("new year")};
        s.changed(WeekId::of(other.date));
        // A week without any rows or day texts still has to count, be exported and come back.
        s.week(WeekId{2024, 10}).notes = "only notes";
        s.changed(WeekId{2024, 10});
        s.save();
    }
};
} // namespace

TEST_F(Journal, ExportThenImportReproducesTheJournal)
{
    Store source{QString()};
    fill(source);
    const QString out = tmp.filePath("export");
    EXPECT_EQ(source.exportMarkdown(out), 3);
    EXPECT_TRUE(QFile::exists(out + "/2024/2024-W03.md"));
    EXPECT_TRUE(QFile::exists(out + "/2024/2024-W10.md"));
    EXPECT_TRUE(QFile::exists(out + "/2023/2023-W52.md"));

    // The constructor does the import: a new data folder together with the folder to read from.
    // Comparing weeks() first also catches a week too many, which the loop over the source would
    // miss.
    Store copy(tmp.filePath("data"), out);
    EXPECT_TRUE(copy.db().meta("imported").has_value());
    EXPECT_EQ(copy.weeks(), source.weeks());
    for (const WeekId& id : source.weeks()) expectSameWeek(copy.week(id), source.week(id));
    // Imported rows are new rows.
    EXPECT_NE(copy.week(kWeek).days[0].items[0].uid, source.week(kWeek).days[0].items[0].uid);
}

TEST_F(Journal, ImportGateRunsOnceAndNeverOverData)
{
    const QString files = tmp.filePath("files");
    writeFile(files + "/2024-W03.md", "## 2024-01-15\n- [ ] imported\n");
    {
        // A deleted row is data: no import, but the decision is recorded.
        Store s(tmp.filePath("a"), std::nullopt);
        s.db().put("notes", {{"id", "2024-W01"}, {"text", "x"}});
        s.db().remove("notes", "2024-W01");
    }
    {
        Store s(tmp.filePath("a"), files);
        EXPECT_TRUE(s.db().meta("imported").has_value());
        EXPECT_TRUE(s.week(kWeek).days[0].items.isEmpty());
    }
    {
        // A new folder, so the import runs. The row is then deleted and saved, and the next start
        // must not bring it back although the file is still there. Each block closes its Store
        // before the next opens the same folder.
        Store s(tmp.filePath("b"), files);
        ASSERT_EQ(s.week(kWeek).days[0].items.size(), 1);
        s.week(kWeek).days[0].items.clear();
        s.changed(kWeek);
        s.save();
    }
    {
        Store s(tmp.filePath("b"), files); // decided: not again
        EXPECT_TRUE(s.week(kWeek).days[0].items.isEmpty());
    }
    {
        Store s(tmp.filePath("c"), std::nullopt); // no import folder: nothing decided
        EXPECT_FALSE(s.db().meta("imported").has_value());
    }
}

TEST_F(Journal, ImportFileNamesAndDuplicates)
{
    const QString files = tmp.filePath("files");
    // Three files for one week: rows are gathered from all of them, while the notes of c replace
    // those of a. File b has no notes and clears nothing.
    writeFile(files + "/a/2024-W03.md", "## Notes\nfirst\n## 2024-01-15\n- [ ] from a\n");
    writeFile(files + "/b/2024-W03.md", "## 2024-01-15\n- [ ] from b\n");
    writeFile(files + "/c/2024-W03.md", "## Notes\nlast\n");
    writeFile(files + "/2024-W4.md", "## 2024-01-22\n- [ ] one digit\n");
    writeFile(files + "/notes.txt", "## 2024-01-15\n- [ ] not a week\n");
    Store s(tmp.filePath("data"), files);
    QStringList texts;
    for (const Item& i : s.week(kWeek).days[0].items) texts << i.text;
    // Compared as sets, so the order in which the files add their rows does not matter.
    EXPECT_EQ(QSet<QString>(texts.begin(), texts.end()), (QSet<QString>{"from a", "from b"}));
    EXPECT_EQ(s.week(kWeek).notes, "last");
    // The date in the one-digit file does lie in week 4, so it is the file name that keeps it out.
    EXPECT_TRUE(s.week(WeekId{2024, 4}).days[0].items.isEmpty());
}

TEST_F(Journal, ABadWeekFileIsLeftOutAndTheGoodOnesGoIn)
{
    const QString files = tmp.filePath("files");
    writeFile(files + "/2024-W03.md", "## 2024-01-15\n- [ ] fine\n");
    writeFile(files + "/2024/2024-W04.md", "## 2024-01-22\n- [ ] caf\xe9 in Latin-1\n");
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end and leave an empty file.
    writeFile(files + "/2024-W05.md", QByteArray("\x00\x01\x02\xfe\xff garbage", 14));
    QFile big(files + "/2024-W06.md");
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // One byte over the limit, reached by setting the size without writing any content.
    ASSERT_TRUE(big.resize(Store::kMaxWeekFileBytes + 1));
    big.close();
    Store s(tmp.filePath("data"), files);
    EXPECT_EQ(s.week(kWeek).days[0].items.size(), 1);
    EXPECT_EQ(s.week(kWeek).days[0].items[0].text, "fine");
    // Paths are relative to the import folder and in order of their characters: "-" sorts before
    // "/", so the file in the subfolder comes last.
    EXPECT_EQ(s.importSkipped(), (QList<ImportSkip>{{"2024-W05.md", ImportSkip::Reason::notUtf8},
                                     {"2024-W06.md", ImportSkip::Reason::tooLarge},
                                     {"2024/2024-W04.md", ImportSkip::Reason::notUtf8}}));
    EXPECT_TRUE(s.db().meta("imported").has_value());
}

TEST_F(Journal, AnImportedWeekIsHeldToWhatTypingAllows)
{
    // Each text is five characters over its limit. They are plain ASCII, so bytes and characters
    // count the same.
    QByteArray text = "## Notes\n" + QByteArray(kMaxNotesText + 5, 'n') + "\n## 2024-01-15\n";
    text += "- " + QByteArray(kMaxRowText + 5, 'r') + "\n";
    // Every line one level deeper than the one before.
    for (int i = 0; i < 40; ++i) text += QByteArray(2 * i, ' ') + "- [ ] level\n";
    // With the long row and the 40 nested ones this makes kMaxDayRows + 41 rows, of which the last
    // 41 must be dropped.
    for (int i = 0; i < kMaxDayRows; ++i) text += "- [ ] more\n";
    text += "### Food\n" + QByteArray(kMaxDayText + 5, 'f') + "\n";
    const Week w = parse(kWeek, QString::fromUtf8(text));
    const Day& d = w.days[0];
    EXPECT_EQ(w.notes.size(), kMaxNotesText);
    EXPECT_EQ(d.items.size(), kMaxDayRows);
    EXPECT_EQ(d.items[0].text.size(), kMaxRowText);
    int deepest = 0;
    for (const Item& i : d.items) deepest = std::max(deepest, i.depth);
    // Equality, not just an upper bound: rows nested too deep are kept at the limit, not
    // flattened.
    EXPECT_EQ(deepest, kMaxDepth);
    EXPECT_EQ(d.food.size(), kMaxDayText);

    // Pasted text the same way.
    const QList<Item> pasted = parseItems(QString::fromUtf8(text));
    EXPECT_EQ(pasted.size(), kMaxDayRows);
    for (const Item& i : pasted) {
        EXPECT_LE(i.text.size(), kMaxRowText);
        EXPECT_LE(i.depth, kMaxDepth);
    }
}
