// The three-way line merge the food and training sheets save their drafts
// with: what each side changed since the draft began, and what a conflict
// gives under each policy.
#include "base/line_merge.h"

#include <gtest/gtest.h>

#include <optional>

using namespace kirro;

namespace {

// Turns a refusal into a visible text, so that a merge which should have succeeded fails with
// "<refused>" in the message instead of an empty optional. The argument order is base, draft,
// stored, as in mergeLines().
QString merge(const char* base, const char* draft, const char* stored, LineConflict policy)
{
    return mergeLines(QString::fromUtf8(base), QString::fromUtf8(draft), QString::fromUtf8(stored), policy)
        .value_or(QStringLiteral("<refused>"));
}

} // namespace

TEST(LineMerge, ChangesOnDifferentLinesAreBothKept)
{
    struct Case {
        const char* what;
        const char* base;
        const char* draft;
        const char* stored;
        const char* want;
    };
    for (const Case& c : {
             Case{"stored unchanged: the draft", "A\nB", "A\nB\nC", "A\nB", "A\nB\nC"},
             Case{"draft unchanged: the stored", "A\nB", "A\nB", "A\nX", "A\nX"},
             Case{"different lines changed", "Breakfast\n2 eggs\nLunch\nrice", "Breakfast\n3 eggs\nLunch\nrice",
                  "Breakfast\n2 eggs\nLunch\nrice\nSnack\napple", "Breakfast\n3 eggs\nLunch\nrice\nSnack\napple"},
             Case{"a line changed and lines added right after it", "B\n2 eggs", "B\n3 eggs", "B\n2 eggs\nS\napple",
                  "B\n3 eggs\nS\napple"},
             Case{"a line removed while another was added", "A\nB\nC", "A\nC", "A\nB\nC\nD", "A\nC\nD"},
             Case{"same change on both sides: made once", "A\nB", "A\nX", "A\nX", "A\nX"},
             Case{"a tick on one line, an edit of another", "Squat | 5x5\nBench 8x3", "Squat | 5x5\nBench 10x3",
                  "Squat 5 | 5 5 5 5\nBench 8x3", "Squat 5 | 5 5 5 5\nBench 10x3"},
             Case{"a line added above, another below", "Squat 5x5", "Squat 5x5\nPlank 60s", "Leg day\nSquat 5x5",
                  "Leg day\nSquat 5x5\nPlank 60s"},
             Case{"a line changed next to one removed", "A\nB\nC\nD", "A\nX\nC\nD", "A\nB\nD", "A\nX\nD"},
         }) {
        // Where nothing conflicts the policy makes no difference.
        EXPECT_EQ(merge(c.base, c.draft, c.stored, LineConflict::keepBoth).toStdString(), c.want) << c.what;
        // refuse must give the same text here; a "<refused>" would mean that a clean merge was
        // taken for a conflict.
        EXPECT_EQ(merge(c.base, c.draft, c.stored, LineConflict::refuse).toStdString(), c.want) << c.what;
    }
}

TEST(LineMerge, ConflictsFollowThePolicy)
{
    struct Case {
        const char* what;
        const char* base;
        const char* draft;
        const char* stored;
        const char* keepBoth; // stored lines, then the draft's
    };
    // Both sides adding at the same place is a conflict too, even though no base line was changed.
    // With "A\nB\nC\nD" the draft replaces B and C by X and Y while the stored text puts "new"
    // between them, so the whole stretch conflicts: B, new, C come first, then X, Y, with A and D
    // written once.
    for (const Case& c : {
             Case{"both changed one line", "A\nB\nC", "A\nmine\nC", "A\ntheirs\nC", "A\ntheirs\nmine\nC"},
             Case{"both appended", "A", "A\nmine", "A\ntheirs", "A\ntheirs\nmine"},
             Case{"both changed a line differently", "Squat | 5x5", "Squat | 6x5", "Squat 5 | 5 5 5 5",
                  "Squat 5 | 5 5 5 5\nSquat | 6x5"},
             Case{"a line added inside a changed range", "A\nB\nC\nD", "A\nX\nY\nD", "A\nB\nnew\nC\nD",
                  "A\nB\nnew\nC\nX\nY\nD"},
             // Only the conflicting region is doubled; other changes merge as usual.
             Case{"one conflict among clean changes", "A\nB\nC\nD\nE", "A2\nB\nmine\nD\nE", "A\nB\ntheirs\nD\nE2",
                  "A2\nB\ntheirs\nmine\nD\nE2"},
         }) {
        EXPECT_EQ(merge(c.base, c.draft, c.stored, LineConflict::keepBoth).toStdString(), c.keepBoth) << c.what;
        // One conflict refuses the whole merge: the last case also has clean changes to A and E,
        // and still no partial text comes back. The optional is compared directly, without the
        // placeholder of merge().
        EXPECT_EQ(mergeLines(QString::fromUtf8(c.base), QString::fromUtf8(c.draft), QString::fromUtf8(c.stored),
                             LineConflict::refuse),
                  std::nullopt)
            << c.what;
    }
}
