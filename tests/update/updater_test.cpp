// The update client against a loopback feed and a bundle whose installer is
// a script (for the failure paths) or the real installer this project builds.
#include "../assistant/fake_http.h"
#include "base/clock.h"
#include "l10n/app_localizations.h"
#include "platform/host_channel.h"
#include "update/updater.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kirro;
using namespace kirro::test;

namespace {

// A file that is missing or can't be opened reads as empty, so a comparison with expected content
// fails instead of the helper.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& data, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
    f.close();
    if (executable) f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

// An installer that records each run's arguments (run.0, run.1, …) and answers
// from the lines of "answers": a status, a space, the error output.
const QByteArray kScript = R"(#!/bin/sh
dir=$(dirname "$0")
n=$(ls "$dir" | grep -c '^run\.')
printf '%s\n' "$@" > "$dir/run.$n"
line=$(sed -n "$((n+1))p" "$dir/answers")
status=${line%% *}
[ -n "$status" ] || status=0
[ "$status" = 0 ] || printf '%s\n' "${line#* }" >&2
exit "$status"
)";

// Each test works on its own temporary bundle and settings folder, with the installer script in
// place of a real one. The callbacks given to the updater only count or record into the fields
// below. Several updaters made one after another share the settings folder, which is how a test
// plays repeated starts of the app.
class UpdaterTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    // Begins at 9:00 local time on 2 March 2026 and moves only through advance(), so timers and
    // time limits can be stepped over without waiting.
    FakeClock clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0)).toMSecsSinceEpoch()};
    FakeHttp http;
    // Built from tmp, and helpers from app, so these fields must stay in this order.
    QString app = tmp.filePath("Apps/Kirro.app");
    QString helpers = app + "/Contents/Helpers";
    QString settingsDir = tmp.filePath("settings");
    QStringList started;
    // -1 means that the process was never asked to end, which keeps it apart from an exit with
    // status 0.
    int exited = -1;
    int flushed = 0;
    int whatsNew = 0;
    int updateDialogs = 0;

    void SetUp() override
    {
        QDir().mkpath(settingsDir);
        writeAll(helpers + "/vantrell", kScript, true);
    }

    // Kept apart from make() so that the options exist before an updater does; each function set
    // here writes to a field of the fixture, so the updater must not outlive it.
    Updater::Options options(const QString& version = "1.0.0")
    {
        Updater::Options o;
        o.app = app;
        o.feed = http.base() + "/feed.json";
        o.publicKey = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
        o.notesDir = tmp.filePath("notes");
        o.version = version;
        // Program and arguments go into one list: started[0] is the program and the arguments
        // follow from index 1.
        o.startDetached = [this](const QString& program, const QStringList& args) {
            started = QStringList{program} + args;
            return true;
        };
        o.exitProcess = [this](int s) { exited = s; };
        o.flush = [this] { ++flushed; };
        return o;
    }

    std::unique_ptr<Updater> make(const QString& version = "1.0.0")
    {
        auto u = std::make_unique<Updater>(options(version));
        // The first function opens the update dialog and the second What's New; here they only
        // count how often each was asked for.
        u->start(settingsDir, [this] { ++updateDialogs; }, [this] { ++whatsNew; });
        return u;
    }

    // Line n+1 answers run n. "1 vantrell: bad delta" makes the run exit with 1 and print
    // "vantrell: bad delta" as its error output. A run without a line of its own succeeds, because
    // an empty status becomes 0.
    void answers(const QByteArray& lines) { writeAll(helpers + "/answers", lines); }
    // The script writes one argument per line. Dropping empty parts removes the piece after the
    // last newline, but it would also hide an empty argument.
    QStringList run(int n) { return QString::fromUtf8(readAll(helpers + "/run." + QString::number(n))).split('\n', Qt::SkipEmptyParts); }

    // The smallest feed that can be offered. Entries in extra are added to it or replace those
    // already there. The address is only a placeholder for tests that check without installing;
    // local() swaps in the server's own.
    static OJson feed(const QString& version, OJson extra = OJson::object())
    {
        OJson j = {{"version", toStd(version)}, {"url", "http://127.0.0.1/archive"}, {"size", 4}, {"signature", "c2ln"}};
        for (auto& [k, v] : extra.items()) j[k] = v;
        return j;
    }
    // Serves the feed and every file the feed names by path.
    void serve(const OJson& f, QByteArray file = "data")
    {
        http.handler = [f, file](const FakeRequest& r) {
            if (r.path == "/feed.json") return FakeReply::json(f);
            return FakeReply(200, file, "application/octet-stream");
        };
    }
    // The feed names files on this server.
    OJson local(OJson f)
    {
        const std::string base = toStd(http.base());
        f["url"] = base + "/archive";
        if (f.contains("deltas"))
            for (auto& d : f["deltas"]) d["url"] = base + d["url"].get<std::string>();
        return f;
    }
    // A loud check must have sent a request and left the checking state before this returns. A
    // quiet one doesn't show in the state, so its wait is not allowed to fail the test. Requests
    // seen earlier also count here, so clear http.seen first where the number matters.
    void checked(Updater& u, bool quiet = false)
    {
        u.check(quiet);
        ASSERT_TRUE(waitUntil([&] { return http.seen.size() > 0 && u.state() != UpdateState::checking; }) || quiet);
    }
    // True at once when neither a check nor a download is under way, so it belongs after the call
    // that starts one.
    bool settle(Updater& u)
    {
        return waitUntil([&] { return u.state() != UpdateState::downloading && u.state() != UpdateState::checking; });
    }
};

} // namespace

