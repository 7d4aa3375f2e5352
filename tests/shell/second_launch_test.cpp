// Launching Kirro while it already runs on the same journal: the running
// window comes forward and the second process ends without opening the
// journal, so nothing either process writes is lost.
#include "store/store.h"
#include "app_host.h"

#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

using namespace kirro;

namespace {

constexpr int kWaitMs = 60000;

std::unique_ptr<QProcess> launch(const QString& home, const QString& data, const QString& text)
{
    return test::startAppHost(QStringLiteral(KIRRO_SIGNAL_HOST), home, data, text);
}

bool readUntil(QProcess& host, QByteArray& out, const QByteArray& word)
{
    while (!out.contains(word)) {
        if (!host.waitForReadyRead(kWaitMs)) return false;
        out += host.readAllStandardOutput();
    }
    return true;
}

} // namespace

TEST(SecondLaunch, BringsTheRunningWindowForwardAndEndsWithoutTouchingTheJournal)
{
    QTemporaryDir home;
    const QString data = home.filePath("d");
    auto first = launch(home.path(), data, "typed in the first");
    ASSERT_TRUE(first->waitForStarted(kWaitMs));
    QByteArray out;
    ASSERT_TRUE(readUntil(*first, out, "typed\n")) << out.toStdString();

    auto second = launch(home.path(), data, "typed in the second");
    ASSERT_TRUE(second->waitForStarted(kWaitMs));
    ASSERT_TRUE(second->waitForFinished(kWaitMs));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_FALSE(second->readAllStandardOutput().contains("typed")) << "the second process opened the journal";
    EXPECT_TRUE(readUntil(*first, out, "instance: another launch asked for the window")) << out.toStdString();

    ::kill(pid_t(first->processId()), SIGTERM);
    ASSERT_TRUE(first->waitForFinished(kWaitMs));
    EXPECT_EQ(first->exitCode(), 0);
    Store reader(data);
    const QList<Item> items = reader.day(QDate(2025, 2, 10)).items;
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].text, "typed in the first");
}

// The host begins the journal's lock and open on workers before it makes the
// application object, and Qt takes the first thread that touches it for the
// application's. A worker that touches Qt first (as the open's file objects
// do) and lives on while the application object is made must not take the
// host's thread from it: once it did, the window never painted.
TEST(HostStart, AWorkerThatTouchesQtFirstLeavesTheApplicationItsThread)
{
    QTemporaryDir home;
    const QString data = home.filePath("d");
    QProcessEnvironment workerFirst;
    workerFirst.insert("KIRRO_HOST_WORKER_FIRST", "1");
    auto host = test::startAppHost(QStringLiteral(KIRRO_SIGNAL_HOST), home.path(), data, "typed after a worker",
                                   workerFirst, QProcess::MergedChannels);
    ASSERT_TRUE(host->waitForStarted(kWaitMs));
    QByteArray out;
    EXPECT_TRUE(readUntil(*host, out, "typed\n")) << out.toStdString();
    // Qt says so when another thread took the application's.
    EXPECT_FALSE(out.contains("not created in the main() thread")) << out.toStdString();
    ::kill(pid_t(host->processId()), SIGTERM);
    ASSERT_TRUE(host->waitForFinished(kWaitMs));
    EXPECT_EQ(host->exitCode(), 0);
}

// The host adds the kit's font folder to fontconfig beside the application
// object's making, before Qt lists the installed fonts: every weight then
// resolves to its own face of the kit's family, and Qt reads none of the
// files itself (fontconfig answers from its cache of the folder).
TEST(HostStart, TheKitsFontFolderJoinsTheInstalledFontsBeforeQtListsThem)
{
    QTemporaryDir home;
    QProcessEnvironment fonts;
    fonts.insert("KIRRO_HOST_FONTS", "1");
    auto host = test::startAppHost(QStringLiteral(KIRRO_SIGNAL_HOST), home.path(), home.filePath("d"), "typed", fonts);
    ASSERT_TRUE(host->waitForStarted(kWaitMs));
    QByteArray out;
    ASSERT_TRUE(readUntil(*host, out, "fonts read by Qt:")) << out.toStdString();
    ASSERT_TRUE(readUntil(*host, out, "\n")) << out.toStdString();
    const struct {
        int weight;
        const char* style;
    } faces[] = {{400, "Regular"}, {500, "Medium"}, {600, "SemiBold"}, {700, "Bold"}, {800, "ExtraBold"}};
    for (const auto& face : faces) {
        const QByteArray line = "font " + QByteArray::number(face.weight) + ": Bricolage Grotesque " + face.style + "\n";
        EXPECT_TRUE(out.contains(line)) << line.toStdString() << out.toStdString();
    }
    EXPECT_TRUE(out.contains("fonts read by Qt: 0\n")) << out.toStdString();
    ::kill(pid_t(host->processId()), SIGTERM);
    ASSERT_TRUE(host->waitForFinished(kWaitMs));
    EXPECT_EQ(host->exitCode(), 0);
}
