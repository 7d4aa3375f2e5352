// A journal that cannot be opened: the start-up shows a window that says
// why in the user's language, leaves the file alone and quits with status 1.
#include "l10n/app_localizations.h"
#include "platform/window_manager.h"
#include "shell/root_view.h"
#include "shell/start_error_view.h"
#include "store/db_check.h"
#include "store/i18n.h"
#include "store/settings.h"
#include "store/store.h"
#include "../support/damaged_journal.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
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

QByteArray hashOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

QStringList shownTexts(QWidget* root)
{
    QStringList out;
    for (auto* label : root->findChildren<TextLabel*>()) out << label->text();
    return out;
}

struct EnglishAfter {
    ~EnglishAfter() { useLanguage(resolveLanguage(QStringLiteral("en"))); }
};

// The app's own folders under home, as a user without TAVELIN_DIR has them;
// returns the journal's folder.
QString useDefaultFoldersIn(const QTemporaryDir& home)
{
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    qunsetenv("TAVELIN_DIR");
    qunsetenv("TAVELIN_PAGE");
    qunsetenv("TAVELIN_POPOVER");
    return Store::defaultDataDir();
}

} // namespace

TEST(StartError, EachKindOfFailureIsNamedInTheUsersLanguage)
{
    EnglishAfter restore;
    const QString path = QStringLiteral("/home/u/.local/share/Kirro/kirro.db");
    struct Case {
        DbError::Kind kind;
        const char* en;
        const char* de;
    };
    const Case cases[] = {
        {DbError::Kind::damaged, "The file is damaged or is not a database.",
            "Die Datei ist beschädigt oder keine Datenbank."},
        {DbError::Kind::foreign, "The file is a database, but not a Kirro journal.",
            "Die Datei ist eine Datenbank, aber kein Kirro-Journal."},
        {DbError::Kind::readOnly, "The file is read-only. Kirro needs to write to it.",
            "Die Datei ist schreibgeschützt. Kirro muss in sie schreiben."},
        {DbError::Kind::folderReadOnly, "Its folder is read-only. Kirro needs to write there.",
            "Ihr Ordner ist schreibgeschützt. Kirro muss dort schreiben."},
        {DbError::Kind::other, "The database reported: disk I/O error", "Die Datenbank meldet: disk I/O error"},
    };
    for (const Case& c : cases) {
        const DbError e("cannot open " + path.toStdString() + ": disk I/O error", c.kind, path);
        useLanguage(resolveLanguage(QStringLiteral("en")));
        EXPECT_EQ(startErrorLines(e), (QStringList{"Kirro can’t open the journal", path, QString::fromUtf8(c.en),
                                          "Kirro has not changed the file."}));
        useLanguage(resolveLanguage(QStringLiteral("de")));
        const QStringList de = startErrorLines(e);
        ASSERT_EQ(de.size(), 4);
        EXPECT_EQ(de[0], "Kirro kann das Journal nicht öffnen");
        EXPECT_EQ(de[2], QString::fromUtf8(c.de));
    }
}

TEST(StartError, QuitRunsOnceFromTheButtonReturnOrEscape)
{
    for (const int key : {0, int(Qt::Key_Return), int(Qt::Key_Escape)}) {
        SCOPED_TRACE(key);
        int quits = 0;
        StartErrorView view(DbError("x", DbError::Kind::damaged, "/j/kirro.db"), [&] { ++quits; });
        view.resize(900, 600);
        view.show();
        if (key == 0) {
            auto* press = view.findChild<Press*>();
            ASSERT_TRUE(press);
            QTest::mouseClick(press, Qt::LeftButton, {}, press->rect().center());
            QTest::mouseClick(press, Qt::LeftButton, {}, press->rect().center());
        } else {
            QTest::keyClick(&view, Qt::Key(key));
            QTest::keyClick(&view, Qt::Key(key));
        }
        EXPECT_EQ(quits, 1);
    }
}

