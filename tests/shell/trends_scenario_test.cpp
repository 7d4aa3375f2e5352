// The trends page through the real root view: Ctrl+4 opens it over a journal
// on disk, a store change shows at once, and a tap on a week opens the week
// page at its Monday.
#include "shell/root_view.h"

#include "store/store.h"
#include "views/trends_view.h"
#include "../support/root_scenario.h"

#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

using namespace kirro;
using kirro::scenario::settle;

namespace {

const QDate kToday(2025, 2, 12); // a Wednesday
const QDate kMonday(2025, 2, 10);

struct TrendsScenario : scenario::RootScenario {
    TrendsScenario() : RootScenario(kToday) {}
};

TEST_F(TrendsScenario, CtrlFourOpensTheTrendsOfTheJournalOnDisk)
{
    {
        Store store(dir.path());
        store.day(kMonday.addDays(-14)).items = {Item(QStringLiteral("Run"), Item::Opts{.done = true})};
        store.changed(WeekId::of(kMonday.addDays(-14)));
        store.save();
    }
    ASSERT_NO_FATAL_FAILURE(open(QSize(1300, 900)));
    RootView* root = shell->root;
    Store& store = shell->store;
    Nav& nav = shell->nav;

    QTest::keyClick(root, Qt::Key_4, Qt::ControlModifier);
    settle();
    ASSERT_EQ(nav.screen(), Screen::trends);
    auto* page = root->pageArea(Screen::trends)->findChild<TrendsView*>();
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->isVisible());
    EXPECT_EQ(page->done()->tiles()[0]->value().toStdString(), "1");

    // A change to the journal shows on the same page at once.
    store.day(kToday).items = {Item(QStringLiteral("Read"), Item::Opts{.done = true})};
    store.changed(WeekId::of(kToday));
    settle();
    EXPECT_EQ(root->pageArea(Screen::trends)->findChild<TrendsView*>(), page);
    EXPECT_EQ(page->done()->tiles()[0]->value().toStdString(), "2");

    // A tap on the week two weeks back opens its week page.
    QTest::mouseClick(page->done()->chart()->hits()[9], Qt::LeftButton);
    settle();
    EXPECT_EQ(nav.screen(), Screen::week);
    EXPECT_EQ(nav.date(), kMonday.addDays(-14));
}

} // namespace
