// The update dialog and What's New over a loopback feed: content by state,
// the buttons' actions, the notes box and the list of release notes.
#include "../assistant/fake_http.h"
#include "kit/overlay_widget.h"
#include "l10n/app_localizations.h"
#include "store/i18n.h"
#include "update/update_view.h"
#include "update/updater.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace kirro;
using namespace kirro::test;

namespace {

// The assertion needs a function that returns void, and on failure it leaves only this helper: the
// calling test is marked failed but carries on.
void writeAll(const QString& path, const QByteArray& data, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
    f.close();
    if (executable) f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

// Each test gets its own instance, with a fresh folder, server and window. A test sets the feed
// with serve(), builds an updater with make(), opens the dialog and then follows it through
// settled().
class UpdateViewTest : public ::testing::Test {
protected:
    // Declared before app and notesDir, whose initial values are paths inside it.
    QTemporaryDir tmp;
    FakeHttp http;
    QString app = tmp.filePath("Apps/Kirro.app");
    QString notesDir = tmp.filePath("notes");
    QWidget window;
    bool relaunched = false;

    void SetUp() override
    {
        useLanguage(resolveLanguage(QStringLiteral("en")));
        // An installer that fails every run.
        writeAll(app + "/Contents/Helpers/vantrell", "#!/bin/sh\necho 'vantrell: no' >&2\nexit 1\n", true);
        window.resize(900, 700);
        window.show();
    }
    void TearDown() override
    {
        // A test's updater is a local variable and is already gone here. Overlays left open are
        // deleted while the window they lie over still exists.
        for (Overlay* o : Overlay::openOver(&window)) delete o;
    }

    // With bundle false the app path has no installer under it, which makes a copy that can't
    // update itself.
    std::unique_ptr<Updater> make(const QString& version = "1.0.0", bool bundle = true)
    {
        Updater::Options o;
        o.app = bundle ? app : tmp.filePath("loose/kirro");
        o.feed = http.base() + "/feed.json";
        o.publicKey = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
        o.notesDir = notesDir;
        o.version = version;
        // The assignment is also the return value, so the updater is told that the start succeeded
        // while the test sees that it was asked for.
        o.startDetached = [this](const QString&, const QStringList&) { return relaunched = true; };
        o.exitProcess = [](int) {};
        auto u = std::make_unique<Updater>(o);
        QDir().mkpath(tmp.filePath("settings"));
        u->start(tmp.filePath("settings"), {}, {});
        return u;
    }
    // The address is filled in here because the server's base is known only at run time. The
    // archive body "data" is 4 bytes long, which is the size the feeds below announce. Call this
    // before dialog(), since opening the dialog starts the check.
    void serve(OJson feed)
    {
        feed["url"] = toStd(http.base()) + "/archive";
        http.handler = [feed](const FakeRequest& r) {
            if (r.path == "/feed.json") return FakeReply::json(feed);
            return FakeReply(200, "data", "application/octet-stream");
        };
    }
    // Gives null when no overlay was opened or when its card is of another type.
    UpdateDialog* dialog(Updater& u, std::function<bool()> hook = {})
    {
        Overlay* o = showUpdateDialog(&window, std::move(hook), &u);
        return o ? qobject_cast<UpdateDialog*>(o->card()) : nullptr;
    }
    // Returns at once if nothing is under way, so the check or install has to be started first.
    bool settled(Updater& u)
    {
        return waitUntil([&] { return u.state() != UpdateState::checking && u.state() != UpdateState::downloading; });
    }
};

} // namespace

TEST(NoteLines, HeadingsBulletsAndPlainLines)
{
    // Covers the edges of the rules: blank lines vanish, spaces around the text are cut, an
    // indented star still makes a bullet, and a dash without a space after it leaves the line
    // plain.
    const QList<NoteLine> lines = noteLines("## New   \n- one\n\n  * two \n-three\nplain\n   \n");
    const QList<NoteLine> want = {{NoteLine::heading, "New"},
                                  {NoteLine::bullet, "one"},
                                  {NoteLine::bullet, "two"},
                                  {NoteLine::plain, "-three"},
                                  {NoteLine::plain, "plain"}};
    EXPECT_EQ(lines, want);
}

TEST_F(UpdateViewTest, ACopyThatCannotUpdateItselfSaysSoAndAsksNothing)
{
    auto u = make("1.0.0", false);
    UpdateDialog* d = dialog(*u);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->title(), l10n().updaterTitle());
    EXPECT_EQ(d->buttons(), QStringList{l10n().updaterOk()});
    // Gives an unwanted request time to reach the server before the list is found empty.
    QTest::qWait(50);
    EXPECT_TRUE(http.seen.isEmpty());
    EXPECT_TRUE(d->tap(l10n().updaterOk()));
    EXPECT_TRUE(waitUntil([&] { return Overlay::openOver(&window).isEmpty(); }));
}

