#include "editor/outline.h"

#include "store/store.h"

#include <gtest/gtest.h>

using namespace kirro;

namespace {

TEST(TypingRules, PrefixesSwitchOnlyTheirOwnKind)
{
    struct Case {
        bool note;
        QString typed;
        bool applied;
        bool noteAfter;
        QString textAfter;
    };
    const Case cases[] = {
        {false, "- milk", true, true, "milk"},
        {false, "- ", true, true, ""},
        {false, "-milk", false, false, "-milk"},
        {false, " - milk", false, false, " - milk"},
        {false, "[ ] milk", false, false, "[ ] milk"},
        {true, "[ ] milk", true, false, "milk"},
        {true, "[] milk", true, false, "milk"},
        {true, "[x] milk", false, true, "[x] milk"},
        {true, "[  ] milk", false, true, "[  ] milk"},
        {true, "- milk", false, true, "- milk"},
    };
    for (const Case& c : cases) {
        Item it(QString(), Item::Opts{.note = c.note});
        QString text = c.typed;
        // The text is edited in place, so it is a copy that goes in; with no rule applied it must
        // come back unchanged.
        EXPECT_EQ(applyTypingRule(it, text), c.applied) << c.typed.toStdString();
        EXPECT_EQ(it.note, c.noteAfter) << c.typed.toStdString();
        EXPECT_EQ(text, c.textAfter) << c.typed.toStdString();
    }
}

TEST(History, KeepsAtMostAHundredEntriesAndClearsRedo)
{
    OutlineHistory h;
    // Seeded so that remember() has a redo entry to clear.
    h.redo.append(OutlineSnapshot{});
    // Ids 0 to 100 make 101 entries, one over the limit. The oldest, id 0, is dropped, which
    // leaves id 1 in front.
    for (int i = 0; i < 101; ++i) {
        RowSnapshot r;
        r.id = i;
        h.remember(OutlineSnapshot{{r}, {}, {}, {}});
    }
    EXPECT_EQ(h.undo.size(), 100);
    EXPECT_EQ(h.undo.first().items.first().id, 1);
    EXPECT_TRUE(h.redo.isEmpty());
}

QList<Item> itemsOf(std::initializer_list<std::pair<QString, int>> rows)
{
    QList<Item> out;
    for (const auto& [text, depth] : rows) out.append(Item(text, Item::Opts{.depth = depth}));
    return out;
}

TEST(Paste, InlineOnlyForOneLineNotEndingInABreak)
{
    struct Case {
        QString text;
        bool inline_;
    };
    // What counts is how the text ends: "abc\n  " ends in spaces and goes inline, while "abc \n"
    // and a lone "\r" at the end do not. "a\nb" ends without a break but holds two lines of text.
    const Case cases[] = {{"abc", true},       {"abc  ", true},     {"abc \n", false}, {"abc\n", false},
                          {"a\nb", false},     {"abc\r\n", false},  {"abc\n  ", true},  {"a\r", false}};
    for (const Case& c : cases) EXPECT_EQ(pastesInline(c.text), c.inline_) << c.text.toStdString();
}

TEST(Paste, PlansWhereRowsGo)
{
    const QList<Item> items = [] {
        QList<Item> l = itemsOf({{"a", 0}, {"b", 1}, {"", 2}, {"d", 0}});
        return l;
    }();
    // row is the row with the caret, or nullopt for the ghost row and for a range; index and
    // replace describe the place asked for, the want fields what the plan settles on.
    struct Case {
        const char* name;
        std::optional<int> row;
        int index;
        int replace;
        int wantIndex;
        int wantReplace;
        int baseDepth;
    };
    // Row 1 is "b" at depth 1, so the paste goes in at 2 and keeps depth 1. Row 2 is empty and is
    // itself replaced: index 2, one row out, depth 2. An index of 9 in a list of four becomes 4,
    // and its request to replace three rows becomes 0.
    const Case cases[] = {
        {"below a row with text, at its depth", 1, 1, 0, 2, 0, 1},
        {"over an empty row", 2, 2, 0, 2, 1, 2},
        {"ghost row: the end at depth 0", std::nullopt, 4, 0, 4, 0, 0},
        {"over a range: the depth of its first row", std::nullopt, 1, 2, 1, 2, 1},
        {"a stale index is clamped to the end", std::nullopt, 9, 3, 4, 0, 0},
        {"a stale row index counts as the end", 7, 7, 0, 4, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two spaces before y are one level, which puts it one deeper than x wherever the
        // paste lands.
        const auto plan = planPaste(items, "x\n  y\n", c.row, c.index, c.replace);
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->index, c.wantIndex);
        EXPECT_EQ(plan->replace, c.wantReplace);
        ASSERT_EQ(plan->items.size(), 2);
        EXPECT_EQ(plan->items[0].depth, c.baseDepth);
        EXPECT_EQ(plan->items[1].depth, c.baseDepth + 1);
    }
    // Text of nothing but blanks gives no plan at all, rather than a plan with no rows.
    EXPECT_FALSE(planPaste(items, " \n\t\n", 0, 0, 0));
}

TEST(Paste, ADayTakesNoMoreRowsThanItCanHold)
{
    QString many;
    for (int i = 0; i < 50; ++i) many += QStringLiteral("row %1\n").arg(i);
    QList<Item> items;
    // 50 rows are offered and 20 fit, so the paste keeps "row 0" to "row 19" and drops the tail.
    for (int i = 0; i < kMaxDayRows - 20; ++i) items.append(Item(QStringLiteral("kept")));
    // Room for 20 more, or 21 when an empty row is pasted over.
    auto plan = planPaste(items, many, std::nullopt, int(items.size()), 0);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->items.size(), 20);
    EXPECT_EQ(plan->items.last().text, "row 19");
    // The emptied last row is replaced, and the place it frees raises the room from 20 to 21.
    items.last().text.clear();
    plan = planPaste(items, many, int(items.size()) - 1, int(items.size()) - 1, 0);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->items.size(), 21);
    // A full day takes nothing.
    for (int i = 0; i < 20; ++i) items.append(Item(QStringLiteral("more")));
    // With 20 more rows the day is at kMaxDayRows, and since no empty row is pasted over, nothing
    // frees a place.
    EXPECT_FALSE(planPaste(items, many, std::nullopt, int(items.size()), 0));
}