TEST(CompareVersions, Table)
{
    // Rules the table pins down: a small leading v and anything after a plus are ignored, while a
    // capital V is compared as text. Numbers compare by value, so beta.2 is below beta.10. A
    // version with fewer fields is lower, a pre-release is below its release, and a numeric
    // pre-release is below a worded one.
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"1.2.10", "1.2.9", 1},
        {"v1.2.0", "1.2.0", 0},
        {"1.2.0+5", "1.2.0+7", 0},
        {"1.2", "1.2.0", -1},
        {"1.2.0-beta", "1.2.0", -1},
        {"1.2.0-beta.2", "1.2.0-beta.10", -1},
        {"1.2.0-2", "1.2.0-beta", -1},
        {"1.2.0-alpha", "1.2.0-beta", -1},
        {"V1.2.0", "9.0.0", 1},
        // Equal as numbers, different as text: the next field decides.
        {"1.01.5", "1.1.3", 1},
        {"01", "1", 0},
        {"1.0.0", "1.0.0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const int r = compareVersions(c.a, c.b);
        // Only the sign of the result counts, so it is cut down to -1, 0 or 1: a result of 7 gives
        // 1 - 0 = 1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
        // Swapping the two sides must turn the sign around, which sorting depends on.
        const int back = compareVersions(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign);
    }
}

TEST(ReleaseNotes, SectionsAndSelection)
{
    // A heading starts a section only when a single code follows the hash, with blanks after it
    // allowed. "# Two words" is therefore an ordinary line inside the German section.
    const auto s = noteSections("intro\n# en\n- one\n# de \t\n- eins\n# Two words\n# en\n- later\n");
    EXPECT_EQ(s.value("de"), "- eins\n# Two words");
    EXPECT_EQ(s.value("en"), "- later"); // a later section of the same code wins
    EXPECT_FALSE(s.contains("Two"));

    QTemporaryDir dir;
    for (const char* v : {"1.0", "1.1", "1.2", "1.3"})
        writeAll(dir.filePath(QString(v) + ".md"), QByteArray("# en\nNotes ") + v + "\n# de\nDeutsch " + v);
    // A file without language sections is used whole, with the white space around it cut.
    writeAll(dir.filePath("0.9.md"), "  whole file  \n");
    // 1.3 is above the given version and is left out, which leaves 1.2, 1.1, 1.0 and 0.9.
    const QList<ReleaseNote> notes = releaseNotes(dir.path(), "1.2");
    ASSERT_EQ(notes.size(), 4);
    // The text comes first in a ReleaseNote and the version second.
    EXPECT_EQ(notes[0], (ReleaseNote{"Notes 1.2", "1.2"}));
    EXPECT_EQ(notes[1].version, "1.1");
    EXPECT_EQ(notes[3], (ReleaseNote{"whole file", "0.9"}));

    QTemporaryDir many;
    // Twelve files, 1.0 to 1.11, of which the ten newest are kept: 1.11 down to 1.2. Sorting by
    // name would put 1.9 first, so this also shows that versions are compared as numbers.
    for (int i = 0; i < 12; ++i) writeAll(many.filePath(QString("1.%1.md").arg(i)), "x");
    const QList<ReleaseNote> ten = releaseNotes(many.path(), "2.0");
    ASSERT_EQ(ten.size(), 10);
    EXPECT_EQ(ten.first().version, "1.11");
    EXPECT_EQ(ten.last().version, "1.2");
    // A folder that doesn't exist gives an empty list and no error.
    EXPECT_TRUE(releaseNotes(dir.filePath("none"), "1.0").isEmpty());
}

