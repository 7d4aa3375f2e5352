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
        EXPECT_EQ(applyTypingRule(it, text), c.applied) << c.typed.toStdString();
        EXPECT_EQ(it.note, c.noteAfter) << c.typed.toStdString();
        EXPECT_EQ(text, c.textAfter) << c.typed.toStdString();
    }
}

TEST(History, KeepsAtMostAHundredEntriesAndClearsRedo)
{
    OutlineHistory h;
    h.redo.append(OutlineSnapshot{});
    for (int i = 0; i < 101; ++i) {
        RowSnapshot r;
        r.id = i;
        h.remember(OutlineSnapshot{{r}, {}, {}, {}});
    }
    EXPECT_EQ(h.undo.size(), 100);
    EXPECT_EQ(h.undo.first().items.first().id, 1);
    EXPECT_TRUE(h.redo.isEmpty());
}

} // namespace
