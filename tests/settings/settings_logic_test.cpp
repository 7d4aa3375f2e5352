// The Settings page's decisions without widgets.
#include "settings/settings_logic.h"
#include "l10n/app_localizations.h"
#include "platform/autostart.h"
#include "platform/platform.h"
#include "store/settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kirro;

namespace {

// The language is global to the program. Setting it again in TearDown keeps a test that switches
// it from changing the texts of later tests.
struct English : testing::Test {
    void SetUp() override { setL10n(QStringLiteral("en")); }
    void TearDown() override { setL10n(QStringLiteral("en")); }
};

TEST(NumberDigits, KeepsOnlyDecimalDigitsAndReadsThemSafely)
{
    // Each row gives the typed text, the digits kept and the number read. Twenty nines do not fit
    // in qint64: the digits stay as typed but the value is 0, while the largest qint64 is still
    // read exactly.
    struct Case {
        QString typed, digits;
        qint64 value;
    } cases[] = {
        {"2a2", "22", 22},
        {"1,800", "1800", 1800},
        {"", "", 0},
        {"٣4", "4", 4}, // other scripts' digits are not 0 to 9
        {"99999999999999999999", "99999999999999999999", 0},
        {"9223372036854775807", "9223372036854775807", 9223372036854775807LL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(digitsOnly(c.typed), c.digits) << c.typed.toStdString();
        EXPECT_EQ(digitsValue(digitsOnly(c.typed)), c.value) << c.typed.toStdString();
    }
    // A goal of 0 shows as an empty field, not as "0".
    EXPECT_EQ(goalText(0), QString());
    EXPECT_EQ(goalText(2200), QStringLiteral("2200"));
}

TEST_F(English, ImportMessagesCountErrorsAndKinds)
{
    // Builds a refused answer with the errors e1 to en.
    auto errors = [](int n) {
        OJson e = OJson::array();
        for (int i = 1; i <= n; ++i) e.push_back("e" + std::to_string(i));
        return OJson{{"ok", false}, {"errors", e}};
    };
    // Gives the text of the thrown failure, or a marker when the answer passes, so both outcomes
    // can be compared as text.
    auto failure = [](const OJson& answer) {
        try {
            checkImportAnswer(answer);
        } catch (const ImportFailure& f) {
            return f.text;
        }
        return QStringLiteral("no failure");
    };
    EXPECT_EQ(failure(errors(5)), QStringLiteral("Nothing was imported. e1; e2; e3; e4; e5"));
    // At most five errors are spelled out and the rest are counted: 6 - 5 leaves 1 more, and 8 - 5
    // leaves 3.
    EXPECT_EQ(failure(errors(6)), QStringLiteral("Nothing was imported. e1; e2; e3; e4; e5; and 1 more"));
    EXPECT_EQ(failure(errors(8)), QStringLiteral("Nothing was imported. e1; e2; e3; e4; e5; and 3 more"));
    // Not importable without a reason is a failure, never "Already imported".
    EXPECT_EQ(failure(OJson{{"ok", false}}), QStringLiteral("Nothing was imported."));
    EXPECT_EQ(failure(OJson{{"ok", true}}), QStringLiteral("no failure"));

    const OJson counted{{"ok", true},
                        {"added", {{"todos", 2}, {"food", 0}}},
                        {"replaced", {{"todos", 1}, {"notes", 1}}}};
    EXPECT_EQ(importOutcome(counted), QStringLiteral("Imported 3 todos, 1 notes"));
    // Zero counts and missing counts read the same: nothing changed.
    EXPECT_EQ(importOutcome(OJson{{"ok", true}, {"added", {{"todos", 0}}}}), QStringLiteral("Already imported: nothing changed"));
    EXPECT_EQ(importOutcome(OJson{{"ok", true}}), QStringLiteral("Already imported: nothing changed"));
}

TEST(NameRule, TheEmailsLocalPartIsNeverStored)
{
    const std::optional<QString> email = QStringLiteral("ann.lee@example.com");
    EXPECT_EQ(shownName(QString(), email), QStringLiteral("ann.lee"));
    EXPECT_EQ(shownName(QStringLiteral("Ann"), email), QStringLiteral("Ann"));
    EXPECT_EQ(shownName(QString(), std::nullopt), QString());
    EXPECT_EQ(nameToStore(QStringLiteral("ann.lee"), email), QString());
    EXPECT_EQ(nameToStore(QStringLiteral("  Ann Lee "), email), QStringLiteral("Ann Lee"));
    EXPECT_EQ(nameToStore(QStringLiteral("   "), std::nullopt), QString());
}

// A test result carries the signature of the settings it was made with and counts only while the
// current settings give the same one.
TEST_F(English, TestBadgeFollowsTheTrimmedSignature)
{
    QTemporaryDir dir;
    Settings s(dir.filePath(QStringLiteral("settings.json")));
    s.provider = Provider::openai;
    s.baseURL = QStringLiteral("http://localhost:8080/v1");
    s.model = QStringLiteral("m");
    s.apiKey = QString();
    // OpenAI-compatible needs no key.
    EXPECT_EQ(testStatus(s, false, std::nullopt).badge.text, QStringLiteral("Not tested yet"));
    const TestResult failed{QStringLiteral("Refused"), testSignature(s)};
    EXPECT_EQ(testStatus(s, false, failed).badge.text, QStringLiteral("Didn't connect"));
    EXPECT_EQ(testStatus(s, false, failed).text, QStringLiteral("Refused"));
    EXPECT_TRUE(testStatus(s, false, failed).warning);
    // A running test comes before an earlier result, even one that still matches.
    EXPECT_EQ(testStatus(s, true, failed).badge.text, QStringLiteral("Testing…"));
    s.model = QStringLiteral("  m ");
    EXPECT_EQ(testStatus(s, false, failed).badge.text, QStringLiteral("Didn't connect")) << "spaces change nothing";
    // Another model gives another signature, so the old failure no longer says anything about
    // these settings.
    s.model = QStringLiteral("m2");
    EXPECT_EQ(testStatus(s, false, failed).badge.text, QStringLiteral("Not tested yet"));
    s.model = QStringLiteral("m");
    // A result without an error text means the connection worked. The signature is taken anew here
    // because the model was just set back.
    EXPECT_EQ(testStatus(s, false, TestResult{std::nullopt, testSignature(s)}).badge.text, QStringLiteral("Connected"));
    // This provider needs a sign-in and not a test, so without one the badge says it is off.
    s.provider = Provider::kirro;
    EXPECT_EQ(testStatus(s, false, std::nullopt).badge.text, QStringLiteral("Off until set up"));
    EXPECT_EQ(testStatus(s, false, std::nullopt).text, QStringLiteral("Sign in to Kirro to chat with Kirro."));
}

TEST_F(English, DeleteQuestionCapitalisesTheDeviceOnlyAtASentenceStart)
{
    EXPECT_EQ(deleteConfirmText(), QStringLiteral("Delete the account and its journal on the server? This computer keeps its copy."));
    // The search is case-sensitive and the word starts in lower case, so a question that
    // capitalised the device in mid-sentence would fail here.
    for (const char* lang : {"ru", "pl", "uk"}) {
        setL10n(QString::fromLatin1(lang));
        const QString word = thisDevice();
        EXPECT_TRUE(deleteConfirmText().contains(word)) << lang;
        EXPECT_TRUE(word.at(0).isLower()) << lang;
    }
}

// Each row overrides the detected system and expects that system's full set of texts, so one
// machine can check the words for both.
TEST_F(English, DesktopWordsFollowTheSystemTheAppRunsOn)
{
    struct Case {
        HostSystem system;
        const char* keyKept;
        const char* loginFailed;
        const char* close;
        const char* device;
    };
    const Case cases[] = {
        {HostSystem::mac, "Kept in your Mac's Keychain, never in the journal files.",
         "Couldn't add Kirro to the login items. Try it from System Settings.",
         "Close the window; Kirro stays in the menu bar", "this Mac"},
        {HostSystem::otherDesktop, "Kept in the system's keyring (Secret Service), never in the journal files.",
         "Couldn't add Kirro to the apps that start at login. Try it from the system settings.",
         "Close the window; Kirro stays in the system tray", "this computer"},
    };
    for (const Case& c : cases) {
        setHostSystemForTests(c.system);
        EXPECT_EQ(keyKeptText(), QString::fromUtf8(c.keyKept));
        EXPECT_EQ(loginAddFailedText(), QString::fromUtf8(c.loginFailed));
        EXPECT_EQ(closeShortcutText(), QString::fromUtf8(c.close));
        EXPECT_EQ(thisDevice(), QString::fromUtf8(c.device));
        // The device name must be the one put into the longer message, so the two cannot drift
        // apart.
        EXPECT_EQ(accountDeletedText(), l10n().settingsAccountDeleted(QString::fromUtf8(c.device)));
    }
    // Another language has its own words for them, and Portuguese joins
    // its phrase onto "n".
    setHostSystemForTests(HostSystem::otherDesktop);
    // The phrase here is "este computador"; put after "n" it reads "neste computador".
    setL10n(QStringLiteral("pt"));
    EXPECT_EQ(l10n().onboardingOwnAiStays(thisDevice()), QStringLiteral("A chave fica neste computador"));
    setL10n(QStringLiteral("de"));
    EXPECT_EQ(closeShortcutText(), QStringLiteral("Fenster schließen; Kirro bleibt im Infobereich der Leiste"));
    EXPECT_EQ(icloudBadge(ICloudState::noAccount).text, QStringLiteral("Nicht erreichbar"));
    // The override is global and TearDown resets only the language, so it has to be cleared here
    // for the tests that follow.
    setHostSystemForTests(std::nullopt);
}

// Changes come at 0 and 400. At 800 only 400 has passed since the last one, so nothing is saved;
// at 900 the full 500 has passed and both changes share one save.
TEST(SaveSoon, SavesHalfASecondAfterTheLastChangeAndFlushesAtOnce)
{
    FakeClock clock;
    int saves = 0;
    SaveSoon s([&] { ++saves; });
    s.schedule();
    clock.advance(400);
    s.schedule();
    clock.advance(400);
    EXPECT_EQ(saves, 0);
    clock.advance(100);
    EXPECT_EQ(saves, 1);
    // The flush comes 100 into the delay: it saves at once and also cancels the timer, or the
    // later advance would make a third save.
    s.schedule();
    clock.advance(100);
    s.flush();
    EXPECT_EQ(saves, 2);
    clock.advance(1000);
    EXPECT_EQ(saves, 2) << "a flushed save does not run again";
    s.flush();
    EXPECT_EQ(saves, 2) << "nothing pending, nothing saved";
}

// Taps 1000000 apart belong to one run, while a gap of 1500000 ends it. The tenth tap returns true
// and sets the count back to 0, so opening again takes ten more.
TEST(TapCounter, TenQuickTapsOpenAndAPauseStartsAgain)
{
    TapCounter c;
    qint64 t = 0;
    for (int i = 0; i < 9; ++i) EXPECT_FALSE(c.tap(t += 1000000));
    EXPECT_TRUE(c.tap(t += 1000000));
    EXPECT_EQ(c.count(), 0);
    for (int i = 0; i < 5; ++i) c.tap(t += 1000000);
    // The late tap is itself the first of a new run, so after five earlier taps the count is 1,
    // neither 6 nor 0.
    c.tap(t += 1500000);
    EXPECT_EQ(c.count(), 1);
}

TEST(Autostart, WritesAndRemovesTheEntryWithThePathQuoted)
{
    QTemporaryDir dir;
    // The path holds a space, a dollar sign, quotes and a percent sign, each with a meaning of its
    // own in a desktop entry's Exec line.
    const QString program = dir.filePath(QStringLiteral("odd $dir \"q\" 100%/kirro"));
    Autostart a(dir.filePath(QStringLiteral("autostart")), program);
    EXPECT_FALSE(a.isEnabled());
    a.enable();
    ASSERT_TRUE(a.isEnabled());
    QFile f(a.filePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    // In the file, $ and " each follow two backslashes: quoting the argument adds one, and the
    // escaping of desktop-entry strings doubles it. The percent sign is doubled because a single
    // one starts a field code.
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"") + dir.path() + QStringLiteral("/odd \\\\$dir \\\\\"q\\\\\" 100%%/kirro\"\n")))
        << text.toStdString();
    a.disable();
    EXPECT_FALSE(a.isEnabled());
    a.disable(); // already gone: fine
}

// The folder's path leads through a regular file, so making it fails even for root, whom missing
// permissions would not stop.
TEST(Autostart, AFolderThatCannotBeMadeFails)
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Autostart a(dir.filePath(QStringLiteral("file/autostart")), QStringLiteral("/bin/kirro"));
    // The failure must reach the caller as an exception, and the entry must not count as enabled
    // afterwards.
    EXPECT_THROW(a.enable(), AutostartError);
    EXPECT_FALSE(a.isEnabled());
}

} // namespace
