// One process per journal: the lock and the local socket between a holder
// and later launches, in this process and across real processes.
#include "platform/journal_lock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>

using namespace kirro;

namespace {

// Generous: these only bound a wait for something that happens at once.
constexpr int kWaitMs = 60000;

bool waitForSignal(QSignalSpy& spy, int count)
{
    while (spy.count() < count)
        if (!spy.wait(kWaitMs)) return false;
    return true;
}

// Reads the child's standard output until it has said `word`.
bool readUntil(QProcess& child, QByteArray& out, const QByteArray& word)
{
    while (!out.contains(word)) {
        if (!child.waitForReadyRead(kWaitMs)) return false;
        out += child.readAllStandardOutput();
    }
    return true;
}

} // namespace

TEST(JournalLock, ASecondClaimOnTheSameJournalAsksTheHolderForward)
{
    QTemporaryDir home;
    const QString data = home.filePath("journal");
    JournalLock first(data);
    ASSERT_EQ(first.claim(), JournalLock::Claim::owner);
    EXPECT_TRUE(first.owns());
    QSignalSpy asked(&first, &JournalLock::forwardRequested);

    // The same folder written another way is the same journal.
    for (const QString& path : {data, data + "/", home.filePath("journal/../journal")}) {
        SCOPED_TRACE(path.toStdString());
        JournalLock second(path);
        EXPECT_EQ(second.claim(), JournalLock::Claim::forwarded);
        EXPECT_FALSE(second.owns());
    }
    ASSERT_TRUE(waitForSignal(asked, 3));
    EXPECT_TRUE(first.owns());

    // Another journal is not held.
    JournalLock other(home.filePath("elsewhere"));
    EXPECT_EQ(other.claim(), JournalLock::Claim::owner);
}

// The app's holder answers later launches only once its first frame is up: a
// launch before that waits for the answer instead of giving up.
TEST(JournalLock, AHolderThatListensLaterStillBringsInALaunchMadeBeforeThat)
{
    QTemporaryDir home;
    const QString data = home.filePath("journal");
    JournalLock holder(data);
    ASSERT_EQ(holder.claim(JournalLock::Listen::later), JournalLock::Claim::owner);
    QSignalSpy asked(&holder, &JournalLock::forwardRequested);

    JournalLock::Claim seen = JournalLock::Claim::owner;
    std::thread later([&] {
        JournalLock second(data);
        seen = second.claim();
    });
    EXPECT_TRUE(holder.listen());
    EXPECT_TRUE(holder.listen()); // once: a second call keeps the same socket
    const bool heard = waitForSignal(asked, 1);
    later.join();
    EXPECT_TRUE(heard);
    EXPECT_EQ(seen, JournalLock::Claim::forwarded);

    // Only the holder listens.
    JournalLock outsider(data);
    EXPECT_FALSE(outsider.listen());
}

// The app takes the lock before its application object exists; the claim
// made once it does keeps that lock rather than finding it busy.
TEST(JournalLock, ALockTakenEarlyIsKeptByTheClaimAndKeepsOthersOut)
{
    QTemporaryDir home;
    const QString data = home.filePath("journal");
    ASSERT_TRUE(JournalLock::takeEarly(data));
    EXPECT_FALSE(JournalLock::takeEarly(data)); // already taken
    {
        QLockFile older(JournalLock::lockPath(data));
        older.setStaleLockTime(0);
        EXPECT_FALSE(older.tryLock(0));
    }

    JournalLock holder(data);
    ASSERT_EQ(holder.claim(), JournalLock::Claim::owner);
    EXPECT_TRUE(holder.owns());
    QFile file(JournalLock::lockPath(data));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith(QByteArray::number(QCoreApplication::applicationPid()) + '\n'));

    // Held now: an early try elsewhere in time finds it busy, a launch is
    // sent to the holder.
    EXPECT_FALSE(JournalLock::takeEarly(data));
    QSignalSpy asked(&holder, &JournalLock::forwardRequested);
    JournalLock later(data);
    EXPECT_EQ(later.claim(), JournalLock::Claim::forwarded);
    EXPECT_TRUE(waitForSignal(asked, 1));
}

// The start takes the lock on a worker and opens the journal there next: a
// claim right after keeps that lock (it waits for the worker rather than
// racing it), and the open ran once, off this thread, on the folder locked.
TEST(JournalLock, ALockTakenAheadOnAWorkerIsKeptByTheClaim)
{
    QTemporaryDir home;
    const QString data = home.filePath("journal");
    int opens = 0;
    QString opened;
    std::thread::id openedOn;
    JournalLock::takeEarlyAhead([data] { return data; },
        [&](const QString& dir) {
            ++opens;
            opened = dir;
            openedOn = std::this_thread::get_id();
        });
    JournalLock holder(data);
    ASSERT_EQ(holder.claim(), JournalLock::Claim::owner);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(opened, data);
    EXPECT_NE(openedOn, std::this_thread::get_id());
    QLockFile other(JournalLock::lockPath(data));
    other.setStaleLockTime(0);
    EXPECT_FALSE(other.tryLock(0));
}

