// Quitting writes what was still pending: the journal's delayed save, typed
// settings fields and queued keychain writes, even when one of them fails.
#include "shell/exit_flush.h"
#include "base/clock.h"
#include "platform/keychain.h"
#include "store/store.h"
#include "../support/fake_secret_tool.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace kirro;
using kirro::fakes::FakeTool;

namespace {

const QDate kDay(2024, 12, 12);

struct ExitFlushTest : testing::Test {
    FakeClock clock; // the store's 600 ms save never fires on its own
    QTemporaryDir dir;
    FakeTool tool;
    Keychain keychain{tool.options()};
    std::unique_ptr<Store> store;
    QObject owner;
    QStringList ran;

    void SetUp() override
    {
        store = std::make_unique<Store>(dir.path());
        ExitFlush::instance().setKeychain(&keychain);
        ExitFlush::instance().add(store.get(), [s = store.get()] { s->save(); });
    }
    void TearDown() override { ExitFlush::instance().setKeychain(nullptr); }

    // An edit whose save is still waiting, and a typed API key field whose
    // save (which queues a keychain write) is still waiting.
    void pendingWork()
    {
        store->day(kDay).items = {Item("written at quit")};
        store->typed(WeekId::of(kDay));
        ExitFlush::instance().add(&owner, [] { throw std::runtime_error("disk full"); });
        ExitFlush::instance().add(&owner, [this] {
            ran << "settings";
            keychain.set("claude", "sk-typed");
        });
        auto* gone = new QObject;
        ExitFlush::instance().add(gone, [this] { ran << "gone"; });
        delete gone;
    }

    void expectFlushed()
    {
        EXPECT_EQ(ran, QStringList{"settings"});
        EXPECT_TRUE(keychain.idle());
        EXPECT_EQ(tool.stdinLog(), QStringList{"sk-typed"});
        store.reset(); // the journal as the next start reads it
        Store again(dir.path());
        ASSERT_EQ(again.day(kDay).items.size(), 1);
        EXPECT_EQ(again.day(kDay).items[0].text, "written at quit");
    }
};

} // namespace

TEST_F(ExitFlushTest, AnyQuitOfTheEventLoopFlushesFirst)
{
    flushOnQuit();
    pendingWork();
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    expectFlushed();
}

TEST_F(ExitFlushTest, QuitAppFlushesAndEndsWithItsStatus)
{
    pendingWork();
    QTimer::singleShot(0, [] { quitApp(3); });
    EXPECT_EQ(QCoreApplication::exec(), 3);
    expectFlushed();
}