TEST(Backspace, DecidesByEmptinessDepthAndPlace)
{
    // c merges because it has text and stands at depth 0. d lies one deeper than c above it and
    // moves out first, while e, level with d, merges into it. A lone row at depth 0 has nowhere to
    // go.
    const QList<Item> items = itemsOf({{"a", 1}, {"", 0}, {"c", 0}, {"d", 1}, {"e", 1}});
    EXPECT_EQ(backspaceAction(items, 0), BackspaceAction::outdent); // first row below the margin
    EXPECT_EQ(backspaceAction(items, 1), BackspaceAction::remove);
    EXPECT_EQ(backspaceAction(items, 2), BackspaceAction::merge);
    EXPECT_EQ(backspaceAction(items, 3), BackspaceAction::outdent); // first child
    EXPECT_EQ(backspaceAction(items, 4), BackspaceAction::merge);
    EXPECT_EQ(backspaceAction(itemsOf({{"a", 0}}), 0), BackspaceAction::none);
}

TEST(DeleteRows, CaretGoesToTheNextStartOrThePreviousEnd)
{
    const QList<Item> items = itemsOf({{"a", 0}, {"b", 0}, {"c", 0}, {"d", 0}});
    // Both bounds are included. Deleting 0 to 2 leaves d, and the caret goes to its start;
    // deleting 2 to 3 leaves nothing below, so it goes to b, where no offset stands for the end.
    // With no row left the id is -1.
    const FocusTarget first = focusAfterDelete(items, 0, 2);
    EXPECT_EQ(first.id, items[3].id);
    EXPECT_EQ(first.offset, 0);
    const FocusTarget last = focusAfterDelete(items, 2, 3);
    EXPECT_EQ(last.id, items[1].id);
    EXPECT_EQ(last.offset, std::nullopt);
    EXPECT_EQ(focusAfterDelete(items, 0, 3).id, -1);
}

TEST(CopiedText, EveryLineEndsInABreakAndPastesBackAsTheSameRows)
{
    QList<Item> rows;
    rows.append(Item("a", Item::Opts{.depth = 1}));
    rows.append(Item("b\nmore", Item::Opts{.depth = 2, .done = true}));
    rows.append(Item("c", Item::Opts{.depth = 1, .note = true}));
    const QString text = copiedText(rows);
    // The indent is relative to the copied rows, so depths 1, 2, 1 are written as 0, 1, 0. A break
    // inside a row becomes a space, as it would otherwise read back as another row.
    EXPECT_EQ(text, "- [ ] a\n  - [x] b more\n- c\n");
    // Even a single copied row ends in a break, so it is pasted as a row and not into the text at
    // the caret.
    EXPECT_FALSE(pastesInline(copiedText(rows.mid(0, 1))));
    const QList<Item> back = parseItems(text);
    ASSERT_EQ(back.size(), 3);
    EXPECT_EQ(back[1].depth - back[0].depth, 1);
    EXPECT_TRUE(back[1].done);
    EXPECT_TRUE(back[2].note);
}