// The whole start-up over a damaged journal, in German as the settings say.
TEST(StartError, ADamagedJournalShowsTheWindowAndQuitsWithStatusOne)
{
    EnglishAfter restore;
    QTemporaryDir home;
    const QString data = home.filePath("d");
    ASSERT_TRUE(QDir().mkpath(data));
    const QString path = data + "/kirro.db";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(5000, '\x5a'));
        QDir().mkpath(home.filePath(".config/Tavelin"));
        QFile s(home.filePath(".config/Tavelin/settings.json"));
        ASSERT_TRUE(s.open(QIODevice::WriteOnly));
        s.write(R"({"language": "de"})");
    }
    const QByteArray before = hashOf(path);
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
    qputenv("TAVELIN_DIR", data.toUtf8());
    qunsetenv("TAVELIN_PAGE");
    qunsetenv("TAVELIN_POPOVER");

    QWidget window;
    window.setWindowOpacity(0);
    appMain(&window);
    ASSERT_TRUE(spinUntil([&] { return window.isVisible() && window.findChild<StartErrorView*>(); }));
    EXPECT_EQ(window.windowOpacity(), 1.0);
    EXPECT_EQ(appObjects().store, nullptr);
    const QStringList texts = shownTexts(&window);
    EXPECT_TRUE(texts.contains("Kirro kann das Journal nicht öffnen")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains(QDir::toNativeSeparators(path)));
    EXPECT_TRUE(texts.contains("Die Datei ist beschädigt oder keine Datenbank."));
    EXPECT_TRUE(texts.contains("Kirro beenden"));

    // Quit ends the event loop with status 1.
    auto* press = window.findChild<StartErrorView*>()->findChild<Press*>();
    ASSERT_TRUE(press);
    QTimer::singleShot(0, press, [press] { QTest::mouseClick(press, Qt::LeftButton, {}, press->rect().center()); });
    EXPECT_EQ(QApplication::exec(), 1);
    // So does closing the window.
    QTimer::singleShot(0, &window, [&window] { window.close(); });
    EXPECT_EQ(QApplication::exec(), 1);

    EXPECT_EQ(hashOf(path), before);
    // Nothing beside the damaged journal but the lock that keeps a second
    // launch off it.
    QStringList files = QDir(data).entryList(QDir::Files | QDir::Hidden);
    files.removeAll("kirro.lock");
    EXPECT_EQ(files, QStringList{"kirro.db"});
}

// A page damaged inside a journal whose header and tables read well: the
// window shows its first frame before the check of every page has begun,
// and the start error takes the window once the check is in. The file is
// left as it was.
TEST(StartError, APageDamagedInsideIsToldOnceTheCheckAfterTheFirstFrameIsIn)
{
    EnglishAfter restore;
    QTemporaryDir home;
    const QString data = useDefaultFoldersIn(home);
    const QString path = data + "/kirro.db";
    {
        // A journal the app has opened before: its settings rows are there.
        Store store(data);
        auto settings = Settings::load();
        settings->save();
        settings->attach(&store.db());
    }
    test::journalDamagedInside(path);
    const QByteArray before = hashOf(path);

    // Whether the check had begun when the journal's page painted first.
    struct FirstFrame : QObject {
        std::optional<bool> unstarted;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            const AppObjects& app = appObjects();
            if (!unstarted && e->type() == QEvent::Paint && app.root && o == app.root && app.store)
                unstarted = journalCheckUnstarted(app.store->db());
            return false;
        }
    } frame;
    qApp->installEventFilter(&frame);
    QWidget window;
    window.setWindowOpacity(0);
    appMain(&window);
    ASSERT_TRUE(spinUntil([&] { return window.findChild<StartErrorView*>() != nullptr; }));
    qApp->removeEventFilter(&frame);
    ASSERT_TRUE(frame.unstarted.has_value()) << "no frame of the page before the start error";
    EXPECT_TRUE(*frame.unstarted) << "the check began before the first frame";
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(appObjects().root);
    EXPECT_FALSE(appObjects().root->isVisible());
    const QStringList texts = shownTexts(&window);
    EXPECT_TRUE(texts.contains("The file is damaged or is not a database.")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains(QDir::toNativeSeparators(path)));

    auto* press = window.findChild<StartErrorView*>()->findChild<Press*>();
    ASSERT_TRUE(press);
    QTimer::singleShot(0, press, [press] { QTest::mouseClick(press, Qt::LeftButton, {}, press->rect().center()); });
    EXPECT_EQ(QApplication::exec(), 1);
    EXPECT_EQ(hashOf(path), before);
}

// The same damage in a journal that has no settings rows yet: the start's
// first write waits for the check and fails, and the window still shows why
// (it used to end the start with no window at all).
TEST(StartError, AFirstWriteIntoADamagedJournalShowsTheStartErrorNotNothing)
{
    EnglishAfter restore;
    QTemporaryDir home;
    const QString data = useDefaultFoldersIn(home);
    const QString path = data + "/kirro.db";
    ASSERT_TRUE(QDir().mkpath(data));
    test::journalDamagedInside(path);
    const QByteArray before = hashOf(path);

    QWidget window;
    window.setWindowOpacity(0);
    appMain(&window);
    ASSERT_TRUE(spinUntil([&] { return window.findChild<StartErrorView*>() != nullptr; }));
    EXPECT_TRUE(window.isVisible());
    const QStringList texts = shownTexts(&window);
    EXPECT_TRUE(texts.contains("The file is damaged or is not a database.")) << texts.join(" | ").toStdString();
    if (appObjects().root) {
        EXPECT_FALSE(appObjects().root->isVisible());
    }

    auto* press = window.findChild<StartErrorView*>()->findChild<Press*>();
    ASSERT_TRUE(press);
    QTimer::singleShot(0, press, [press] { QTest::mouseClick(press, Qt::LeftButton, {}, press->rect().center()); });
    EXPECT_EQ(QApplication::exec(), 1);
    EXPECT_EQ(hashOf(path), before);
}
