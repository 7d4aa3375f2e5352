// The note's runs, the composing test and the highlighter on a document.
#include "editor/note_highlight.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <gtest/gtest.h>

using namespace kirro;

namespace {

// The defaulted comparison lets whole call lists be checked at once, order included.
struct Call {
    QString line, token;
    bool operator==(const Call&) const = default;
};

// Styles "300kcal" as a number; records every call.
struct Recorder {
    std::vector<Call> calls;
    StyleFor fn()
    {
        // The lambda holds this, so the Recorder has to stay in place and outlive whatever keeps
        // the function. The tests below declare it before the controller, which is therefore
        // destroyed first.
        return [this](const QString& line, const QString& token) -> std::optional<TextStyle> {
            calls.push_back({line, token});
            if (token.endsWith(QLatin1String("kcal"))) return noteNumber();
            if (token.endsWith(QLatin1Char(':'))) return noteHeading();
            return std::nullopt;
        };
    }
};

QStringList texts(const std::vector<NoteRun>& runs)
{
    QStringList out;
    for (const NoteRun& r : runs) out << r.text;
    return out;
}

} // namespace

TEST(NoteRuns, SplitLinesAndTokens)
{
    struct Case {
        const char* text;
        QStringList runs;
    };
    // A line break is a run of its own, and a break at the end adds no empty run after it.
    // Adjacent blanks form one run, as " \t " does, and the wide space U+3000 counts as blank.
    const Case cases[] = {
        {"", {}},
        {"Lunch: soup 300kcal", {"Lunch:", " ", "soup", " ", "300kcal"}},
        {"  soup", {"  ", "soup"}},
        {"a\nb", {"a", "\n", "b"}},
        {"a\n", {"a", "\n"}},
        {"a \t b", {"a", " \t ", "b"}},
        {"x\u3000y", {"x", "\u3000", "y"}},
    };
    for (const Case& c : cases) {
        Recorder rec;
        EXPECT_EQ(texts(noteRuns(QString::fromUtf8(c.text), rec.fn())), c.runs) << c.text;
    }
}

TEST(NoteRuns, StyleForSeesTrimmedLineAndEachWordInOrder)
{
    Recorder rec;
    // Nine runs come out: two leading spaces, "Lunch:", space, "soup", space, "300kcal", space,
    // the line break, "x". Four of them are words, which gives the four calls; the line passed
    // along has its outer blanks removed, though the runs keep them.
    const auto runs = noteRuns(QStringLiteral("  Lunch: soup 300kcal \nx"), rec.fn());
    const std::vector<Call> want = {
        {"Lunch: soup 300kcal", "Lunch:"}, {"Lunch: soup 300kcal", "soup"}, {"Lunch: soup 300kcal", "300kcal"}, {"x", "x"}};
    EXPECT_EQ(rec.calls, want);
    // Blank runs and "none" answers carry no style of their own.
    ASSERT_EQ(runs.size(), 9u);
    EXPECT_FALSE(runs[0].style);
    EXPECT_EQ(runs[1].style, noteHeading());
    EXPECT_FALSE(runs[3].style);
    EXPECT_EQ(runs[5].style, noteNumber());
    EXPECT_FALSE(runs[7].style); // the "\n"
}

TEST(NoteRuns, ComposingGivesOnePlainRunWithoutCalls)
{
    Recorder rec;
    // The range covers just the "30" of 300kcal, yet the whole text becomes a single unstyled run.
    const auto runs = noteRuns(QStringLiteral("Lunch: 300kcal"), rec.fn(), {7, 9});
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, QStringLiteral("Lunch: 300kcal"));
    EXPECT_FALSE(runs[0].style);
    EXPECT_TRUE(rec.calls.empty());
}

TEST(Composing, OnlyAValidNonEmptyRange)
{
    struct Case {
        ComposingRange r;
        bool want;
    };
    // A range counts when both ends are non-negative and differ. {5, 2} shows that the ends may
    // come in reverse order.
    const Case cases[] = {{{-1, -1}, false}, {{3, 3}, false}, {{-1, 4}, false}, {{2, -1}, false}, {{2, 5}, true}, {{5, 2}, true}};
    for (const Case& c : cases) EXPECT_EQ(composing(c.r), c.want) << c.r.start << "," << c.r.end;
    TextController tc(QStringLiteral("abc"));
    EXPECT_FALSE(composing(tc));
    tc.setComposingRange({0, 2});
    EXPECT_TRUE(composing(&tc));
    // A null controller reads as not composing, so callers may pass a pointer that isn't set yet.
    EXPECT_FALSE(composing(static_cast<const TextController*>(nullptr)));
}