TEST(HistoryOf, OnePerStoreAndDateDroppedWhenTheDayChangedWhileAway)
{
    Store store{QString()};
    const QDate day(2026, 3, 10);
    store.day(day).items = itemsOf({{"a", 0}});
    // The reference is kept across later calls, including one for another date, so an entry must
    // not move when others are added.
    OutlineHistory& h = historyOf(store, day);
    h.remember(OutlineSnapshot{});
    h.fresh = true;
    EXPECT_EQ(&historyOf(store, day), &h);
    EXPECT_NE(&historyOf(store, day.addDays(1)), &h);

    // Left with the same rows (a save that set the uid changes nothing).
    h.atLeave = rowsOf(store.day(day).items);
    store.day(day).items[0].uid = QStringLiteral("stored");
    EXPECT_EQ(historyOf(store, day).undo.size(), 1);
    EXPECT_TRUE(h.fresh);

    h.atLeave = rowsOf(store.day(day).items);
    store.day(day).items[0].text = QStringLiteral("changed elsewhere");
    // The lookup empties the same object in place, which is why h.fresh can be read through the
    // old reference afterwards.
    EXPECT_TRUE(historyOf(store, day).undo.isEmpty());
    EXPECT_FALSE(h.fresh);

    Store other{QString()};
    other.day(day).items = itemsOf({{"a", 0}});
    // The same date in another store starts with a history of its own.
    EXPECT_TRUE(historyOf(other, day).undo.isEmpty());
}

TEST(RedoOther, PutsCarriedTodosBackAndTakesUnchangedOnesOffAgain)
{
    Store store{QString()};
    const QDate from(2026, 3, 9);
    QList<Item>& src = store.day(from).items;
    src = itemsOf({{"project", 0}, {"call", 1}, {"write", 1}, {"done", 0}});
    // Taken before the removal, this snapshot is what tells redoOther() where the two rows stood
    // and what they looked like.
    const QList<RowSnapshot> before = rowsOf(src);
    const int call = src[1].id;
    const int write = src[2].id;
    // The later row goes first, so that removing it doesn't shift the position of the other.
    src.removeAt(2);
    src.removeAt(1);

    CarryUndo back{before, from, false, {call, write}};
    redoOther(store, back);
    QStringList texts;
    for (const Item& it : store.day(from).items) texts << it.text;
    EXPECT_EQ(texts, QStringList({"project", "call", "write", "done"}));
    // The row comes back with its old id, not as a new row with the same text.
    EXPECT_EQ(store.day(from).items[1].id, call);

    // Ticked meanwhile: stays; the other goes again.
    store.day(from).items[2].done = true;
    // The counterpart is built while the rows are back on the day. Playing it takes "call" off
    // again, but "write" now differs from its snapshot by the tick and stays.
    const CarryUndo off = counterpartOf(store, back);
    EXPECT_TRUE(off.off);
    redoOther(store, off);
    texts.clear();
    for (const Item& it : store.day(from).items) texts << it.text;
    EXPECT_EQ(texts, QStringList({"project", "write", "done"}));
}

TEST(CarryPreview, CountsTodosAndShowsThreeTextsThenAnEllipsis)
{
    struct Case {
        QList<std::pair<QString, bool>> rows; // text, note
        int count;
        QString preview;
    };
    // Notes appear in the preview but not in the count: "plan" and "call" are both shown and count
    // as 1. The fourth text gives way to an ellipsis, though the count remains 4.
    const Case cases[] = {
        {{{"A", false}, {"X", false}, {"B", false}}, 3, QString::fromUtf8("A \u00B7 X \u00B7 B")},
        {{{"plan", true}, {"call", false}}, 1, QString::fromUtf8("plan \u00B7 call")},
        {{{"a", false}, {"b", false}, {"c", false}, {"d", false}}, 4,
         QString::fromUtf8("a \u00B7 b \u00B7 c \u2026")},
    };
    for (const Case& c : cases) {
        CarryOffer offer;
        for (const auto& [text, note] : c.rows) offer.items << Item(text, Item::Opts{.note = note});
        EXPECT_EQ(carryCount(offer), c.count);
        EXPECT_EQ(carryPreview(offer), c.preview);
    }
}