TEST_F(UpdaterTest, FirstRunWritesTheStateFileAndAnUpgradeShowsWhatsNewOnce)
{
    {
        // With no state file yet, the running version is recorded as already seen. Each block ends
        // the life of its updater before the next one reads the same file.
        auto u = make("1.0.0");
        EXPECT_EQ(readAll(settingsDir + "/updates.json"), R"({"skipped":null,"later":null,"laterUntil":null,"seen":"1.0.0"})");
    }
    writeAll(tmp.filePath("notes/1.1.0.md"), "# en\n- better");
    {
        auto u = make("1.1.0");
        // The notes may be announced only after start() has returned, so the test waits for them.
        ASSERT_TRUE(waitUntil([&] { return whatsNew == 1; }));
        // Moving "seen" up to the running version is what keeps the next start quiet.
        EXPECT_EQ(*u->seen(), "1.1.0");
    }
    {
        auto u = make("1.1.0");
        QCoreApplication::processEvents();
        EXPECT_EQ(whatsNew, 1);
    }
    {
        auto u = make("1.0.5"); // a downgrade shows nothing
        QCoreApplication::processEvents();
        EXPECT_EQ(whatsNew, 1);
    }
}

TEST_F(UpdaterTest, TheStateFileIsWrittenWhereNoSettingsWereSavedYet)
{
    // A fresh install has no settings folder until a setting changes.
    QDir(settingsDir).removeRecursively();
    auto u = make("1.0.0");
    EXPECT_EQ(readAll(settingsDir + "/updates.json"), R"({"skipped":null,"later":null,"laterUntil":null,"seen":"1.0.0"})");
}

TEST_F(UpdaterTest, StateFileReadingStopsAtTheFirstWrongValue)
{
    // The values are read in the order skipped, later, laterUntil, seen. The number 7 is no valid
    // "later", so reading ends there: "skipped" is kept and the rest stays unset.
    writeAll(settingsDir + "/updates.json", R"({"skipped":"1.5","later":7,"laterUntil":null,"seen":"1.0.0"})");
    auto u = make("1.0.0");
    EXPECT_EQ(u->skipped().value_or(""), "1.5");
    EXPECT_FALSE(u->laterVersion());
    // "seen" was never read, so it is written anew.
    EXPECT_EQ(readAll(settingsDir + "/updates.json"), R"({"skipped":"1.5","later":null,"laterUntil":null,"seen":"1.0.0"})");
}

