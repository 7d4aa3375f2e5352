// End to end: the release script signs an archive and a delta made from two
// bundles, a loopback server serves them with the feed entry, and the update
// client installs them into a bundle through the installer this project
// builds, then produces the relaunch line.
#include "../assistant/fake_http.h"
#include "base/json.h"
#include "update/updater.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include "../support/source_dir.h"

using namespace kirro;
using namespace kirro::test;

namespace {

// A file that can't be opened gives an empty array, the same as an empty file; serve() relies on
// this to answer 404 for a path that isn't in the output folder.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the parent folders first, since QFile::open makes none. The ASSERT needs a void
// function, and when it fails it leaves only this helper: the caller carries on.
void writeAll(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Every file of a folder, by relative path, with its content.
QMap<QString, QByteArray> tree(const QString& root)
{
    QMap<QString, QByteArray> out;
    // Without QDir::Hidden the iterator would skip dot files, and a leftover one would go
    // unnoticed. Empty folders and permissions are not part of the comparison.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        out.insert(QDir(root).relativeFilePath(p), readAll(p));
    }
    return out;
}

// The paths below are built from tmp by member initializers, so tmp has to stay declared before
// them.
class ReleaseTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    FakeHttp http;
    QString installed = tmp.filePath("Apps/Kirro.app");
    QString fresh = tmp.filePath("release/Kirro.app");
    QString out = tmp.filePath("served");
    QString publicKey;
    QStringList started;
    // Starts at -1 so that an exit with status 0 can be told from no exit at all.
    int exited = -1;
    int flushed = 0;

    void bundle(const QString& app, const QByteArray& program, const QByteArray& notes = {})
    {
        writeAll(app + "/Contents/MacOS/kirro", program);
        // A newly written file has no execute bit, so the owner's is added to the permissions it
        // already has.
        QFile::setPermissions(app + "/Contents/MacOS/kirro", QFile::permissions(app + "/Contents/MacOS/kirro")
                                                               | QFileDevice::ExeOwner);
        // Between the two bundles this file stays equal, the program changes and the notes are
        // added, so the delta has to cope with all three cases.
        writeAll(app + "/Contents/Resources/assets/fonts/font.txt", "the same in both");
        if (!notes.isEmpty()) writeAll(app + "/Contents/Resources/assets/release-notes/mac/1.0.1.md", notes);
        QDir().mkpath(app + "/Contents/Helpers");
        ASSERT_TRUE(QFile::copy(QStringLiteral(KIRRO_VANTRELL), app + "/Contents/Helpers/vantrell"));
    }

    // Returns what the script prints, without the trailing newline. It returns a value, so it can
    // only use EXPECT: after a failed run the test goes on with whatever was printed.
    QByteArray script(const QStringList& args)
    {
        QProcess p;
        p.start(QStringLiteral(KIRRO_PYTHON), QStringList{sourcePath("/scripts/make_release.py")} + args);
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return p.readAllStandardOutput().trimmed();
    }

    // The order matters: both bundles must exist before "make" compares them, and "keygen" must
    // have written the key that "make" signs with. The public key is what "keygen" prints.
    void SetUp() override
    {
        bundle(installed, "#!/bin/sh\necho 1.0.0\n");
        bundle(fresh, "#!/bin/sh\necho 1.0.1\n", "# en\n- Faster weeks\n\n# de\n- Schnellere Wochen\n");
        publicKey = QString::fromUtf8(script({"keygen", tmp.filePath("key")}));
        script({"make", "--key", tmp.filePath("key"), "--new", fresh, "--version", "1.0.1", "--old", installed,
                "--from", "1.0.0", "--base-url", http.base(), "--out", out});
    }

    // The edit changes only the feed held in memory, after signing; the files on disk stay as the
    // script wrote them. The handler owns copies of the feed and the folder path, so it doesn't
    // depend on this call's locals.
    void serve(const std::function<void(OJson&)>& edit = {})
    {
        OJson feed = parseJson(readAll(out + "/feed.json"));
        if (edit) edit(feed);
        const QString dir = out;
        http.handler = [feed, dir](const FakeRequest& r) {
            if (r.path == "/feed.json") return FakeReply::json(feed);
            const QByteArray body = readAll(dir + QString::fromUtf8(r.path));
            return body.isEmpty() ? FakeReply(404, "no") : FakeReply(200, body, "application/octet-stream");
        };
    }