// Rows of 30 px each: x, parent, two children, y; the parent's block lifted.
Lift liftOf(const QList<std::pair<QString, int>>& rows, int low, int high)
{
    QList<Item> items;
    for (const auto& [text, depth] : rows) items << Item(text, Item::Opts{.depth = depth});
    Lift l;
    l.rows = rowsOf(items);
    l.heights = QList<qreal>(items.size(), 30);
    l.from = low;
    // low and high are both included, while the end returned is one past the block: lifting row 1
    // alone gives 4, since its two children come along.
    l.end = liftEnd(items, low, high);
    return l;
}

QStringList planned(const Lift& l, const LiftPlan& p)
{
    QStringList out;
    // Writes the plan as texts, two spaces to a level, by looking each id up among the lifted
    // rows. An id that matches no row adds nothing, so it shows up as a missing line.
    for (qsizetype i = 0; i < p.ids.size(); ++i)
        for (const RowSnapshot& r : l.rows)
            if (r.id == p.ids[i]) out << QString(p.depths[i] * 2, ' ') + r.text;
    return out;
}

TEST(LiftPlan, SlotAndDepthFollowThePointerFromTheLift)
{
    const QList<std::pair<QString, int>> rows = {{"x", 0}, {"parent", 0}, {"c1", 1}, {"c2", 1}, {"y", 0}};
    const Lift l = liftOf(rows, 1, 1);
    EXPECT_EQ(l.end, 4);
    struct Case {
        qreal dx, dy;
        QStringList order;
    };
    // One level is 34 px and is rounded: 16 px stays, 17 px is half a step and moves in by one.
    // Downwards the block has to go more than half of y's 30 px, so 15 keeps the place and 16
    // passes y. The depth is limited by the row above the slot, hence 200 px still gives one
    // level.
    const Case cases[] = {
        {0, 0, {"x", "parent", "  c1", "  c2", "y"}},
        {16, 0, {"x", "parent", "  c1", "  c2", "y"}},
        {17, 0, {"x", "  parent", "    c1", "    c2", "y"}},
        {200, 0, {"x", "  parent", "    c1", "    c2", "y"}}, // one level below the row above at most
        {0, 14, {"x", "parent", "  c1", "  c2", "y"}},
        {0, 16, {"x", "y", "parent", "  c1", "  c2"}},
        {17, 16, {"x", "y", "  parent", "    c1", "    c2"}},
        {40, -30, {"parent", "  c1", "  c2", "x", "y"}}, // the top slot stays at depth 0
        {0, 15, {"x", "parent", "  c1", "  c2", "y"}},   // a tie keeps the upper slot
    };
    for (const Case& c : cases) {
        const LiftPlan p = planLift(l, c.dx, c.dy, 34);
        EXPECT_EQ(planned(l, p), c.order) << c.dx << "," << c.dy;
    }
}

TEST(LiftPlan, OutdentingStopsAtDepthZeroAndKeepsTheRelativeIndent)
{
    const Lift l = liftOf({{"a", 0}, {"b", 1}, {"c", 2}, {"d", 3}, {"e", 1}}, 1, 2);
    EXPECT_EQ(l.end, 4); // d is deeper than b and goes with the range
    // Five steps to the left are asked for, but b is at depth 1 and can give up one. The whole
    // block moves by that one level: 1, 2, 3 become 0, 1, 2, and e, outside the block, keeps its
    // depth.
    const LiftPlan p = planLift(l, -34 * 5, 0, 34);
    EXPECT_EQ(planned(l, p), QStringList({"a", "b", "  c", "    d", "  e"}));
}

TEST(LiftPlan, TheCompactStepIsTwentyEight)
{
    const Lift l = liftOf({{"x", 0}, {"parent", 0}, {"c1", 1}}, 1, 1);
    // Half of 28 is 14, so 13 px rounds to no level and 14 px to one.
    EXPECT_EQ(planned(l, planLift(l, 13, 0, 28)), QStringList({"x", "parent", "  c1"}));
    EXPECT_EQ(planned(l, planLift(l, 14, 0, 28)), QStringList({"x", "  parent", "    c1"}));
}

} // namespace