TEST_F(UpdateViewTest, OneDialogWalksFromCheckingToTheOfferAndItsNotes)
{
    auto u = make();
    serve({{"version", "1.1.0"}, {"size", 4}, {"signature", "c2ln"}, {"notes", "# Fixes\n- faster\nthanks"}});
    UpdateDialog* d = dialog(*u);
    ASSERT_TRUE(d);
    // The event loop has not run since the dialog opened, so the feed's answer can't have been
    // handled yet.
    EXPECT_EQ(d->title(), l10n().updaterChecking());
    EXPECT_EQ(d->buttons(), QStringList{l10n().updaterCancel()});
    ASSERT_TRUE(d->bar());
    // A bar without a value stands for work of unknown length; during a download it has one.
    EXPECT_FALSE(d->bar()->value().has_value());
    ASSERT_TRUE(settled(*u));
    // The same dialog pointer is used after the check: the card changes its content in place and
    // isn't replaced.
    EXPECT_EQ(d->title(), l10n().updaterOut("1.1.0"));
    EXPECT_EQ(d->buttons(), (QStringList{l10n().updaterSkip(), l10n().updaterLater(), l10n().updaterInstall()}));
    ASSERT_TRUE(d->notes());
    EXPECT_EQ(d->notes()->text(), "# Fixes\n- faster\nthanks");
    EXPECT_LE(d->notes()->heightForWidth(372), 220);

    // Skip remembers the version and closes; the offer is no longer pending.
    EXPECT_TRUE(d->tap(l10n().updaterSkip()));
    EXPECT_EQ(u->skipped(), QString("1.1.0"));
    EXPECT_FALSE(u->pending());
    EXPECT_TRUE(waitUntil([&] { return Overlay::openOver(&window).isEmpty(); }));
}

TEST_F(UpdateViewTest, AnOfferWithoutNotesShowsNoNotesBox)
{
    auto u = make();
    // Notes made only of white space count as no notes.
    serve({{"version", "1.1.0"}, {"size", 4}, {"signature", "c2ln"}, {"notes", "   \n  "}});
    UpdateDialog* d = dialog(*u);
    ASSERT_TRUE(settled(*u));
    EXPECT_EQ(u->state(), UpdateState::available);
    EXPECT_EQ(d->notes(), nullptr);
}

TEST_F(UpdateViewTest, CancelWhileCheckingClosesAndTheCheckGoesOn)
{
    auto u = make();
    serve({{"version", "1.1.0"}, {"size", 4}, {"signature", "c2ln"}});
    UpdateDialog* d = dialog(*u);
    // Tapped before the event loop runs, so the check is still open. Cancel closes just the
    // dialog, and the offer found later stays pending.
    EXPECT_TRUE(d->tap(l10n().updaterCancel()));
    EXPECT_TRUE(waitUntil([&] { return Overlay::openOver(&window).isEmpty(); }));
    ASSERT_TRUE(settled(*u));
    EXPECT_EQ(u->state(), UpdateState::available);
    EXPECT_TRUE(u->pending());
}

TEST_F(UpdateViewTest, InstallShowsTheDownloadAndTryAgainInstallsAgain)
{
    auto u = make();
    serve({{"version", "1.1.0"}, {"size", 4}, {"signature", "c2ln"}});
    UpdateDialog* d = dialog(*u);
    ASSERT_TRUE(settled(*u));
    // Forgets the feed request, so the counts below cover archive downloads only.
    http.seen.clear();
    EXPECT_TRUE(d->tap(l10n().updaterInstall()));
    // The switch to downloading happens within the tap, with no waiting in between.
    EXPECT_EQ(d->title(), l10n().updaterDownloading("1.1.0"));
    EXPECT_EQ(d->buttons(), QStringList{l10n().updaterCancel()});
    ASSERT_TRUE(d->bar());
    ASSERT_TRUE(d->bar()->value().has_value());
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(d->bar());
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->role(), QAccessible::ProgressBar);
    EXPECT_EQ(bar->text(QAccessible::Name), l10n().updaterDownloading("1.1.0"));
    ASSERT_TRUE(settled(*u));
    // The scripted installer refuses: the failure and its two buttons.
    EXPECT_EQ(d->title(), l10n().updaterFailedTitle());
    EXPECT_EQ(d->buttons(), (QStringList{l10n().updaterClose(), l10n().updaterTryAgain()}));
    EXPECT_EQ(http.seen.size(), 1);
    EXPECT_TRUE(d->tap(l10n().updaterTryAgain()));
    ASSERT_TRUE(settled(*u));
    // A known version installs again: the archive is fetched, not the feed.
    ASSERT_EQ(http.seen.size(), 2);
    EXPECT_EQ(http.seen.last().path, "/archive");
}

