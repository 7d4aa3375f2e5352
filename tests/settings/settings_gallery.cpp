// Renders the signed-in account panel of the Settings page into PNGs, signed
// in against the loopback fake server; not a test.
// Usage: settings_gallery <folder> [language]
#include "settings/settings_view.h"
#include "kit/avatar_widget.h"
#include "kit/theme.h"
#include "store/nav.h"
#include "store/settings.h"
#include "store/store.h"
#include "sync/sync.h"
#include "../support/loopback.h"
#include "../sync/fake_server.h"
#include "../support/gallery.h"

#include <QApplication>
#include <QDir>
#include <QLayout>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace kirro;

namespace {

// Writes two pictures, the account panel to path and the version line beside it. False when the
// panel never became ready or a picture could not be saved.
bool shoot(Store& store, Nav& nav, Settings& settings, Sync& sync, int width, const QString& path)
{
    QWidget frame;
    gallery::paintBackground(frame);
    SettingsPlatform platform;
    platform.account = desktopAccountPlatform();
    // The frame owns the page, which is deleted with it on every return.
    auto* page = new SettingsView(&store, &nav, &settings, &sync, nullptr, platform, &frame);
    bool pictured = false;
    // Connected before the page is first shown, so a picture that settles early is not missed.
    if (auto* avatar = page->account()->findChild<Avatar*>())
        QObject::connect(avatar, &Avatar::settled, [&pictured] { pictured = true; });
    // Width 400 gets a margin of 16 and a frame 432 wide; width 860 gets 36 and 932.
    const int margin = width < 600 ? 16 : 36;
    page->move(margin, margin);
    auto settle = [&] {
        // The page's height follows from its width and contents, and handling events can change
        // the contents' layout. Repeating the pass lets the sizes catch up.
        for (int i = 0; i < 3; ++i) {
            page->resize(width, page->layout()->totalHeightForWidth(width));
            frame.resize(width + 2 * margin, page->height() + 2 * margin);
            frame.show();
            QApplication::processEvents();
        }
    };
    settle();
    AccountView* panel = page->account();
    if (!test::waitUntil([&] { return panel->signedIn() && panel->deviceList() && panel->chatbotList() && !panel->working(); }))
        return false;
    // The result is ignored on purpose: without the avatar's signal the picture is taken anyway
    // after the wait.
    test::waitUntil([&] { return pictured; }, 3000);
    // The click may change the panel's height, so the sizes are worked out again before the grab.
    QTest::mouseClick(panel->accountRow(), Qt::LeftButton);
    settle();
    // QRect's bottom() is the last row inside, hence the + 1. The panel's place is relative to the
    // page, so the page's own offset is added.
    const QRect shown(0, 0, frame.width(), panel->geometry().bottom() + 1 + page->y() + margin);
    // The version line with its links, at the foot of the page.
    QWidget* block = page->findChild<QWidget*>(QStringLiteral("versionBlock"));
    // For example, settings-en-narrow-account-signed-in.png gives settings-en-narrow-version.png.
    const QString foot = QString(path).replace(QStringLiteral("account-signed-in"), QStringLiteral("version"));
    // The strip starts 24 above the block and ends one margin below it. A page without the block
    // counts as fine.
    const bool footOk = !block || frame.grab(QRect(0, block->mapTo(&frame, QPoint()).y() - 24, frame.width(),
                                                   block->height() + 24 + margin)).save(foot);
    return frame.grab(shown).save(path) && footOk;
}

} // namespace

// The store, settings and fake server are declared before sync, which uses them, and so outlive
// it.
int main(int argc, char** argv)
{
    // Outside a bundle the assets come from the source tree.
    if (qEnvironmentVariableIsEmpty("KIRRO_ASSETS")) qputenv("KIRRO_ASSETS", KIRRO_SOURCE_DIR "/assets");
    gallery::Gallery g(argc, argv);
    QTemporaryDir tmp;
    test::FakeServer server;
    const QString account = server.addAccount(QStringLiteral("ann.lee@example.com"));
    const QString token = server.addToken(account, QStringLiteral("Kirro on this computer"));
    server.addToken(account, QStringLiteral("Ann's phone"));
    server.addConnection(account, OJson{{"id", "c/1"}, {"client", "Claude"}, {"scope", {"journal"}}, {"created", 1}});
    // The fake server knows no sticker service: answer as for an account
    // without a sticker yet.
    server.intercept = [](const test::ServerRequest& r, QTcpSocket* s) {
        // False leaves every other path to the fake server's own answers.
        if (!r.url.path().startsWith(QStringLiteral("/v1/avatar"))) return false;
        // The info path gets a 200 with a count left; anything else under the prefix gets a 404,
        // meaning no picture.
        const bool info = r.url.path() == QStringLiteral("/v1/avatar/info");
        const QByteArray body = info ? QByteArray(R"({"left": 2})") : QByteArray("{}");
        s->write((info ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") + QByteArray("Content-Type: application/json\r\n") +
                 "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        s->flush();
        return true;
    };
    Store store{tmp.filePath(QStringLiteral("data"))};
    Nav nav;
    auto settings = Settings::at(tmp.filePath(QStringLiteral("config/settings.json")), nullptr);
    // Both the settings and sync get the loopback address, so nothing is asked of a real server.
    settings->serverUrl = server.base();
    settings->language = g.lang;
    // The token comes from the fake server through this callback, so the run starts signed in
    // without going through a sign-in.
    Sync sync(QStringLiteral("Kirro on this computer"), nullptr, [token]() -> std::optional<QString> { return token; },
              [&server] { return server.base(); }, store, [](const QString&) {});
    settings->tokenGetter = [&sync]() -> std::optional<QString> { return sync.token(); };
    // As at start-up: the first pass and the account's e-mail.
    sync.start();
    // Both conditions are needed: the e-mail may be known while the first pass still runs.
    test::waitUntil([&] { return sync.email().has_value() && sync.state() != SyncState::syncing; });
    bool ok = shoot(store, nav, *settings, sync, 860, g.file(QStringLiteral("settings-%1-account-signed-in.png").arg(g.lang)));
    // shoot() stands before the && so that the narrow picture is made even when the wide one
    // failed.
    ok = shoot(store, nav, *settings, sync, 400,
               g.file(QStringLiteral("settings-%1-narrow-account-signed-in.png").arg(g.lang))) && ok;
    return gallery::Gallery::finish(ok);
}
