// A to-do typed just before the process is told to end (logout, a service
// manager, Ctrl+C) is in the database once the process has ended.
#include "store/store.h"
#include "app_host.h"

#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

using namespace kirro;

TEST(QuitSignal, EndsWithStatusZeroAndSavesWhatWasTyped)
{
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        QTemporaryDir home;
        const QString data = home.filePath("d");
        const QString text = QString("typed before signal %1").arg(sig);
        const std::unique_ptr<QProcess> started = test::startAppHost(QStringLiteral(KIRRO_SIGNAL_HOST), home.path(), data, text);
        QProcess& host = *started;
        ASSERT_TRUE(host.waitForStarted(30000));
        QByteArray out;
        while (!out.contains("typed\n")) {
            ASSERT_TRUE(host.waitForReadyRead(60000)) << out.toStdString();
            out += host.readAllStandardOutput();
        }
        // Well inside the store's 600 ms save delay on an idle machine; later
        // only makes the test weaker, never wrong.
        ::kill(pid_t(host.processId()), sig);
        ASSERT_TRUE(host.waitForFinished(60000));
        EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(host.exitCode(), 0);

        Store reader(data);
        const QList<Item> items = reader.day(QDate(2025, 2, 10)).items;
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items[0].text, text);
    }
}