TEST_F(UpdateViewTest, CancelGoesWhileTheInstallerRuns)
{
    // An installer that waits until the test lets it finish.
    const QString go = tmp.filePath("go");
    // Replaces the script from SetUp. It loops until the file "go" exists, which holds the
    // installer in its running state for as long as the test needs.
    writeAll(app + "/Contents/Helpers/vantrell",
             "#!/bin/sh\nwhile [ ! -e '" + go.toUtf8() + "' ]; do sleep 0.05; done\nexit 0\n", true);
    auto u = make();
    serve({{"version", "1.1.0"}, {"size", 4}, {"signature", "c2ln"}});
    UpdateDialog* d = dialog(*u);
    ASSERT_TRUE(settled(*u));
    EXPECT_TRUE(d->tap(l10n().updaterInstall()));
    // Turns true once the download is done and the installer has started. The state is still
    // downloading, so the title stays, but the step can no longer be cancelled and the button
    // disappears.
    ASSERT_TRUE(waitUntil([&] { return u->installing(); }));
    EXPECT_EQ(d->title(), l10n().updaterDownloading("1.1.0"));
    EXPECT_TRUE(d->buttons().isEmpty());
    writeAll(go, "");
    ASSERT_TRUE(settled(*u));
    EXPECT_EQ(d->title(), l10n().updaterReady("1.1.0"));
    EXPECT_EQ(d->buttons(), (QStringList{l10n().updaterLater(), l10n().updaterRestart()}));
    EXPECT_TRUE(d->tap(l10n().updaterRestart()));
    // No hook was given to the dialog, so nothing holds back the restart.
    EXPECT_TRUE(relaunched);
}

TEST_F(UpdateViewTest, TryAgainAfterAFailedCheckChecksAgain)
{
    auto u = make();
    http.handler = [](const FakeRequest&) { return FakeReply(500, "no"); };
    UpdateDialog* d = dialog(*u);
    ASSERT_TRUE(settled(*u));
    EXPECT_EQ(d->title(), l10n().updaterFailedTitle());
    EXPECT_EQ(u->error(), l10n().updaterCheckFailed());
    // The feed now names the running version, so the second check ends as up to date.
    serve({{"version", "1.0.0"}});
    // The failed check left no version to install, so this button checks again, where after a
    // failed install it would install again.
    EXPECT_TRUE(d->tap(l10n().updaterTryAgain()));
    ASSERT_TRUE(settled(*u));
    EXPECT_EQ(d->title(), l10n().updaterUpToDate());
    EXPECT_EQ(d->buttons(), QStringList{l10n().updaterOk()});
}

TEST_F(UpdateViewTest, ButtonsAreFocusableButtonsThatAnswerTheKeyboard)
{
    auto u = make("1.0.0", false);
    UpdateDialog* d = dialog(*u);
    // Lets pending events run, so the focus has settled before it is read.
    QApplication::processEvents();
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    EXPECT_TRUE(d->isAncestorOf(focus));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(focus);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->text(QAccessible::Name), l10n().updaterOk());
    QTest::keyClick(focus, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return Overlay::openOver(&window).isEmpty(); }));
}

TEST_F(UpdateViewTest, WhatsNewListsTheRunningVersionAndOlderOnesWithThePill)
{
    // 1.3 is newer than the running 1.2 and must be left out; the others are listed newest first.
    for (const char* v : {"1.0", "1.1", "1.2", "1.3"})
        writeAll(notesDir + "/" + v + ".md", QByteArray("# en\n- notes of ") + v + "\n# de\n- Notizen\n");
    auto u = make("1.2");
    Overlay* o = showWhatsNew(&window, u.get());
    auto* w = qobject_cast<WhatsNew*>(o->card());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->versions(), (QStringList{"1.2", "1.1", "1.0"}));
    EXPECT_TRUE(w->youHaveThis());
}

TEST_F(UpdateViewTest, WhatsNewWithoutNotesForTheRunningVersionShowsNoPill)
{
    // The running 1.2 has no note of its own. The older 1.0 is still listed, but nothing in the
    // list is the version the user has.
    writeAll(notesDir + "/1.0.md", "# en\nfirst\n");
    auto u = make("1.2");
    auto* w = qobject_cast<WhatsNew*>(showWhatsNew(&window, u.get())->card());
    EXPECT_EQ(w->versions(), QStringList{"1.0"});
    EXPECT_FALSE(w->youHaveThis());
}