TEST_F(UpdaterTest, LaterHoldsForADaySkipHoldsForThatVersionOnly)
{
    auto u = make();
    // Nothing is downloaded in this test, so the placeholder address in the feed is enough.
    serve(feed("1.1.0"));
    checked(*u);
    ASSERT_EQ(u->state(), UpdateState::available);
    EXPECT_TRUE(u->pending());
    u->later();
    EXPECT_FALSE(u->pending());
    // The clock stands at 9:00 on 2 March, so the offer rests until the same local time on the
    // next day.
    EXPECT_EQ(readAll(settingsDir + "/updates.json"),
              R"({"skipped":null,"later":"1.1.0","laterUntil":"2026-03-03T09:00:00.000","seen":"1.0.0"})");
    // One millisecond short of the full day the offer still rests; at exactly 24 hours it is
    // pending again.
    clock.advance(24 * 3600 * 1000 - 1);
    EXPECT_FALSE(u->pending());
    clock.advance(1);
    EXPECT_TRUE(u->pending());

    // Skipping stores 1.1.0 itself, so the next feed with 1.2.0 isn't held back by it.
    u->skip();
    EXPECT_FALSE(u->pending());
    serve(feed("1.2.0")); // a newer one than the skipped is pending at once
    checked(*u);
    EXPECT_EQ(*u->version(), "1.2.0");
    EXPECT_TRUE(u->pending());
}

TEST_F(UpdaterTest, FeedAnswersThatFailAndThatOfferNothing)
{
    // Each reply must fail the check as a whole. The last one names a newer version, yet the wrong
    // type of "localized" is enough to reject it.
    struct Case {
        const char* name;
        FakeReply reply;
    } bad[] = {
        {"404", FakeReply(404, "{}")},
        {"invalid UTF-8", FakeReply(200, "{\"version\":\"\xff\"}")},
        {"an array", FakeReply(200, "[1]")},
        {"version a number", FakeReply(200, "{\"version\":2}")},
        {"localized not an object", FakeReply(200, "{\"version\":\"2.0\",\"localized\":[]}")},
    };
    auto u = make();
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        http.seen.clear();
        http.queue = {c.reply};
        // From the second case on, this is the failed state left by the case before, so a quiet
        // check must leave a failure standing as well as an untouched state.
        const UpdateState before = u->state();
        u->check(true); // quiet: nothing changes
        ASSERT_TRUE(waitUntil([&] { return !http.seen.isEmpty(); }));
        // A quiet failure gives no sign to wait for, so the reply gets 50 ms to be handled before
        // the state is compared.
        waitUntil([] { return false; }, 50);
        EXPECT_EQ(u->state(), before);
        http.seen.clear();
        // The quiet check used up the queued reply, so the loud one needs its own copy.
        http.queue = {c.reply};
        checked(*u);
        EXPECT_EQ(u->state(), UpdateState::failed);
        EXPECT_EQ(*u->error(), l10n().updaterCheckFailed());
    }
    EXPECT_EQ(http.seen.last().header("cache-control"), "no-cache");

    // The running version is nothing new: the check succeeds, but neither version nor manifest is
    // kept, notes or not.
    http.queue = {FakeReply::json(feed("1.0.0", {{"notes", "x"}}))};
    checked(*u);
    EXPECT_EQ(u->state(), UpdateState::upToDate);
    EXPECT_FALSE(u->version());
    EXPECT_FALSE(u->manifest());
    EXPECT_FALSE(u->pending());

    // Only German is localized, so the general notes are used, with the spaces around them cut.
    http.queue = {FakeReply::json(feed("1.1.0", {{"localized", {{"de", "Neu"}}}, {"notes", "  Fresh  "}}))};
    checked(*u);
    EXPECT_EQ(u->notes().value_or(""), "Fresh");
}