TEST(JournalLock, TheJournalIsFreeOnceItsHolderIsGone)
{
    QTemporaryDir home;
    const QString data = home.filePath("journal");
    {
        JournalLock first(data);
        ASSERT_EQ(first.claim(), JournalLock::Claim::owner);
    }
    JournalLock next(data);
    EXPECT_EQ(next.claim(), JournalLock::Claim::owner);
}

TEST(JournalLock, OnlyTheForwardRequestIsHeard)
{
    QTemporaryDir home;
    const QString data = home.filePath("journal");
    JournalLock holder(data);
    ASSERT_EQ(holder.claim(), JournalLock::Claim::owner);
    QSignalSpy asked(&holder, &JournalLock::forwardRequested);

    for (const QByteArray& junk : {QByteArray("quit\n"), QByteArray("forward\nforward\n"), QByteArray(4096, 'x')}) {
        QLocalSocket peer;
        peer.connectToServer(JournalLock::serverName(data));
        ASSERT_TRUE(peer.waitForConnected(kWaitMs));
        peer.write(junk);
        ASSERT_TRUE(peer.waitForBytesWritten(kWaitMs));
        peer.disconnectFromServer();
    }
    // A real request after the junk is the only one heard.
    JournalLock later(data);
    EXPECT_EQ(later.claim(), JournalLock::Claim::forwarded);
    ASSERT_TRUE(waitForSignal(asked, 1));
    QCoreApplication::processEvents();
    EXPECT_EQ(asked.count(), 1);
}

// Builds before this one held the journal with QLockFile: either kind of
// holder keeps the other out, and a holder that lets go frees the journal
// for the other kind.
TEST(JournalLock, AQLockFileHolderAndThisLockExcludeEachOther)
{
    QTemporaryDir home;
    const QString data = home.filePath("journal");
    {
        JournalLock holder(data);
        ASSERT_EQ(holder.claim(), JournalLock::Claim::owner);
        QLockFile older(JournalLock::lockPath(data));
        older.setStaleLockTime(0);
        EXPECT_FALSE(older.tryLock(0));
    }
    QLockFile older(JournalLock::lockPath(data));
    older.setStaleLockTime(0);
    ASSERT_TRUE(older.tryLock(0));
    {
        JournalLock later(data);
        EXPECT_EQ(later.claim(), JournalLock::Claim::held); // nobody listens for it
        EXPECT_FALSE(later.owns());
    }
    older.unlock();
    JournalLock next(data);
    EXPECT_EQ(next.claim(), JournalLock::Claim::owner);
}

// Run by the test below in a child process: holds the journal named by
// KIRRO_LOCK_CHILD, says "claimed", then "asked" at every request.
TEST(JournalLockChild, HoldsTheJournal)
{
    const QString data = qEnvironmentVariable("KIRRO_LOCK_CHILD");
    if (data.isEmpty()) GTEST_SKIP() << "runs only as the child of another test";
    JournalLock lock(data);
    ASSERT_EQ(lock.claim(), JournalLock::Claim::owner);
    QObject::connect(&lock, &JournalLock::forwardRequested, [] {
        std::puts("asked");
        std::fflush(stdout);
    });
    std::puts("claimed");
    std::fflush(stdout);
    QCoreApplication::exec(); // until the parent kills it
}

TEST(JournalLock, AcrossProcessesTheHolderIsAskedAndAKilledHolderFreesTheJournal)
{
    QTemporaryDir home;
    const QString data = home.filePath("journal");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KIRRO_LOCK_CHILD", data);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=JournalLockChild.HoldsTheJournal"});
    ASSERT_TRUE(child.waitForStarted(kWaitMs));
    QByteArray out;
    ASSERT_TRUE(readUntil(child, out, "claimed")) << out.toStdString();

    JournalLock second(data);
    EXPECT_EQ(second.claim(), JournalLock::Claim::forwarded);
    EXPECT_TRUE(readUntil(child, out, "asked")) << out.toStdString();

    // A holder that dies without letting go leaves its lock file and socket
    // behind; neither keeps the journal from the next launch.
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(kWaitMs));
    ASSERT_TRUE(QFile::exists(JournalLock::lockPath(data)));
    JournalLock next(data);
    EXPECT_EQ(next.claim(), JournalLock::Claim::owner);
    QSignalSpy asked(&next, &JournalLock::forwardRequested);
    JournalLock after(data);
    EXPECT_EQ(after.claim(), JournalLock::Claim::forwarded);
    EXPECT_TRUE(waitForSignal(asked, 1));
}