namespace {

// The formats the highlighter put on a line.
QList<QTextLayout::FormatRange> formatsOf(const QTextDocument* doc, int blockNo)
{
    // Reads the layout's extra formats, where a QSyntaxHighlighter puts its work, and not the
    // character formats of the text. The block must exist, as an invalid one has no layout.
    return doc->findBlockByNumber(blockNo).layout()->formats();
}

} // namespace

TEST(HighlightController, StylesOnlyTheChangedLine)
{
    Recorder rec;
    HighlightController hc(rec.fn(), QStringLiteral("Lunch: soup\nDinner: 300kcal"));
    QTextDocument* doc = hc.document();
    const auto f0 = formatsOf(doc, 0);
    ASSERT_EQ(f0.size(), 1);
    EXPECT_EQ(f0[0].start, 0);
    EXPECT_EQ(f0[0].length, 6);
    EXPECT_EQ(f0[0].format.foreground().color(), noteHeading().color);
    // "Dinner:" and "300kcal" each get a range.
    EXPECT_EQ(formatsOf(doc, 1).size(), 2);

    // Building the controller has already recorded calls for both lines, so they are cleared
    // before the edit.
    rec.calls.clear();
    QTextCursor c(doc->findBlockByNumber(1));
    c.movePosition(QTextCursor::EndOfBlock);
    c.insertText(QStringLiteral(" x"));
    // Only the edited line was read again.
    for (const Call& call : rec.calls) EXPECT_EQ(call.line, QStringLiteral("Dinner: 300kcal x"));
    // The loop above would also pass with no calls at all; the count proves the line was read, one
    // call for each of its three words.
    EXPECT_EQ(rec.calls.size(), 3u);
}

TEST(HighlightController, PlainWhileComposingAndStyledAfter)
{
    Recorder rec;
    HighlightController hc(rec.fn(), QStringLiteral("Lunch: 300kcal"));
    ASSERT_FALSE(formatsOf(hc.document(), 0).isEmpty());
    rec.calls.clear();
    // No text changes here, so the setter itself has to bring the highlighting up to date, both on
    // entering and on leaving composition.
    hc.setComposingRange({3, 5});
    EXPECT_TRUE(formatsOf(hc.document(), 0).isEmpty());
    EXPECT_TRUE(rec.calls.empty());
    // More typing while composing stays plain.
    QTextCursor(hc.document()).insertText(QStringLiteral("a"));
    EXPECT_TRUE(formatsOf(hc.document(), 0).isEmpty());
    EXPECT_TRUE(rec.calls.empty());
    hc.setComposingRange({});
    // The cursor inserted at the start, so the line is now "aLunch: 300kcal" and still yields a
    // heading and a number.
    EXPECT_EQ(formatsOf(hc.document(), 0).size(), 2);
}

TEST(TextController, TextChangedOnlyForTextAndFlagsSetText)
{
    Recorder rec;
    HighlightController hc(rec.fn());
    QStringList seen;
    QList<bool> bySet;
    // Connected after construction, so the lists hold later changes alone. settingText() is read
    // inside the slot because it tells the two sources apart only while the signal is being
    // delivered.
    QObject::connect(&hc, &TextController::textChanged, [&](const QString& s) {
        seen << s;
        bySet << hc.settingText();
    });
    hc.setText(QStringLiteral("Lunch: 1kcal"));
    QTextCursor c(hc.document());
    c.movePosition(QTextCursor::End);
    c.insertText(QStringLiteral("!"));
    // Highlighting alone changes formats, not the text.
    hc.setComposingRange({0, 1});
    hc.setComposingRange({});
    // Two text changes, two entries: the composing calls added nothing. The flag is true for
    // setText() and false again for the edit made through the cursor.
    EXPECT_EQ(seen, (QStringList{"Lunch: 1kcal", "Lunch: 1kcal!"}));
    EXPECT_EQ(bySet, (QList<bool>{true, false}));
}
