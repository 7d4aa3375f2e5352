// The keychain layer against a fake `secret-tool` that logs its arguments and
// standard input, and once against a real Secret Service when one can be
// started.
#include "base/clock.h"
#include "platform/keychain.h"
#include "../support/fake_secret_tool.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace kirro;
using kirro::fakes::FakeTool;

namespace {

// The limit only guards a hang: a loaded machine may start the helper late.
bool spinUntil(const std::function<bool()>& cond, int ms = 120000)
{
    QDeadlineTimer d(ms);
    while (!cond()) {
        if (d.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

} // namespace

TEST(Keychain, PreloadCachesValuesAndAbsenceAndGetAfterwardsStartsNoProcess)
{
    FakeTool fake;
    fake.put(kKeychainAiService, QStringLiteral("claude"), "  sk-claude \n");
    Keychain k(fake.options());
    bool done = false;
    k.load({{kKeychainAiService, "claude"}, {kKeychainAiService, "openai"}}, [&] { done = true; });
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_EQ(fake.calls().size(), 2);

    EXPECT_EQ(k.get(QStringLiteral("claude")), QString("sk-claude"));
    EXPECT_EQ(k.get(QStringLiteral("openai")), std::nullopt);
    EXPECT_EQ(k.get(QStringLiteral("openai")), std::nullopt);
    EXPECT_EQ(fake.calls().size(), 2);
}

TEST(Keychain, HungPreloadReadGivesUpAfterItsLimitAndTheOthersAreCached)
{
    FakeTool fake;
    fake.put(kKeychainSyncService, QStringLiteral("sync"), "tok");
    FakeClock clock;
    Keychain k(fake.options());
    bool done = false;
    k.load({{kKeychainSyncService, "sync"}, {kKeychainAiService, "hang"}, {kKeychainAiService, "openai"}}, [&] { done = true; });
    ASSERT_TRUE(spinUntil([&] {
        return k.isCached(kKeychainSyncService, QStringLiteral("sync")) && k.isCached(kKeychainAiService, QStringLiteral("openai"));
    }));
    EXPECT_FALSE(done);
    clock.advance(4999);
    EXPECT_FALSE(done);
    clock.advance(1);
    EXPECT_TRUE(done);
    EXPECT_FALSE(k.isCached(kKeychainAiService, QStringLiteral("hang")));
    EXPECT_EQ(k.get(QStringLiteral("sync"), kKeychainSyncService), QString("tok"));
}

TEST(Keychain, SynchronousReadIsBoundedAndAFailedReadIsNotCached)
{
    FakeTool fake;
    {
        // The bound ends a read that never answers, however short it is.
        Keychain bounded(fake.options(300));
        KeychainRead hung = bounded.read(QStringLiteral("hang"));
        EXPECT_FALSE(hung.known);
        EXPECT_FALSE(bounded.isCached(kKeychainAiService, QStringLiteral("hang")));
    }

    // Reads that do answer get a bound no loaded machine reaches.
    Keychain k(fake.options(30000));
    KeychainRead broken = k.read(QStringLiteral("broken"));
    EXPECT_FALSE(broken.known);
    EXPECT_FALSE(k.isCached(kKeychainAiService, QStringLiteral("broken")));

    // No item is an answer: cached, and asked only once.
    KeychainRead missing = k.read(QStringLiteral("claude"));
    EXPECT_TRUE(missing.known);
    EXPECT_EQ(missing.value, std::nullopt);
    const auto before = fake.calls().size();
    EXPECT_EQ(k.get(QStringLiteral("claude")), std::nullopt);
    EXPECT_EQ(fake.calls().size(), before);
}

TEST(Keychain, SetEmptyThenGetIsAbsentWithoutAProcessAndWritesReachTheToolInOrder)
{
    FakeTool fake;
    Keychain k(fake.options());
    const QString secret = QStringLiteral("sk-very secret");
    k.set(QStringLiteral("claude"), secret);
    EXPECT_EQ(k.get(QStringLiteral("claude")), secret);
    k.set(QStringLiteral("claude"), QString());
    EXPECT_EQ(k.get(QStringLiteral("claude")), std::nullopt);
    k.drain(10000);
    ASSERT_TRUE(k.idle());

    const QStringList calls = fake.calls();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_TRUE(calls[0].startsWith("store --label=")) << calls[0].toStdString();
    EXPECT_TRUE(calls[0].endsWith("service Tavelin AI account claude"));
    EXPECT_EQ(calls[1], "clear service Tavelin AI account claude");
    for (const QString& c : calls) EXPECT_FALSE(c.contains(QStringLiteral("secret"))) << c.toStdString();
    EXPECT_EQ(fake.stdinLog(), QStringList{secret});
}

TEST(Keychain, QueuedWritesRunOneAfterTheOtherWithoutBlockingTheCaller)
{
    FakeTool fake;
    Keychain k(fake.options());
    k.set(QStringLiteral("a"), QStringLiteral("1"));
    k.set(QStringLiteral("b"), QStringLiteral("2"));
    k.set(QStringLiteral("a"), QString());
    EXPECT_FALSE(k.idle());
    ASSERT_TRUE(spinUntil([&] { return k.idle(); }));
    const QStringList calls = fake.calls();
    ASSERT_EQ(calls.size(), 3);
    EXPECT_TRUE(calls[0].endsWith("account a"));
    EXPECT_TRUE(calls[1].endsWith("account b"));
    EXPECT_TRUE(calls[2].startsWith("clear"));
    EXPECT_EQ(fake.stdinLog(), (QStringList{"1", "2"}));
}

TEST(Keychain, MissingToolFailsTheSynchronousReadAndIsIgnoredElsewhere)
{
    Keychain::Options o;
    o.tool = QStringLiteral("/nonexistent/secret-tool");
    Keychain k(o);
    EXPECT_THROW(k.get(QStringLiteral("claude")), KeychainError);
    bool done = false;
    k.load({{kKeychainAiService, "claude"}}, [&] { done = true; });
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_FALSE(k.isCached(kKeychainAiService, QStringLiteral("claude")));
    k.set(QStringLiteral("claude"), QStringLiteral("x"));
    ASSERT_TRUE(spinUntil([&] { return k.idle(); }));
}

TEST(Keychain, TestModeDoesNothing)
{
    FakeTool fake;
    Keychain::Options o = fake.options();
    o.testMode = true;
    Keychain k(o);
    bool done = false;
    k.load({{kKeychainAiService, "claude"}}, [&] { done = true; });
    EXPECT_TRUE(done);
    k.set(QStringLiteral("claude"), QStringLiteral("x"));
    EXPECT_FALSE(k.isCached(kKeychainAiService, QStringLiteral("claude")));
    EXPECT_EQ(k.get(QStringLiteral("claude")), std::nullopt);
    EXPECT_TRUE(k.idle());
    EXPECT_TRUE(fake.calls().isEmpty());

    // The test main turns it on for the process-wide keychain.
    EXPECT_TRUE(Keychain::instance().testMode());
    EXPECT_EQ(keychainGet(QStringLiteral("claude")), std::nullopt);
}

TEST(Keychain, SyncTokenAccountFollowsTheDataFolder)
{
    const QByteArray old = qgetenv("TAVELIN_DIR");
    qputenv("TAVELIN_DIR", "");
    EXPECT_EQ(syncTokenEntry().account, "sync");
    qputenv("TAVELIN_DIR", "/tmp/dev data");
    EXPECT_EQ(syncTokenEntry().account, "sync:/tmp/dev data");
    EXPECT_EQ(syncTokenEntry().service, "Kirro");
    qputenv("TAVELIN_DIR", old);
}

// A private session bus with an unlocked keyring, when the tools exist.
TEST(Keychain, RealSecretServiceRoundTrip)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("secret-tool"));
    const QString busd = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    const QString ring = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (tool.isEmpty() || busd.isEmpty() || ring.isEmpty()) {
        GTEST_SKIP() << "no Secret Service here: needs secret-tool, dbus-daemon and gnome-keyring-daemon";
    }
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(home.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // No service folders: nothing may be activated behind the keyring's back
    // (an activated keyring would stay locked).
    QFile conf(home.filePath(QStringLiteral("bus.conf")));
    conf.open(QIODevice::WriteOnly);
    conf.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    conf.close();
    QProcess bus;
    bus.start(busd, {QStringLiteral("--config-file=") + conf.fileName(), QStringLiteral("--nofork"),
                     QStringLiteral("--print-address=1")});
    if (!bus.waitForStarted(120000) || !spinUntil([&] { return bus.canReadLine() || bus.state() == QProcess::NotRunning; }) ||
        !bus.canReadLine()) {
        GTEST_SKIP() << "no Secret Service here: the session bus did not start";
    }
    const QByteArray address = bus.readLine().trimmed();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    QProcess keyring;
    keyring.setProcessEnvironment(env);
    keyring.start(ring, {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    keyring.write("kirro-test");
    keyring.closeWriteChannel();

    const QByteArray oldBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    auto cleanup = qScopeGuard([&] {
        qputenv("DBUS_SESSION_BUS_ADDRESS", oldBus);
        keyring.kill();
        keyring.waitForFinished(2000);
        bus.kill();
        bus.waitForFinished(2000);
    });

    Keychain::Options o;
    o.tool = tool;
    // The keyring answers before its login collection exists; a stored probe
    // shows it is ready.
    const bool ready = spinUntil(
        [&] {
            QProcess probe;
            probe.start(tool, {QStringLiteral("store"), QStringLiteral("--label=probe"), QStringLiteral("service"),
                               QStringLiteral("kirro-probe"), QStringLiteral("account"), QStringLiteral("probe")});
            probe.write("x");
            probe.closeWriteChannel();
            const bool ok = probe.waitForFinished(3000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
            return ok;
        },
        8000);
    if (!ready) GTEST_SKIP() << "no Secret Service here: the keyring did not answer";

    const QString secret = QStringLiteral("sk-ant-\u00e9-round trip");
    {
        Keychain k(o);
        k.set(QStringLiteral("claude"), secret);
        k.drain(10000);
    }
    {
        Keychain k(o);
        EXPECT_EQ(k.get(QStringLiteral("claude")), secret);
        k.set(QStringLiteral("claude"), QString());
        k.drain(10000);
    }
    Keychain k(o);
    KeychainRead r = k.read(QStringLiteral("claude"));
    EXPECT_TRUE(r.known);
    EXPECT_EQ(r.value, std::nullopt);
}
