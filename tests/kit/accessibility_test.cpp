// Custom-painted controls tell assistive tools their name, role and state.
#include "kit/page_widget.h"
#include "kit/ui_widget.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace kirro;

TEST(Accessibility, ToggleIsANamedCheckBoxThatFollowsItsValue)
{
    QList<bool> asked;
    Toggle toggle(false, [&](bool v) { asked << v; }, QStringLiteral("Sync"));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&toggle);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::CheckBox);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Sync"));
    EXPECT_TRUE(a->state().checkable);
    EXPECT_FALSE(a->state().checked);

    // The offscreen platform has no tool listening, so the state is read back.
    toggle.setValue(true);
    EXPECT_TRUE(a->state().checked);

    // The tool's own action and the keyboard ask the owner, as a click does.
    a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    toggle.show();
    toggle.setFocus();
    QTest::keyClick(&toggle, Qt::Key_Space);
    EXPECT_EQ(asked, (QList<bool>{false, false}));
    EXPECT_EQ(toggle.focusPolicy(), Qt::StrongFocus);
}

TEST(Accessibility, SegIsATabListWhoseSelectedTabMoves)
{
    int picked = -1;
    Seg<int> seg({0, 1, 2}, 1, [](const int& v) { return QStringLiteral("Tab %1").arg(v); },
                 [&](const int& v) { picked = v; }, {});
    seg.setAccessibleName(QStringLiteral("Range"));
    seg.show();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&seg);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::PageTabList);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Range"));
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("Tab 1"));
    ASSERT_EQ(a->childCount(), 3);
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface* c = a->child(i);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->role(), QAccessible::PageTab);
        EXPECT_EQ(c->text(QAccessible::Name), QStringLiteral("Tab %1").arg(i));
        EXPECT_TRUE(c->state().selectable);
        EXPECT_EQ(c->state().selected, i == 1) << i;
        EXPECT_EQ(c->parent(), a);
        EXPECT_EQ(a->indexOfChild(c), i);
    }

    seg.setSelected(2);
    EXPECT_TRUE(a->child(2)->state().selected);
    EXPECT_FALSE(a->child(1)->state().selected);
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("Tab 2"));

    // Arrow keys ask for the neighbour; the owner decides.
    seg.setFocus();
    QTest::keyClick(&seg, Qt::Key_Left);
    EXPECT_EQ(picked, 1);
    picked = -1;
    QTest::keyClick(&seg, Qt::Key_Right); // already the last one
    EXPECT_EQ(picked, -1);
}

TEST(Accessibility, UnnamedSegIsNamedByItsLabels)
{
    LayerSwitch sw(Layer::food, {});
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&sw);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->text(QAccessible::Name).isEmpty());
    EXPECT_TRUE(a->child(2)->state().selected);
}
