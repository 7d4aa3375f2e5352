// The trends page through the real root view: Ctrl+4 opens it over a journal
// on disk, a store change shows at once, and a tap on a week opens the week
// page at its Monday.
#include "shell/root_view.h"

#include "base/clock.h"
#include "store/settings.h"
#include "store/store.h"
#include "sync/sync.h"
#include "sync/sync_bridge.h"
#include "views/trends_view.h"
#include "fake_window.h"
#include "scenario_support.h"

#include <QApplication>
#include <QCursor>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace kirro;
using kirro::fakes::FakeWindow;
using kirro::scenario::QuietBridge;
using kirro::scenario::settle;

namespace {

const QDate kToday(2025, 2, 12); // a Wednesday
const QDate kMonday(2025, 2, 10);

TEST(TrendsScenario, CtrlFourOpensTheTrendsOfTheJournalOnDisk)
{
    FakeClock clock;
    clock.setLocal(QDateTime(kToday, QTime(9, 0)));
    QCursor::setPos(4000, 4000);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        Store store(dir.path());
        store.day(kMonday.addDays(-14)).items = {Item(QStringLiteral("Run"), Item::Opts{.done = true})};
        store.changed(WeekId::of(kMonday.addDays(-14)));
        store.save();
    }
    Store store(dir.path());
    QuietBridge bridge;
    Sync sync("Kirro on test", &bridge, [] { return std::optional<QString>(); },
              [] { return QString("https://127.0.0.1:9"); }, store, [](const QString&) {});
    Settings settings(dir.filePath(QStringLiteral("settings.json")));
    FakeWindow window;
    Nav nav(kToday);
    QWidget host;
    auto* root = new RootView(&nav, &window, appServices(store, sync, &nav, &settings), &host);
    auto* lay = new QVBoxLayout(&host);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(root);
    host.resize(1300, 900);
    host.show();
    QApplication::setActiveWindow(&host);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host, 120000));
    settle();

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
    delete root;
}

} // namespace
