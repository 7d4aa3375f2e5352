// The account panel's bridge row while signed out: on the Mac it is iCloud;
// elsewhere it is the shared folder, chosen in a folder dialog, shown by its
// path, turned off again, and saved.
#include "settings/account_view.h"

#include "l10n/app_localizations.h"
#include "platform/platform.h"
#include "store/i18n.h"
#include "store/settings.h"
#include "store/store.h"
#include "sync/icloud.h"
#include "sync/store_journal.h"
#include "sync/sync.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace kirro;

namespace {

// Drives the account panel over a real store, sync and settings in a temporary folder, with a
// folder dialog that the test answers itself. Each test fixes the host system before it builds the
// panel. A choice goes from the answer into the settings, whose changed signal refreshes the
// panel. The members stand in order of need, store before journal, journal before iCloud, iCloud
// before sync, so that each outlives what refers to it.
struct BridgeRow : testing::Test {
    QTemporaryDir dir;
    Store store{dir.filePath(QStringLiteral("data"))};
    StoreJournal journal{store};
    ICloud icloud{&journal};
    // The first getter gives no token, which keeps the account signed out; the address is on the
    // local machine.
    Sync sync{QStringLiteral("Kirro on test"), &icloud, [] { return std::optional<QString>(); },
              [] { return QStringLiteral("https://127.0.0.1:9"); }, store, [](const QString&) {}};
    Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    QStringList dialogs;
    std::function<void(const QString&)> answer;

    std::unique_ptr<AccountView> panel()
    {
        AccountPlatform p;
        // The dialog only records its start folder and keeps the callback, so a test must click
        // first and call answer afterwards.
        p.pickFolder = [this](QWidget*, const QString& start, std::function<void(const QString&)> done) {
            dialogs << start;
            answer = std::move(done);
        };
        auto view = std::make_unique<AccountView>(&sync, &icloud, &settings, p);
        // The view is also the context object, so the connection ends with it and the raw pointer
        // is not used after the panel is gone.
        QObject::connect(&settings, &Settings::changed, view.get(), [v = view.get()] { v->refresh(); });
        view->resize(700, 900);
        view->show();
        view->refresh();
        return view;
    }
    void SetUp() override { setL10n(QStringLiteral("en")); }
    // The host system is set outside the fixture, so it would otherwise carry over into later
    // tests.
    void TearDown() override { setHostSystemForTests(std::nullopt); }
};

TEST_F(BridgeRow, ElsewhereTheSharedFolderIsChosenShownAndTurnedOff)
{
    setHostSystemForTests(HostSystem::otherDesktop);
    auto view = panel();
    ASSERT_TRUE(view->bridgeBox()->isVisibleTo(view.get()));
    EXPECT_EQ(view->bridgeTitle()->text(), QStringLiteral("Shared folder"));
    EXPECT_EQ(view->bridgeText()->text(), l10n().settingsSharedFolderLead());
    EXPECT_FALSE(view->sharedFolderLine()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->stopFolderButton()->isVisibleTo(view.get()));

    QTest::mouseClick(view->chooseFolderButton(), Qt::LeftButton);
    ASSERT_EQ(dialogs.size(), 1);
    // The doubled and the trailing slash are dropped before the path is stored and shown.
    answer(QStringLiteral("/srv/sync//kirro/"));
    EXPECT_EQ(settings.sharedFolder, QStringLiteral("/srv/sync/kirro"));
    EXPECT_EQ(view->sharedFolderLine()->text(), QStringLiteral("/srv/sync/kirro"));
    EXPECT_TRUE(view->sharedFolderLine()->isVisibleTo(view.get()));
    EXPECT_EQ(view->bridgeText()->text(), l10n().settingsSharedFolderSyncs());
    // Reads the file anew, so this holds only if the choice reached the disk.
    EXPECT_EQ(Settings::at(settings.path)->sharedFolder, QStringLiteral("/srv/sync/kirro"));

    // The dialog opens where the folder is.
    QTest::mouseClick(view->chooseFolderButton(), Qt::LeftButton);
    // If no second dialog opened, value() gives an empty string and the check fails without an
    // out-of-range access.
    EXPECT_EQ(dialogs.value(1), QStringLiteral("/srv/sync/kirro"));

    QTest::mouseClick(view->stopFolderButton(), Qt::LeftButton);
    EXPECT_TRUE(settings.sharedFolder.isEmpty());
    EXPECT_FALSE(view->sharedFolderLine()->isVisibleTo(view.get()));
    EXPECT_EQ(view->bridgeText()->text(), l10n().settingsSharedFolderLead());

    // The row follows a language change.
    useLanguage(resolveLanguage(QStringLiteral("de")));
    view->refresh();
    EXPECT_EQ(view->bridgeTitle()->text(), QStringLiteral("Geteilter Ordner"));
    useLanguage(resolveLanguage(QStringLiteral("en")));
}

TEST_F(BridgeRow, OnTheMacItIsICloudWithoutAFolder)
{
    setHostSystemForTests(HostSystem::mac);
    auto view = panel();
    EXPECT_EQ(view->bridgeTitle()->text(), QStringLiteral("iCloud"));
    EXPECT_EQ(view->bridgeText()->text(), l10n().settingsICloudSyncs());
    EXPECT_FALSE(view->chooseFolderButton()->isVisibleTo(view.get()));
}

} // namespace
