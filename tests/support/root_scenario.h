#pragma once
// Pieces every scenario on the real root view shares: a journal folder on
// disk, the driven clock, and the shell over a Store opened on that folder.

#include "base/clock.h"
#include "base/guard.h"
#include "shell/root_view.h"
#include "store/settings.h"
#include "store/store.h"
#include "sync/sync.h"
#include "fake_window.h"
#include "quiet_bridge.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace kirro::scenario {

// Lets posted work and deferred deletes run.
inline void settle()
{
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A server account the shell is signed in to: sync goes there, and the
// assistant is the server's (the kirro provider).
struct Account {
    QString server;
    QString token;
};

// The root view with everything it drives, over a Store on `folder`. With
// `readSettings` the settings come from the folder's settings.json and follow
// the journal's synced rows, as at the app's start; else they are the defaults.
struct Shell {
    Shell(const QString& folder, const QDate& today, std::optional<Account> account = std::nullopt,
          bool readSettings = false)
        : store(folder),
          sync("Kirro on test", &bridge,
               [account] { return account ? std::optional<QString>(account->token) : std::optional<QString>(); },
               [account] { return account ? account->server : QString("https://127.0.0.1:9"); }, store,
               [](const QString&) {}),
          settingsOwner(readSettings ? Settings::at(QDir(folder).filePath(QStringLiteral("settings.json")))
                                     : std::make_unique<Settings>(QDir(folder).filePath(QStringLiteral("settings.json")))),
          settings(*settingsOwner), nav(today)
    {
        if (readSettings) {
            settings.attach(&store.db());
            QObject::connect(&store, &Store::notified, &settings, [this] { guarded("settings", [this] { settings.readSynced(); }); });
        }
        ShellServices services = appServices(store, sync, &nav, &settings);
        if (account) {
            settings.provider = Provider::kirro;
            settings.serverUrl = account->server;
            settings.tokenGetter = [account] { return std::optional<QString>(account->token); };
            services.makeChat = chatMaker(settings, store, &sync, &nav);
        }
        root = new RootView(&nav, &window, std::move(services), &host);
        auto* lay = new QVBoxLayout(&host);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(root);
    }
    // The root view goes first, while the host still stands.
    ~Shell() { delete root; }
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    Store store;
    QuietBridge bridge;
    Sync sync;
    std::unique_ptr<Settings> settingsOwner;
    Settings& settings;
    fakes::FakeWindow window;
    Nav nav;
    QWidget host;
    RootView* root = nullptr;
};

// A scenario on `today` at 9:00 with the pointer far away, so no row wakes
// under it. Seed the folder with a Store of its own, then open() the shell.
class RootScenario : public ::testing::Test {
protected:
    explicit RootScenario(const QDate& today) : today_(today)
    {
        clock.setLocal(QDateTime(today, QTime(9, 0)));
        QCursor::setPos(4000, 4000);
    }

    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Opens the folder in a new Store and shows the root view over it in an
    // active window of `size`. Call through ASSERT_NO_FATAL_FAILURE.
    void open(const QSize& size)
    {
        shell = std::make_unique<Shell>(dir.path(), today_, account, readSettings);
        shell->host.resize(size);
        shell->host.show();
        QApplication::setActiveWindow(&shell->host);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&shell->host, 120000));
        settle();
    }

    // Closes the shell and its Store, as quitting would.
    void close() { shell.reset(); }

    FakeClock clock;
    QTemporaryDir dir;
    // Set before open() to sign the shell in to a server.
    std::optional<Account> account;
    // Set before open() to read settings.json and follow the synced rows.
    bool readSettings = false;
    std::unique_ptr<Shell> shell;

private:
    QDate today_;
};

} // namespace kirro::scenario