TEST_F(UpdaterTest, AStalledFeedEndsTheCheck)
{
    auto u = make();
    // The head promises 100 bytes, but the body stops after five, so the reply can never be
    // complete.
    http.queue = {FakeReply::rawThenStall("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"ver")};
    u->check();
    ASSERT_TRUE(waitUntil([&] { return !http.seen.isEmpty(); }));
    EXPECT_EQ(u->state(), UpdateState::checking);
    // The limits run on the fake clock, so the check has already failed when advance() returns.
    // Adding both limits covers the wait for the head and the wait for more data.
    clock.advance(Updater::kStallMs + Updater::kHeadMs);
    EXPECT_EQ(u->state(), UpdateState::failed);
}

TEST_F(UpdaterTest, ACopyThatCannotUpdateItselfNeverAsks)
{
    // Without the installer in the bundle the updater is disabled, so this has to happen before
    // make().
    QFile::remove(helpers + "/vantrell");
    auto u = make();
    EXPECT_FALSE(u->enabled());
    u->check();
    EXPECT_EQ(u->state(), UpdateState::idle);
    // Goes well past the first background check and the daily one after it, so either would have
    // shown up as a request.
    clock.advance(Updater::kFirstCheckMs + Updater::kTickMs * 30);
    QCoreApplication::processEvents();
    EXPECT_TRUE(http.seen.isEmpty());
}

TEST_F(UpdaterTest, BackgroundChecksAfterTwentySecondsThenDaily)
{
    auto u = make();
    serve(feed("1.0.0"));
    // One millisecond before the first check is due, nothing may have been asked.
    clock.advance(Updater::kFirstCheckMs - 1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(http.seen.isEmpty());
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return u->lastCheck().has_value(); }));
    EXPECT_EQ(http.seen.size(), 1);
    // Hourly ticks; each advance ends on a tick, so a check it starts is
    // not timed out by the same advance.
    clock.advance(Updater::kTickMs - Updater::kFirstCheckMs);
    // At the 24th tick the last check is 24 hours less kFirstCheckMs old, which is not enough. The
    // 25th tick is the first one past a full day.
    for (int h = 2; h <= 24; ++h) clock.advance(Updater::kTickMs);
    QCoreApplication::processEvents();
    EXPECT_EQ(http.seen.size(), 1); // the last read is not yet more than 24 h old
    clock.advance(Updater::kTickMs);
    ASSERT_TRUE(waitUntil([&] { return http.seen.size() == 2; }));
}

