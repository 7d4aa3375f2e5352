// The whole start-up over a real window, data folder and settings folder:
// what exists once the window shows, and how the objects are joined.
#include "shell/exit_flush.h"
#include "kit/theme.h"
#include "platform/host_channel.h"
#include "shell/main.h"
#include "shell/menubar_view.h"
#include "shell/root_view.h"
#include "store/nav.h"
#include "store/settings.h"
#include "store/store.h"
#include "sync/icloud.h"
#include "sync/sync.h"

#include <QApplication>
#include <QBackingStore>
#include <QDeadlineTimer>
#include <QFile>
#include <QHostInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace kirro;

namespace {

// The limit only guards a hang: what is awaited is an event.
bool spinUntil(const std::function<bool()>& cond, int ms = 120000)
{
    QDeadlineTimer d(ms);
    while (!cond()) {
        if (d.hasExpired()) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

} // namespace

TEST(AppStart, OpensTheJournalJoinsSyncAndShowsTheWindow)
{
    QTemporaryDir home;
    const QString data = home.filePath("d");
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
    qputenv("TAVELIN_DIR", data.toUtf8());
    qunsetenv("TAVELIN_PAGE");
    qunsetenv("TAVELIN_POPOVER");

    // The host's iCloud side: signed out, start-up's sync asks it first.
    QStringList hostCalls;
    HostChannels::instance().setHandler(HostChannels::Side::host, kICloudChannel,
        [&](const QString& method, const QVariant&, ChannelResult reply) {
            hostCalls << method;
            reply({QVariantMap{{"status", "noAccount"}}, {}});
        });

    QWidget window;
    window.setWindowOpacity(0);
    appMain(&window);
    // The window made before the start takes the kit's font and colours at
    // once, so what is built into it is measured once, in the kit's font.
    EXPECT_EQ(window.font().family().toStdString(), kFontFamily);
    EXPECT_EQ(window.palette().color(QPalette::Window), argb(palette::bg));
    // The window's surface is made before its first frame, at its size, and
    // that frame paints into it, not into one made anew.
    QBackingStore* store = window.backingStore();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->size(), window.size());
    const auto* surface = dynamic_cast<QImage*>(store->paintDevice());
    ASSERT_NE(surface, nullptr);
    const uchar* ready = surface->constBits();
    ASSERT_TRUE(spinUntil([&] { return window.isVisible(); }));
    const AppObjects& app = appObjects();
    bool drawn = false;
    app.window->nextFrame([&] { drawn = true; });
    ASSERT_TRUE(spinUntil([&] { return drawn; }));
    ASSERT_EQ(window.backingStore(), store);
    EXPECT_EQ(dynamic_cast<QImage*>(store->paintDevice())->constBits(), ready);

    EXPECT_TRUE(QFile::exists(data + "/kirro.db"));
    EXPECT_EQ(window.windowTitle(), "Kirro");
    EXPECT_EQ(window.size(), QSize(1280, 860));
    EXPECT_EQ(window.minimumSize(), QSize(900, 600));
    EXPECT_EQ(window.windowOpacity(), 1.0);

    ASSERT_TRUE(app.store && app.settings && app.icloud && app.sync && app.root);
    EXPECT_EQ(app.sync->deviceName(), deviceName(QHostInfo::localHostName()));
    EXPECT_EQ(app.sync->state(), SyncState::signedOut);
    // Signed out: the settings see no token, and the bridge runs the pass.
    ASSERT_TRUE(app.settings->tokenGetter);
    EXPECT_EQ(app.settings->tokenGetter(), std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return app.icloud->state() == ICloudState::noAccount; }));
    EXPECT_EQ(hostCalls, QStringList{"status"});
    EXPECT_TRUE(app.icloud->enabled());

    // A save reaches sync through the store's hook.
    ASSERT_TRUE(app.store->onSaved);

    // The popover's view of today is made when the popover first opens,
    // not at the start; it stays for the next opening.
    ASSERT_TRUE(app.tray && app.nav);
    EXPECT_EQ(app.root->popoverView(), nullptr);
    app.tray->open();
    ASSERT_TRUE(spinUntil([&] { return app.root->popoverView() && app.root->popoverView()->isVisible(); }));
    const MenubarView* made = app.root->popoverView();
    app.tray->showMain(std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return !app.nav->popover() && window.isVisible() && !made->isVisible(); }));
    EXPECT_EQ(app.root->popoverView(), made);

    // Closing hides the window and keeps the app in the tray; without a
    // tray it quits, as nothing could bring the window back. Either way the
    // edit is saved first.
    ASSERT_TRUE(app.tray);
    QList<int> exits;
    app.tray->exitProcess = [&](int status) { exits << status; };
    const QDate day(2025, 2, 10);
    app.store->day(day).items = {Item("before close")};
    app.store->typed(WeekId::of(day));
    window.close();
    if (app.tray->hasIcon()) {
        EXPECT_FALSE(window.isVisible());
        EXPECT_TRUE(exits.isEmpty());
    } else {
        EXPECT_EQ(exits, QList<int>{0});
    }
    {
        Store reader(data);
        ASSERT_EQ(reader.day(day).items.size(), 1);
        EXPECT_EQ(reader.day(day).items[0].text, "before close");
    }

    // A pending edit at quit reaches the database too.
    app.store->day(day).items[0].text = "at quit";
    app.store->typed(WeekId::of(day));
    ExitFlush::instance().run();
    {
        Store reader(data);
        EXPECT_EQ(reader.day(day).items[0].text, "at quit");
    }
    HostChannels::instance().setHandler(HostChannels::Side::host, kICloudChannel, {});
}
