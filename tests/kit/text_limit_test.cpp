// A limited text keeps what was there and takes of each insertion only what
// fits, in one undo step with the insertion.
#include "kit/text_limit.h"

#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <optional>

using namespace kirro;

namespace {

struct Limited {
    explicit Limited(const QString& text, int max) : max(max)
    {
        doc.setPlainText(text);
        doc.clearUndoRedoStacks();
        limitLength(&doc, [this] { return this->max; }, [this](LimitCut c) { cut = c; });
    }
    // Selects [from, to) and types or pastes text over it in one edit
    // block, as the text fields do.
    void insert(int from, int to, const QString& text)
    {
        QTextCursor c(&doc);
        c.beginEditBlock();
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        c.insertText(text);
        c.endEditBlock();
    }
    QTextDocument doc;
    int max;
    std::optional<LimitCut> cut;
};

} // namespace

TEST(TextLimit, AnInsertionKeepsWhatFitsAndNothingAlreadyThereGoes)
{
    const QString pair = QString::fromUtf8("\xF0\x9F\x8D\x8E"); // one character, two UTF-16 units
    struct Case {
        const char* name;
        QString text;
        int max;
        int from;
        int to;
        QString inserted;
        QString after;
        std::optional<LimitCut> cut;
    };
    const Case cases[] = {
        {"fits", "abc", 5, 3, 3, "de", "abcde", std::nullopt},
        {"typed at the limit in the middle", "abcde", 5, 2, 2, "x", "abcde", LimitCut::refused},
        {"pasted in the middle, the start kept", "abc", 6, 1, 1, "12345", "a123bc", LimitCut::partly},
        {"pasted over a selection", "abcdef", 6, 1, 3, "1234", "a12def", LimitCut::partly},
        {"a new line counts as one", "ab", 3, 2, 2, "\nc", "ab\n", LimitCut::partly},
        {"half a pair is not kept", "ab", 3, 2, 2, pair + pair, "ab", LimitCut::refused},
        {"a whole pair is", "ab", 4, 2, 2, pair + pair, "ab" + pair, LimitCut::partly},
        // A text stored longer than the limit by an older version.
        {"an old long text does not grow", "abcdefgh", 5, 8, 8, "x", "abcdefgh", LimitCut::refused},
        {"but may shrink", "abcdefgh", 5, 0, 2, "", "cdefgh", std::nullopt},
        {"and take as much as it lost", "abcdefgh", 5, 0, 2, "123", "12cdefgh", LimitCut::partly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Limited l(c.text, c.max);
        l.insert(c.from, c.to, c.inserted);
        EXPECT_EQ(l.doc.toPlainText(), c.after);
        EXPECT_EQ(l.cut, c.cut);
    }
}

TEST(TextLimit, OneUndoTakesBackTheInsertionWithItsCutAndRedoPutsBackWhatFitted)
{
    Limited l(QStringLiteral("abc"), 5);
    l.insert(3, 3, QStringLiteral("12345"));
    ASSERT_EQ(l.doc.toPlainText(), QStringLiteral("abc12"));
    l.doc.undo();
    EXPECT_EQ(l.doc.toPlainText(), QStringLiteral("abc"));
    l.doc.redo();
    EXPECT_EQ(l.doc.toPlainText(), QStringLiteral("abc12"));
    l.doc.undo();
    EXPECT_EQ(l.doc.toPlainText(), QStringLiteral("abc"));
}

TEST(TextLimit, AWholeNewTextIsHeldToo)
{
    Limited l(QString(), 4);
    l.doc.setPlainText(QStringLiteral("abcdefgh"));
    EXPECT_EQ(l.doc.toPlainText(), QStringLiteral("abcd"));
    EXPECT_EQ(l.cut, LimitCut::partly);
}