    // Copies publicKey into the options, so a test that wants another key must set it before
    // calling this.
    std::unique_ptr<Updater> make()
    {
        Updater::Options o;
        o.app = installed;
        o.feed = http.base() + "/feed.json";
        o.publicKey = publicKey;
        o.notesDir = installed + "/Contents/Resources/assets/release-notes/mac";
        o.version = "1.0.0";
        // Starting and exiting are only recorded, so the test process survives relaunch(). The
        // program goes first in the list, its arguments after it.
        o.startDetached = [this](const QString& program, const QStringList& args) {
            started = QStringList{program} + args;
            return true;
        };
        o.exitProcess = [this](int s) { exited = s; };
        o.flush = [this] { ++flushed; };
        auto u = std::make_unique<Updater>(o);
        QDir().mkpath(tmp.filePath("settings"));
        u->start(tmp.filePath("settings"), {}, {});
        return u;
    }

    // True means only that checking and downloading are over, be it by success or failure, so
    // callers check the state next.
    bool settle(Updater& u)
    {
        return waitUntil([&] { return u.state() != UpdateState::downloading && u.state() != UpdateState::checking; });
    }

    QStringList paths() const
    {
        QStringList out;
        for (const FakeRequest& r : http.seen) out << QString::fromUtf8(r.path);
        return out;
    }
};

} // namespace

TEST_F(ReleaseTest, TheSignedDeltaInstallsAndTheRelaunchLineReopensTheBundle)
{
    serve();
    auto u = make();
    // Taken before the install, so the result is compared with the bundle as the release script
    // saw it.
    const auto before = tree(fresh);
    u->check();
    ASSERT_TRUE(settle(*u));
    ASSERT_EQ(u->state(), UpdateState::available);
    EXPECT_EQ(u->version(), QString("1.0.1"));
    // The feed entry carries the new bundle's notes.
    EXPECT_EQ(u->notes(), QString("- Faster weeks"));

    u->install();
    ASSERT_TRUE(settle(*u));
    ASSERT_EQ(u->state(), UpdateState::ready) << u->error().value_or(QString()).toStdString();
    // The delta alone was enough: the full archive was never requested.
    EXPECT_EQ(paths(), (QStringList{"/feed.json", "/Kirro-1.0.0-1.0.1.delta"}));
    // The installed folder now holds the new bundle, nothing left beside it.
    EXPECT_EQ(tree(installed), before);
    EXPECT_EQ(QDir(tmp.filePath("Apps")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"Kirro.app"});

    u->relaunch([] { return true; });
    EXPECT_EQ(flushed, 1);
    EXPECT_EQ(exited, 0);
    ASSERT_EQ(started.size(), 4);
    EXPECT_EQ(started[0], "/bin/sh");
    EXPECT_EQ(started[1], "-c");
    EXPECT_EQ(started[2], Updater::relaunchScript(QCoreApplication::applicationPid()));
    // kill -0 sends no signal and only tests whether the process exists, so the script polls every
    // 0.2 s and goes on once this process is gone.
    EXPECT_TRUE(started[2].startsWith(QString("while kill -0 %1 2>/dev/null; do sleep 0.2; done; ")
                                          .arg(QCoreApplication::applicationPid())));
    // With sh -c, the argument after the script becomes $0, which hands over the path without
    // pasting it into the script text.
    EXPECT_EQ(started[3], installed);
}

TEST_F(ReleaseTest, ADeltaTheInstallerRefusesFallsBackToTheSignedArchive)
{
    // The delta's signature is the archive's: the installer refuses it.
    serve([](OJson& feed) { feed["deltas"][0]["signature"] = feed["signature"]; });
    auto u = make();
    const auto before = tree(fresh);
    u->check();
    ASSERT_TRUE(settle(*u));
    u->install();
    ASSERT_TRUE(settle(*u));
    ASSERT_EQ(u->state(), UpdateState::ready) << u->error().value_or(QString()).toStdString();
    // The order shows the fallback: the delta is tried first, and the archive is fetched only
    // after it.
    EXPECT_EQ(paths(), (QStringList{"/feed.json", "/Kirro-1.0.0-1.0.1.delta", "/Kirro-1.0.1.tar.gz"}));
    EXPECT_EQ(tree(installed), before);
}

TEST_F(ReleaseTest, AnArchiveSignedWithAnotherKeyLeavesTheBundleAsItWas)
{
    // With no deltas in the feed, the archive is the only thing left to install.
    serve([](OJson& feed) { feed.erase("deltas"); });
    publicKey = "7ELOZZYwMlIQN3DGG1tarxB3AJXrF9xIERJBjy0VQ9Y=";
    auto u = make();
    // Unlike the other tests, this snapshot is of the installed bundle, as nothing in it may
    // change.
    const auto before = tree(installed);
    u->check();
    ASSERT_TRUE(settle(*u));
    u->install();
    ASSERT_TRUE(settle(*u));
    EXPECT_EQ(u->state(), UpdateState::failed);
    EXPECT_EQ(tree(installed), before);
}