TEST_F(UpdaterTest, CandidatesAreMatchingDeltasInOrderThenTheArchive)
{
    auto u = make();
    // Only deltas whose "from" is the running 1.0.0 qualify, so /d0 is passed over. The size 4.9
    // must reach the installer as 4.
    OJson f = local(feed("1.1.0", {{"deltas",
                                    {{{"from", "1.0.0"}, {"url", "/d1"}, {"size", 4}, {"signature", "s1"}},
                                     {{"from", "0.9.0"}, {"url", "/d0"}, {"size", 4}, {"signature", "s0"}},
                                     {{"from", "1.0.0"}, {"url", "/d2"}, {"size", 4.9}, {"signature", "s2"}}}}}));
    serve(f);
    // All three runs refuse, so the updater has to work through every candidate. A single success
    // would end the list early.
    answers("1 vantrell: bad delta\n1 vantrell: cannot write next to the app: denied\n1 vantrell: bad archive\n");
    checked(*u);
    // Drops the feed request, so the paths below are downloads only.
    http.seen.clear();
    u->install();
    ASSERT_TRUE(settle(*u));
    QStringList paths;
    for (const FakeRequest& r : http.seen) paths << QString::fromUtf8(r.path);
    EXPECT_EQ(paths, (QStringList{"/d1", "/d2", "/archive"}));

    // Runs count from 0, so this is the second candidate, /d2. The first four arguments name the
    // app and the downloaded file, and the other eleven describe the delta.
    const QStringList argv = run(1);
    ASSERT_EQ(argv.size(), 15);
    EXPECT_EQ(argv[0], "-app");
    EXPECT_EQ(argv[1], app);
    EXPECT_EQ(argv[2], "-file");
    EXPECT_TRUE(argv[3].endsWith("/update"));
    EXPECT_TRUE(QFileInfo(argv[3]).absolutePath().section('/', -1).startsWith("kirro-update-"));
    EXPECT_EQ(argv.mid(4), (QStringList{"-delta", "-size", "4", "-signature", "s2", "-key",
                                        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", "-from", "1.0.0", "-version", "1.1.0"}));
    EXPECT_EQ(run(2)[4], "-archive");
    // The last refusal decides the message; the temporary folder is gone.
    EXPECT_EQ(u->state(), UpdateState::failed);
    // The second run could not write, but the last one reported a bad archive, so the general
    // message is shown.
    EXPECT_EQ(*u->error(), l10n().updaterInstallFailed());
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(argv[3]).absolutePath()));
}

TEST_F(UpdaterTest, CannotWriteIsToldWhenTheLastRefusalSaysSo)
{
    auto u = make();
    serve(local(feed("1.1.0")));
    answers("1 vantrell: cannot write next to the app: Permission denied\n");
    checked(*u);
    u->install();
    ASSERT_TRUE(settle(*u));
    EXPECT_EQ(*u->error(), l10n().updaterCantWrite());

    // A delta refused that way, then the archive installed: ready.
    QDir(helpers).removeRecursively();
    writeAll(helpers + "/vantrell", kScript, true);
    OJson f = local(feed("1.1.0", {{"deltas", {{{"from", "1.0.0"}, {"url", "/d"}, {"size", 4}, {"signature", "s"}}}}}));
    serve(f);
    answers("1 vantrell: cannot write next to the app: x\n0\n");
    checked(*u);
    u->install();
    ASSERT_TRUE(settle(*u));
    EXPECT_EQ(u->state(), UpdateState::ready);
}

TEST_F(UpdaterTest, DownloadsMustBeHttpsAndNoLargerThanAnnounced)
{
    auto u = make();
    // The feed is on loopback http, so loopback http downloads are allowed;
    // any other plain http address is not.
    OJson f = feed("1.1.0");
    // A plain http address away from loopback is refused before any request is sent, so the server
    // sees nothing and the installer never starts.
    f["url"] = "http://example.invalid/archive";
    serve(f);
    checked(*u);
    http.seen.clear();
    u->install();
    ASSERT_TRUE(settle(*u));
    EXPECT_EQ(u->state(), UpdateState::failed);
    EXPECT_TRUE(http.seen.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(helpers + "/run.0"));

    f = local(feed("1.1.0"));
    // 3 bytes are announced but 64 KiB are sent. The download must fail on its length and never
    // reach the installer.
    f["size"] = 3;
    serve(f, QByteArray(64 * 1024, 'x'));
    checked(*u);
    u->install();
    ASSERT_TRUE(settle(*u));
    EXPECT_EQ(u->state(), UpdateState::failed);
    EXPECT_FALSE(QFileInfo::exists(helpers + "/run.0"));
}

TEST_F(UpdaterTest, AQuietCheckNeverUndoesAnInstall)
{
    auto u = make();
    serve(local(feed("1.1.0")));
    // The installer waits for a file before it answers.
    writeAll(helpers + "/vantrell", "#!/bin/sh\nwhile [ ! -e \"$(dirname \"$0\")/go\" ]; do sleep 0.05; done\nexit 0\n", true);
    checked(*u);
    const QDateTime first = *u->lastCheck();
    // Gives the quiet check another time than the first one. A changed lastCheck() is the only
    // sign below that it has ended.
    clock.advance(1000);
    // A background check already under way when the install starts ends
    // while it runs: its offer must not come back over the download.
    u->check(true);
    u->install();
    ASSERT_TRUE(waitUntil([&] { return u->lastCheck() != first; }));
    EXPECT_EQ(u->state(), UpdateState::downloading);
    writeAll(helpers + "/go", "");
    ASSERT_TRUE(settle(*u));
    ASSERT_EQ(u->state(), UpdateState::ready);
    // Once an update is ready, neither a quiet nor a loud check may take that state away.
    u->check(true);
    u->check(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(u->state(), UpdateState::ready);
}

TEST_F(UpdaterTest, CancelReturnsToTheOfferAndALateFailureStaysWithItsInstall)
{
    auto u = make();
    OJson f = local(feed("1.1.0"));
    serve(f);
    checked(*u);
    // Swapped in after the check, so the offer is already known. The archive request now hangs and
    // keeps the first install waiting.
    http.handler = [](const FakeRequest& r) {
        if (r.path == "/feed.json") return FakeReply(404, "{}");
        return FakeReply::stalled();
    };
    u->install();
    ASSERT_EQ(u->state(), UpdateState::downloading);
    // The first request was the feed and the second is the archive, so a live connection exists
    // when the install is cancelled.
    ASSERT_TRUE(waitUntil([&] { return http.seen.size() == 2; }));
    u->cancel();
    EXPECT_EQ(u->state(), UpdateState::available);
    EXPECT_FALSE(u->error());

    // The next install succeeds although the first one's connection dies late.
    serve(f);
    answers("0\n");
    u->install();
    ASSERT_TRUE(settle(*u));
    EXPECT_EQ(u->state(), UpdateState::ready);
    // Only run.0 may exist: the cancelled install never got as far as the installer.
    EXPECT_FALSE(QFileInfo::exists(helpers + "/run.1"));
}

TEST_F(UpdaterTest, NoSecondInstallerRunAndNoCancelWhileItRuns)
{
    auto u = make();
    serve(local(feed("1.1.0")));
    // The installer waits for a file before it answers.
    writeAll(helpers + "/vantrell", "#!/bin/sh\nwhile [ ! -e \"$(dirname \"$0\")/go\" ]; do sleep 0.05; done\necho x > \"$(dirname \"$0\")/run.$$\"\nexit 0\n", true);
    checked(*u);
    u->install();
    // Before this point cancel() would still end the download and return to the offer. From here
    // on both cancel() and install() must do nothing.
    ASSERT_TRUE(waitUntil([&] { return u->installing(); }));
    u->cancel();
    u->install();
    EXPECT_TRUE(u->installing());
    EXPECT_EQ(u->state(), UpdateState::downloading);
    writeAll(helpers + "/go", "");
    ASSERT_TRUE(settle(*u));
    EXPECT_EQ(u->state(), UpdateState::ready);
    EXPECT_EQ(QDir(helpers).entryList({"run.*"}).size(), 1);
}

TEST_F(UpdaterTest, RelaunchFlushesWaitsForTheProcessAndReopensTheBundle)
{
    auto u = make();
    bool hooked = false;
    // The hook runs before anything else. When it returns false, nothing is flushed, started or
    // ended, and the flush count of 1 further down includes this call.
    u->relaunch([&] {
        hooked = true;
        return false; // a failing hook stops the relaunch
    });
    EXPECT_TRUE(hooked);
    EXPECT_EQ(exited, -1);
    EXPECT_TRUE(started.isEmpty());

    u->relaunch();
    EXPECT_EQ(flushed, 1);
    EXPECT_EQ(exited, 0);
    // The bundle path follows the script text, so the shell hands it over as $0 and it needs no
    // quoting inside the script.
    ASSERT_EQ(started.size(), 4);
    EXPECT_EQ(started[0], "/bin/sh");
    EXPECT_EQ(started[1], "-c");
    EXPECT_EQ(started[2], Updater::relaunchScript(QCoreApplication::applicationPid()));
    // kill -0 sends no signal and only tells whether the process still exists, so the bundle is
    // opened again after the old process has gone.
    EXPECT_TRUE(started[2].startsWith(QString("while kill -0 %1 2>/dev/null; do sleep 0.2; done; ").arg(QCoreApplication::applicationPid())));
    EXPECT_EQ(started[3], app);
}

TEST_F(UpdaterTest, HostMenuCommandsOpenTheDialogs)
{
    // Not used by name below, but it has to stay alive while the messages are handled.
    auto u = make();
    bool answered = false;
    QObject ctx;
    // The unknown command "other" must not open a dialog. Every reply overwrites the flag, so it
    // reflects the latest one, which must be a success with a null value.
    for (const char* m : {"check", "whatsNew", "other"})
        HostChannels::instance().send(HostChannels::Side::host, kUpdatesChannel, m, {}, &ctx,
                                      [&](ChannelReply r) { answered = r.ok() && r.value.isNull(); });
    ASSERT_TRUE(waitUntil([&] { return updateDialogs == 1 && whatsNew == 1 && answered; }));
}
