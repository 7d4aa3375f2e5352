// Two journals syncing through one shared folder, each machine with its own
// folder host and iCloud bridge on a channel of its own.

#include "../support/loopback.h"
#include "icloud_folder.h"
#include "platform/host_channel.h"
#include "store/store.h"
#include "sync/icloud.h"
#include "sync/sync_journal.h"

#include "base/clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kirro;
using kirro::test::waitUntil;

namespace {

// The journal as the bridge sees it, over a Store.
struct StoreJournal : SyncJournal {
    // Held by reference, so the store has to outlive this adapter.
    Store& store;
    explicit StoreJournal(Store& s) : store(s) {}
    void save() override { store.save(); }
    QList<OJson> dirty(int limit) override { return store.db().dirty(limit); }
    void pushed(const QList<OJson>& rows) override { store.db().pushed(rows); }
    QList<qsizetype> pull(const QList<OJson>& rows) override
    {
        // Turns the database's out parameter into the return value that the interface asks for.
        QList<qsizetype> skipped;
        store.db().pull(rows, &skipped);
        return skipped;
    }
    std::optional<QString> meta(const QString& key) override { return store.db().meta(key); }
    void setMeta(const QString& key, const QString& value) override { store.db().setMeta(key, value); }
    void markAllDirty() override { store.db().markAllDirty(); }
    // Replaces whatever hook the store had; there is room for one.
    void setOnSaved(std::function<void()> hook) override { store.onSaved = std::move(hook); }
};

// The one day these tests use. wireItem() and row() write the same date as text, and texts() would
// not find their rows if the two differed.
const QDate kDay(2024, 12, 16);

// One simulated computer: a store, the bridge over it and the folder host that answers the bridge.
// Bridge and host meet through the channel name, so machines that live at the same time need
// different names. The store comes before the journal and the journal before the bridge, since
// each refers to the one before it and members are destroyed in reverse.
struct Machine {
    Store store{QString()};
    StoreJournal journal{store};
    std::unique_ptr<ICloudFolder> host;
    ICloud icloud;
    QString folder, writer, channel, state;

    // The bridge is built from the parameter channel. The member of that name is declared later
    // and does not exist yet at that point.
    Machine(const QString& folder, const QString& writer, const QString& channel, const QString& state = {})
        : icloud(&journal, nullptr, channel), folder(folder), writer(writer), channel(channel), state(state)
    {
        openHost();
    }
    // The host program starting (again) with this machine's state.
    void openHost()
    {
        // Dropping the old host first means that two hosts never exist for the same writer on this
        // machine.
        host.reset();
        host = std::make_unique<ICloudFolder>(folder, writer);
        // The state directory has to be known before attach(), after which calls can arrive.
        if (!state.isEmpty()) host->setStateDir(state);
        host->attach(channel);
    }
    bool pass()
    {
        // True means that the pass ended, not that it worked; tests look at icloud.state() for
        // that.
        bool done = false;
        icloud.now([&] { done = true; });
        return waitUntil([&] { return done; });
    }
    bool start()
    {
        icloud.start();
        // Any state other than syncing ends the wait, so a failure or a lack of account returns
        // true as well.
        return waitUntil([&] { return icloud.state() != ICloudState::syncing; });
    }
    // A pass, then any pass the folder watch queued meanwhile.
    bool settle() { return pass() && waitUntil([&] { return icloud.state() != ICloudState::syncing; }); }
    void add(const QString& text)
    {
        // The item goes straight into the day object, so changed() has to be told which week was
        // touched.
        store.day(kDay).items.append(Item(text));
        store.changed(WeekId::of(kDay));
    }
    QStringList texts() { return textsOf(store.db()); }
    static QStringList textsOf(Db& db)
    {
        // Reads database rows rather than the day in memory, and sorts them so that comparisons do
        // not depend on item order: "three" comes before "two".
        QStringList out;
        for (const Row& r : db.rows(QStringLiteral("items"), kDay.toString(Qt::ISODate), kDay.toString(Qt::ISODate)))
            out << r.value(QStringLiteral("text")).toString();
        out.sort();
        return out;
    }
};

// Two machines on one temporary folder. They are built but not started, so a test can set up the
// host or add items first. The folder is declared before them and so is removed after they are
// gone.
struct FolderTest : ::testing::Test {
    QTemporaryDir dir;
    QString folder = dir.path();
    std::unique_ptr<Machine> a = std::make_unique<Machine>(folder, "aaaaaaaaaaaaaaaa", "test/icloud-a");
    std::unique_ptr<Machine> b = std::make_unique<Machine>(folder, "bbbbbbbbbbbbbbbb", "test/icloud-b");

    QString journalDir() const { return QDir(folder).filePath("journal"); }
    QStringList journalFiles() const { return QDir(journalDir()).entryList(QDir::Files, QDir::Name); }
};

TEST_F(FolderTest, AddEditAndDeletePropagate)
{
    // Each change needs two passes in this order: the machine that made it pushes, then the other
    // one pulls. The edit goes from b to a and the other changes from a to b, so both directions
    // are covered.
    ASSERT_TRUE(a->start());
    ASSERT_TRUE(b->start());
    ASSERT_EQ(a->icloud.state(), ICloudState::idle);

    a->add("milk");
    a->add("bread");
    ASSERT_TRUE(a->pass());
    ASSERT_TRUE(b->pass());
    EXPECT_EQ(b->texts(), (QStringList{"bread", "milk"}));

    Day& day = b->store.day(kDay);
    for (Item& it : day.items)
        if (it.text == u"milk") it.text = QStringLiteral("oat milk");
    b->store.changed(WeekId::of(kDay));
    ASSERT_TRUE(b->pass());
    ASSERT_TRUE(a->pass());
    EXPECT_EQ(a->texts(), (QStringList{"bread", "oat milk"}));

    Day& aDay = a->store.day(kDay);
    aDay.items.removeIf([](const Item& it) { return it.text == u"bread"; });
    a->store.changed(WeekId::of(kDay));
    ASSERT_TRUE(a->pass());
    ASSERT_TRUE(b->pass());
    EXPECT_EQ(b->texts(), QStringList{"oat milk"});
    EXPECT_EQ(a->icloud.state(), ICloudState::idle);
    EXPECT_EQ(b->icloud.state(), ICloudState::idle);

    // Both machines see the same account; files carry only their writers' ids.
    EXPECT_EQ(a->store.db().meta("icloudUser"), b->store.db().meta("icloudUser"));
    for (const QString& f : journalFiles())
        EXPECT_TRUE(f == u"zone" || f.startsWith(u"aaaaaaaaaaaaaaaa-") || f.startsWith(u"bbbbbbbbbbbbbbbb-")) << f.toStdString();
}

TEST_F(FolderTest, AnotherMachinesFilesTriggerAPass)
{
    ASSERT_TRUE(a->start());
    ASSERT_TRUE(b->start());
    // A set lastSync shows that b finished a pass before a wrote anything, so what b shows later
    // cannot come from its start.
    const int passesBefore = b->icloud.lastSync() ? 1 : 0;
    ASSERT_EQ(passesBefore, 1);

    a->add("from a");
    ASSERT_TRUE(a->pass());
    // b never asked: its host saw a's new file and told it.
    EXPECT_TRUE(waitUntil([&] { return b->texts() == QStringList{"from a"}; }));

    // A machine's own files do not wake it.
    int aPasses = 0;
    // Counts how often a is seen syncing when its bridge reports a change. The pass asked for
    // below accounts for one.
    QObject::connect(&a->icloud, &ICloud::changed, [&] {
        if (a->icloud.state() == ICloudState::syncing) ++aPasses;
    });
    a->add("again");
    ASSERT_TRUE(a->pass());
    EXPECT_TRUE(waitUntil([&] { return b->texts().size() == 2; }));
    // The condition never holds, so this lets events run for 300 ms, time in which a pass wrongly
    // queued by a's own file would be counted.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(aPasses, 1);
}

TEST_F(FolderTest, MissingFolderIsNoAccountAndAVanishedJournalIsBuiltAgain)
{
    a->add("kept");
    ASSERT_TRUE(a->start());
    ASSERT_TRUE(b->start());
    ASSERT_EQ(b->texts(), QStringList{"kept"});

    // Only the journal goes here, while the shared folder stays. That is a state to recover from,
    // unlike the removal of the whole folder further down.
    ASSERT_TRUE(QDir(journalDir()).removeRecursively());
    b->add("while gone");
    // The removal also wakes the folder watch: wait out the pass it queues.
    ASSERT_TRUE(b->settle());
    EXPECT_EQ(b->icloud.state(), ICloudState::idle);
    // a's token names a journal that no longer exists: it pushes everything
    // again and reads the new journal from the start.
    ASSERT_TRUE(a->settle());
    EXPECT_EQ(a->icloud.state(), ICloudState::idle);
    EXPECT_EQ(a->texts(), (QStringList{"kept", "while gone"}));
    Machine c(folder, "cccccccccccccccc", "test/icloud-c");
    ASSERT_TRUE(c.start());
    EXPECT_EQ(c.texts(), (QStringList{"kept", "while gone"}));

    // With the folder itself gone there is nothing to sync with, which counts as a state of its
    // own and leaves no error message.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(a->settle());
    EXPECT_EQ(a->icloud.state(), ICloudState::noAccount);
    EXPECT_FALSE(a->icloud.error().has_value());
    // Asks the host directly, past the bridge, to see the error name it sends for each method.
    EXPECT_EQ(a->host->handle("push", QVariantMap{{"rows", QVariantList{}}}).error, u"noAccount");
    EXPECT_EQ(a->host->handle("pull", QVariantMap{{"token", QVariant()}}).error, u"noAccount");
}

TEST_F(FolderTest, CompactedHistoryExpiresOlderTokens)
{
    // With a limit of 3 the third push sets off the merge, so "one" and "two" stay as files until
    // "three" is sent.
    a->host->setCompactAfter(3);
    ASSERT_TRUE(a->start());
    ASSERT_TRUE(b->start());
    a->add("one");
    ASSERT_TRUE(a->pass());
    ASSERT_TRUE(b->pass());
    // This token has read push 1 and nothing more. Once pushes 1 to 3 exist only inside the
    // snapshot, the host cannot carry on from it.
    const QString bToken = b->store.db().meta("icloudToken").value_or("");
    for (const char* t : {"two", "three"}) {
        a->add(t);
        ASSERT_TRUE(a->pass());
    }
    // Three pushes were merged into a's snapshot and removed.
    EXPECT_EQ(journalFiles(), (QStringList{"aaaaaaaaaaaaaaaa.snapshot.json", "zone"}));
    const ChannelReply expired = a->host->handle("pull", QVariantMap{{"token", bToken}});
    EXPECT_EQ(expired.error, u"tokenExpired");

    // b starts over from an empty token and ends up with everything.
    ASSERT_TRUE(b->pass());
    EXPECT_EQ(b->icloud.state(), ICloudState::idle);
    EXPECT_EQ(b->texts(), (QStringList{"one", "three", "two"}));

    // A token that had read all that was compacted stays good.
    a->add("four");
    ASSERT_TRUE(a->pass());
    ASSERT_TRUE(b->pass());
    // b's token after starting over covers the snapshot, so "four" arrives as an ordinary push.
    EXPECT_EQ(b->texts().size(), 4);
    EXPECT_EQ(b->icloud.state(), ICloudState::idle);
}

// Calls the host through handle() with no bridge, store or channel, so the raw replies and error
// names can be checked. The host takes its path from dir, which is therefore declared first.
struct FolderHostTest : ::testing::Test {
    QTemporaryDir dir;
    ICloudFolder host{dir.path(), "aaaaaaaaaaaaaaaa"};
    QString journal() const { return QDir(dir.path()).filePath("journal"); }

    static QVariantMap row(int n)
    {
        // The number is padded to three digits at the end of the stamp: row 7 has the id r7 and
        // the stamp 1734000000007-0000-node. Stamps thus rise with n up to 999.
        return {{"table", "items"}, {"id", QStringLiteral("r%1").arg(n)}, {"date", "2024-12-16"},
            {"hlc", QStringLiteral("1734000000%1-0000-node").arg(n, 3, 10, QChar('0'))}, {"deleted", 0}};
    }
    void write(const QString& name, const QList<int>& ids)
    {
        // Writes past the host, as if the file had come from another machine. The journal folder
        // must exist, so prepare has to run first. An empty list gives a complete push without
        // rows.
        OJson rows = OJson::array();
        for (int n : ids) rows.push_back(fromVariant(row(n)));
        QFile f(QDir(journal()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(dumpJson(OJson{{"rows", rows}}));
    }
    QVariantMap pull(const QVariant& token)
    {
        // An error reply fails the test, yet the value is still returned so that the caller can go
        // on.
        const ChannelReply r = host.handle("pull", QVariantMap{{"token", token}});
        EXPECT_TRUE(r.ok()) << r.error.toStdString();
        return r.value.toMap();
    }
};

TEST_F(FolderHostTest, StatusNamesOneUserAndJournalNeedsPrepare)
{
    const QVariantMap s = host.handle("status", {}).value.toMap();
    EXPECT_EQ(s.value("status").toString(), u"available");
    EXPECT_EQ(s.value("user").toString().size(), 32);
    EXPECT_EQ(host.handle("status", {}).value.toMap().value("user"), s.value("user"));

    // The folder exists but holds no journal until prepare makes one. That is a different error
    // from the missing folder below, which is noAccount.
    EXPECT_EQ(host.handle("push", QVariantMap{{"rows", QVariantList{row(1)}}}).error, u"zoneNotFound");
    EXPECT_EQ(host.handle("pull", QVariantMap{{"token", QVariant()}}).error, u"zoneNotFound");
    ASSERT_TRUE(host.handle("prepare", {}).ok());
    EXPECT_TRUE(host.handle("push", QVariantMap{{"rows", QVariantList{row(1)}}}).ok());
    // The rows must be a list; text in their place is refused.
    EXPECT_EQ(host.handle("push", QVariantMap{{"rows", "no"}}).error, u"badRequest");

    ICloudFolder gone(QDir(dir.path()).filePath("missing"));
    EXPECT_EQ(gone.handle("status", {}).value.toMap().value("status").toString(), u"noAccount");
    EXPECT_EQ(gone.handle("prepare", {}).error, u"noAccount");
}

TEST_F(FolderHostTest, PagesFollowEachWritersOrderAndWaitForMissingPushes)
{
    ASSERT_TRUE(host.handle("prepare", {}).ok());
    // Push 2 of writer b has arrived before push 1; stray names are ignored.
    write("bbbbbbbbbbbbbbbb-2.json", {20});
    write("cccccccccccccccc-1.json", {30});
    write("cccccccccccccccc-1.json.tmp", {31});
    write("cccccccccccccccc-1 (conflict).json", {32});
    write("CCCCCCCCCCCCCCCC-2.json", {33});
    // A push without rows is complete and counts as read, while the next one breaks off inside its
    // JSON and does not.
    write("dddddddddddddddd-1.json", {});
    QFile half(QDir(journal()).filePath("dddddddddddddddd-2.json"));
    ASSERT_TRUE(half.open(QIODevice::WriteOnly));
    half.write("{\"rows\": [");
    half.close();

    // The one row is that of writer c. Writer b's push 2 waits for push 1, and writer d has
    // nothing to give.
    QVariantMap page = pull(QVariant());
    EXPECT_EQ(page.value("rows").toList().size(), 1);
    EXPECT_FALSE(page.value("more").toBool());
    const QString token = page.value("token").toString();
    // The token keeps the number reached for each writer. Writer b is absent because none of its
    // pushes could be read yet.
    EXPECT_EQ(parseJson(token.toUtf8())["seen"], (OJson{{"cccccccccccccccc", 1}, {"dddddddddddddddd", 1}}));

    write("bbbbbbbbbbbbbbbb-1.json", {10});
    page = pull(token);
    QStringList ids;
    // Rows come back as JSON text, so each has to be parsed to get at its id.
    for (const QVariant& r : page.value("rows").toList()) ids << QString::fromStdString(parseJson(r.toString().toUtf8())["id"]);
    // Push 1 arrived last but is delivered first: the number decides, not the time of arrival.
    EXPECT_EQ(ids, (QStringList{"r10", "r20"}));

    // 700 rows in three pushes: a page stops at the first push past 500 rows.
    QList<int> many;
    for (int i = 0; i < 350; ++i) many << 100 + i;
    // Each push holds 250 rows with ids of its own, p * 250 + i. Pushes stay whole, so the first
    // page takes two of them, 500 rows, and reports more; the second page takes the last 250.
    for (int p = 0; p < 3; ++p) ASSERT_TRUE(host.handle("push", QVariantMap{{"rows", [&] {
        QVariantList l;
        for (int i = 0; i < 250; ++i) l << row(p * 250 + i);
        return l;
    }()}}).ok());
    page = pull(page.value("token"));
    EXPECT_EQ(page.value("rows").toList().size(), 500);
    EXPECT_TRUE(page.value("more").toBool());
    page = pull(page.value("token"));
    EXPECT_EQ(page.value("rows").toList().size(), 250);
    EXPECT_FALSE(page.value("more").toBool());
}

TEST_F(FolderHostTest, UnreadableTokensAreExpired)
{
    ASSERT_TRUE(host.handle("prepare", {}).ok());
    // In turn: no JSON, no fields, a zone that is a number, and a seen number that is text. All
    // four get the error that makes a reader start over.
    for (const char* t : {"garbage", "{}", "{\"zone\":1,\"seen\":{}}", "{\"zone\":\"z\",\"seen\":{\"a\":\"x\"}}"})
        EXPECT_EQ(host.handle("pull", QVariantMap{{"token", t}}).error, u"tokenExpired") << t;
    // A well-formed token of another journal store.
    EXPECT_EQ(host.handle("pull", QVariantMap{{"token", "{\"zone\":\"0123\",\"seen\":{}}"}}).error, u"zoneNotFound");
}

// ---- hostile and broken files ---------------------------------------------

QByteArray bytesOf(const OJson& j)
{
    return dumpJson(j);
}

OJson wireItem(const QString& id, const QString& text, const QString& stamp = {})
{
    // Without a stamp the row is dated now, so it is neither stale nor ahead of the clock. A test
    // that needs another time passes its own stamp.
    return OJson{{"table", "items"}, {"id", toStd(id)}, {"date", "2024-12-16"}, {"sort", "V"}, {"depth", 0},
        {"text", toStd(text)}, {"done", 0}, {"note", 0},
        {"hlc", toStd(stamp.isEmpty() ? Hlc::format(nowMs(), 0, "bbbbbbbbbb") : stamp)}, {"deleted", 0}};
}

QByteArray pushOf(const OJson& rows, const char* device = "phone")
{
    // The device name matters because notices repeat it, as in "from phone".
    return bytesOf(OJson{{"device", device}, {"rows", rows}});
}

bool put(const QString& path, const QByteArray& bytes)
{
    // Opening for writing empties an existing file, so a test can fill the same name in steps. A
    // short write counts as failure.
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

bool link(const QString& target, const QString& at)
{
    // The target need not exist. Tests use that to plant links to files that would appear outside
    // if something were written through them.
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()) == 0;
}

// Every file below dir (links not followed) with its bytes or link target.
QMap<QString, QByteArray> treeOf(const QString& dir)
{
    QMap<QString, QByteArray> out;
    // Hidden and System entries are listed too, so that a dot file, a pipe or a broken link cannot
    // turn up unnoticed.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QByteArray content = "dir";
        // Links are tested first, because isFile() looks at the target and the target's bytes
        // would be recorded instead.
        if (info.isSymLink()) {
            content = "-> " + info.symLinkTarget().toUtf8();
        } else if (info.isFile()) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly)) content = f.readAll();
        }
        out.insert(QDir(dir).relativeFilePath(path), content);
    }
    return out;
}

// Puts the shared folder next to a second one, "outside", which the host has no business with.
// Tests plant links from one to the other and then compare outside with the copy taken in SetUp: a
// changed, added or removed file there fails the test.
struct HostileTest : ::testing::Test {
    QTemporaryDir dir;
    QString folder = QDir(dir.path()).filePath("shared");
    QString outside = QDir(dir.path()).filePath("outside");
    std::unique_ptr<Machine> a;
    QMap<QString, QByteArray> outsideBefore;

    void SetUp() override
    {
        // The table tests call SetUp again for each case after removing the whole directory. The
        // paths were fixed when the fixture was built, so the same folders come back empty.
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QDir().mkpath(outside));
        ASSERT_TRUE(put(QDir(outside).filePath("victim.txt"), "keep"));
        // A complete, valid push. If a link to it were followed, "stolen" would show up among a's
        // items.
        ASSERT_TRUE(put(QDir(outside).filePath("push.json"), pushOf(OJson::array({wireItem("S", "stolen")}))));
        outsideBefore = treeOf(outside);
        // The old machine lets go of the channel before the new one takes it.
        a.reset();
        a = std::make_unique<Machine>(folder, "aaaaaaaaaaaaaaaa", "test/hostile-a");
    }
    QString journal(const QString& name = {}) const
    {
        return name.isEmpty() ? QDir(folder).filePath("journal") : QDir(QDir(folder).filePath("journal")).filePath(name);
    }
    void expectOutsideUntouched() { EXPECT_EQ(treeOf(outside), outsideBefore); }
};

struct Crafted {
    const char* name;
    // Makes the crafted files of writer b in the journal folder.
    std::function<void(HostileTest&)> make;
    // What machine a holds afterwards, in sorted order.
    QStringList texts;
    // What the notice says, or empty when nothing is skipped.
    QStringList notice;
};

TEST_F(HostileTest, CraftedFilesAreLeftOutAndNamedWhileTheRestArrives)
{
    const QString b1 = "bbbbbbbbbbbbbbbb-1.json";
    // A well-formed stamp centuries ahead of the clock, so it can be refused for its time alone.
    const QString far = Hlc::format(9999999999999, 9999, "bbbbbbbbbb");
    const QList<Crafted> cases = {
        {"a link to a push elsewhere", [&](HostileTest& t) { ASSERT_TRUE(link(QDir(t.outside).filePath("push.json"), t.journal(b1))); },
            {"after", "other"}, {"bbbbbbbbbbbbbbbb-1.json", "link, a pipe or a device"}},
        {"a FIFO", [&](HostileTest& t) { ASSERT_EQ(::mkfifo(QFile::encodeName(t.journal(b1)).constData(), 0644), 0); },
            {"after", "other"}, {"bbbbbbbbbbbbbbbb-1.json", "link, a pipe or a device"}},
        {"a link to an endless device", [&](HostileTest& t) { ASSERT_TRUE(link("/dev/zero", t.journal(b1))); },
            {"after", "other"}, {"bbbbbbbbbbbbbbbb-1.json"}},
        {"too large", [&](HostileTest& t) {
             // One byte over the limit, so the size is what decides.
             ASSERT_TRUE(put(t.journal(b1), QByteArray(ICloudFolder::kMaxPushBytes + 1, ' ')));
         }, {"after", "other"}, {"bbbbbbbbbbbbbbbb-1.json", "too large"}},
        {"not a push", [&](HostileTest& t) { ASSERT_TRUE(put(t.journal(b1), R"({"device":"phone","rows":"none"})")); },
            {"after", "other"}, {"bbbbbbbbbbbbbbbb-1.json from phone", "not a journal file"}},
        {"rows that are no rows", [&](HostileTest& t) {
             // Four rows go into one file: a bare number, a numeric stamp, a null sort and a good
             // row. Three are counted in the notice and the good one arrives, so bad rows do not
             // cost the whole file.
             OJson badStamp = wireItem("N", "stamp as a number");
             badStamp["hlc"] = 1734000000000;
             OJson nullSort = wireItem("Q", "sort is null");
             nullSort["sort"] = nullptr;
             ASSERT_TRUE(put(t.journal(b1), pushOf(OJson::array({1, badStamp, nullSort, wireItem("G", "good")}))));
         }, {"after", "good", "other"}, {"3 unreadable rows in bbbbbbbbbbbbbbbb-1.json from phone"}},
        {"a stamp far in the future", [&](HostileTest& t) {
             ASSERT_TRUE(put(t.journal(b1), pushOf(OJson::array({wireItem("F", "future", far)}))));
         }, {"after", "other"}, {"1 unreadable row in bbbbbbbbbbbbbbbb-1.json from phone"}},
        {"a snapshot whose covers is text", [&](HostileTest& t) {
             // What a snapshot covers must be readable before its rows count, so "snap" is left
             // out although its row is well formed.
             ASSERT_TRUE(put(t.journal("bbbbbbbbbbbbbbbb.snapshot.json"),
                 bytesOf(OJson{{"covers", "all"}, {"rows", OJson::array({wireItem("P", "snap")})}})));
         }, {"after", "other"}, {"bbbbbbbbbbbbbbbb.snapshot.json", "not a journal file"}},
    };
    for (const Crafted& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ASSERT_TRUE(a->start());
        ASSERT_EQ(a->icloud.state(), ICloudState::idle);
        c.make(*this);
        // The good push must follow without a gap or it would be waited for: number 2 where the
        // case took number 1, and number 1 in the snapshot case. isSymLink() is asked as well
        // because exists() follows a link and is false when the target is missing.
        const QString b2 = QStringLiteral("bbbbbbbbbbbbbbbb-%1.json").arg(QFileInfo::exists(journal(b1)) || QFileInfo(journal(b1)).isSymLink() ? 2 : 1);
        ASSERT_TRUE(put(journal(b2), pushOf(OJson::array({wireItem("A", "after")}))));
        ASSERT_TRUE(put(journal("cccccccccccccccc-1.json"), pushOf(OJson::array({wireItem("O", "other")}), "tablet")));
        ASSERT_TRUE(a->settle());
        EXPECT_EQ(a->icloud.state(), ICloudState::idle);
        EXPECT_EQ(a->texts(), c.texts);
        const QString notice = a->icloud.skipped().value_or(QString());
        for (const QString& part : c.notice) EXPECT_TRUE(notice.contains(part)) << notice.toStdString();
        // The clock is where the wall clock is, whatever was pulled.
        a->add("mine");
        // Saving stamps the new row. Had the far stamp been taken over, the clock would now stand
        // at 9999999999999 and later edits would carry that time.
        a->store.save();
        EXPECT_LE(a->store.db().clock().lastMs(), nowMs() + 1000);
        expectOutsideUntouched();
        // The machine goes before its folder does; the next SetUp builds both again.
        a.reset();
        dir.remove();
        ASSERT_TRUE(dir.isValid());
    }
}

TEST_F(HostileTest, AnEmptyOrHalfWrittenPushIsWaitedFor)
{
    ASSERT_TRUE(a->start());
    // Nothing tells an empty file from one that is still arriving, so it is not named in a notice,
    // and push 2 is held back although it is complete.
    ASSERT_TRUE(put(journal("bbbbbbbbbbbbbbbb-1.json"), ""));
    ASSERT_TRUE(put(journal("bbbbbbbbbbbbbbbb-2.json"), pushOf(OJson::array({wireItem("T", "two")}))));
    ASSERT_TRUE(a->settle());
    EXPECT_EQ(a->texts(), QStringList());
    EXPECT_FALSE(a->icloud.skipped());
    // Twenty bytes end in the middle of the JSON, which is treated like the empty file.
    ASSERT_TRUE(put(journal("bbbbbbbbbbbbbbbb-1.json"), pushOf(OJson::array({wireItem("O", "one")})).left(20)));
    ASSERT_TRUE(a->settle());
    EXPECT_EQ(a->texts(), QStringList());
    // The same name now holds the whole push, and both come through without any other change to
    // the folder.
    ASSERT_TRUE(put(journal("bbbbbbbbbbbbbbbb-1.json"), pushOf(OJson::array({wireItem("O", "one")}))));
    ASSERT_TRUE(a->settle());
    EXPECT_EQ(a->texts(), (QStringList{"one", "two"}));
}

TEST_F(HostileTest, NothingIsWrittenThroughALink)
{
    // The state tells the two kinds of case apart: failed where the host needs that very name,
    // idle where it can move on to another number.
    struct Case {
        const char* name;
        std::function<void()> make;
        ICloudState state;
    };
    const QList<Case> cases = {
        {"account", [&] { ASSERT_TRUE(link(QDir(outside).filePath("account"), QDir(folder).filePath("account"))); },
            ICloudState::failed},
        {"journal", [&] { ASSERT_TRUE(link(outside, journal())); }, ICloudState::failed},
        {"zone", [&] {
             ASSERT_TRUE(QDir().mkpath(journal()));
             ASSERT_TRUE(link(QDir(outside).filePath("zone"), journal("zone")));
         }, ICloudState::failed},
        // The next push's name is taken: the push goes under the next one.
        {"next push", [&] {
             ASSERT_TRUE(QDir().mkpath(journal()));
             ASSERT_TRUE(put(journal("zone"), "0123456789abcdef0123456789abcdef"));
             // The first link points to nothing and the second to an existing file. Both names
             // count as taken, and a second machine still has to get "kept" from beyond them.
             ASSERT_TRUE(link(QDir(outside).filePath("next.json"), journal("aaaaaaaaaaaaaaaa-1.json")));
             ASSERT_TRUE(link(QDir(outside).filePath("victim.txt"), journal("aaaaaaaaaaaaaaaa-2.json")));
         }, ICloudState::idle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The links have to be in place before start(), since the first pass creates these files.
        c.make();
        a->add("kept");
        ASSERT_TRUE(a->start());
        EXPECT_EQ(a->icloud.state(), c.state);
        if (c.state == ICloudState::failed) {
            // Writes the added item to the database, which is where dirty() looks.
            a->store.save();
            EXPECT_TRUE(a->icloud.error().value_or("").contains("links are not followed")) << a->icloud.error().value_or("").toStdString();
            // Nothing counts as sent.
            EXPECT_FALSE(a->store.db().dirty(10).isEmpty());
        } else {
            Machine b(folder, "bbbbbbbbbbbbbbbb", "test/hostile-b");
            ASSERT_TRUE(b.start());
            EXPECT_EQ(b.texts(), QStringList{"kept"});
        }
        expectOutsideUntouched();
        a.reset();
        dir.remove();
        ASSERT_TRUE(dir.isValid());
    }
}

TEST_F(HostileTest, ASnapshotThatIsALinkIsNeverWrittenThrough)
{
    // With a limit of 2 a merge falls due while the snapshot's name is taken by a link.
    a->host->setCompactAfter(2);
    ASSERT_TRUE(a->start());
    ASSERT_TRUE(link(QDir(outside).filePath("victim.txt"), journal("aaaaaaaaaaaaaaaa.snapshot.json")));
    for (const char* t : {"one", "two", "three"}) {
        a->add(t);
        ASSERT_TRUE(a->settle());
        EXPECT_EQ(a->icloud.state(), ICloudState::idle);
    }
    expectOutsideUntouched();
    // A newcomer reads just what is in the folder, so finding the three items shows that none was
    // lost with the snapshot.
    Machine b(folder, "bbbbbbbbbbbbbbbb", "test/hostile-b");
    ASSERT_TRUE(b.start());
    EXPECT_EQ(b.texts(), (QStringList{"one", "three", "two"}));
}

// Writes beyond this many bytes fail (EFBIG) while it lives, as on a full disk.
struct FileSizeLimit {
    // Kept so that the destructor can put the former limit back.
    rlimit old{};
    // The limit holds for the whole process, the host's worker included, so it should live no
    // longer than the pass under test. The signal is ignored because it would otherwise end the
    // process before the write could return its error.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old);
        // Lowers the soft limit alone; an unprivileged process could not raise the hard one again.
        rlimit low = old;
        low.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &low);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &old); }
};

TEST_F(HostileTest, AFailedWriteSendsNothingAndLeavesNoFile)
{
    ASSERT_TRUE(a->start());
    // Hidden files are listed too, since a leftover temporary file may have a dot name.
    const QStringList before = QDir(journal()).entryList(QDir::Files | QDir::Hidden);
    // The text alone is 300 bytes, so the push cannot fit into the 64 allowed.
    a->add(QString(300, QChar('x')));
    {
        // The braces end the limit before the checks and the retry. settle() still returns true
        // here, as the pass ends even though it fails.
        FileSizeLimit full(64);
        ASSERT_TRUE(a->settle());
    }
    EXPECT_EQ(a->icloud.state(), ICloudState::failed);
    EXPECT_TRUE(a->icloud.error().value_or("").contains("aaaaaaaaaaaaaaaa-1.json")) << a->icloud.error().value_or("").toStdString();
    // No push file, empty or partial, and no temporary one left behind; the
    // row waits to be sent.
    EXPECT_EQ(QDir(journal()).entryList(QDir::Files | QDir::Hidden), before);
    EXPECT_EQ(a->store.db().dirty(10).size(), 1);

    // Space is back: the row goes out and another machine gets it.
    ASSERT_TRUE(a->settle());
    EXPECT_EQ(a->icloud.state(), ICloudState::idle);
    EXPECT_TRUE(a->store.db().dirty(10).isEmpty());
    Machine b(folder, "bbbbbbbbbbbbbbbb", "test/hostile-b");
    ASSERT_TRUE(b.start());
    EXPECT_EQ(b.texts(), QStringList{QString(300, QChar('x'))});
}

// ---- gaps in a writer's numbers -------------------------------------------

QString itemText(Machine& m, const QString& uid)
{
    // Looks the item up by uid, so it is found whatever its text has become. An item that has not
    // arrived gives an empty string.
    for (const Item& it : m.store.day(kDay).items)
        if (it.uid == uid) return it.text;
    return {};
}

// A push file with rows in it.
bool isPush(const QString& path)
{
    // A missing, cut-off or rowless file gives false. Planted files with an empty list therefore
    // do not count, which tells a writer's own push from a stray file under the same number.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    try {
        const OJson j = parseJson(f.readAll());
        return j.is_object() && j.contains("rows") && j["rows"].is_array() && !j["rows"].empty();
    } catch (const JsonError&) {
        return false;
    }
}

// Two machines as in FolderTest, but each host has a state directory, so what it keeps there
// survives openHost(). The clock comes first, so it is in force before the machines are built, and
// the directories come before the machines that use them.
struct GapTest : ::testing::Test {
    // Waits for files are measured on the driven clock.
    FakeClock clock;
    QTemporaryDir dir;
    QTemporaryDir stateA;
    QTemporaryDir stateB;
    QString folder = dir.path();
    std::unique_ptr<Machine> a = std::make_unique<Machine>(folder, "aaaaaaaaaaaaaaaa", "test/gap-a", stateA.path());
    std::unique_ptr<Machine> b = std::make_unique<Machine>(folder, "bbbbbbbbbbbbbbbb", "test/gap-b", stateB.path());

    QString journal(const QString& name) const { return QDir(QDir(folder).filePath("journal")).filePath(name); }
    // The minute a reader waits runs out; no pass is asked for here.
    void waitOut() { clock.advance(ICloudFolder::kWaitMs + 1000); }
};

TEST_F(GapTest, AStrayFileFarAheadMovesNoWriterEvenAfterARestart)
{
    ASSERT_TRUE(a->start());
    ASSERT_TRUE(b->start());
    a->add("one");
    ASSERT_TRUE(a->pass());
    // Carries a's own name and a number far beyond its last push, 1. Taking the highest file as
    // the last one sent would make a go on at 501.
    ASSERT_TRUE(put(journal("aaaaaaaaaaaaaaaa-500.json"), R"({"device":"planted","rows":[]})"));
    // The restart drops what the host held in memory, so the next number has to come from its
    // stored state and the folder.
    a->openHost();
    for (const char* t : {"two", "three"}) {
        a->add(t);
        ASSERT_TRUE(a->pass());
        EXPECT_EQ(a->icloud.state(), ICloudState::idle);
    }
    EXPECT_TRUE(isPush(journal("aaaaaaaaaaaaaaaa-2.json")));
    EXPECT_TRUE(isPush(journal("aaaaaaaaaaaaaaaa-3.json")));
    EXPECT_FALSE(QFileInfo::exists(journal("aaaaaaaaaaaaaaaa-501.json")));
    // b gets them without any wait.
    ASSERT_TRUE(b->settle());
    EXPECT_EQ(b->texts(), (QStringList{"one", "three", "two"}));
}

TEST_F(GapTest, AReaderGoesPastAGapAfterAMinuteByItselfAndStillReadsWhatComesLater)
{
    ASSERT_TRUE(a->start());
    ASSERT_TRUE(b->start());
    a->add("one");
    ASSERT_TRUE(a->pass());
    // Unlike a rowless stray, this one has an item, so it can be seen when b reads past the gap.
    ASSERT_TRUE(put(journal("aaaaaaaaaaaaaaaa-500.json"), pushOf(OJson::array({wireItem("P", "planted")}), "planted")));
    ASSERT_TRUE(b->settle());
    // Numbers 2 to 499 may still be on their way.
    EXPECT_EQ(b->texts(), QStringList{"one"});
    EXPECT_FALSE(b->icloud.skipped());

    // Once the minute is over b's host asks for the pass that goes past.
    waitOut();
    ASSERT_TRUE(waitUntil([&] { return b->texts().contains("planted") && b->icloud.state() == ICloudState::idle; }));
    const QString notice = b->icloud.skipped().value_or(QString());
    // The notice names the first number that is absent. That file does not exist, so the device
    // name can only come from the planted one.
    EXPECT_TRUE(notice.contains("aaaaaaaaaaaaaaaa-2.json from planted")) << notice.toStdString();
    EXPECT_TRUE(notice.contains("did not arrive within a minute")) << notice.toStdString();

    // What a writes under the numbers b went past still reaches b.
    a->add("two");
    ASSERT_TRUE(a->pass());
    // The planted file does not move a's own count: its second push is number 2.
    EXPECT_TRUE(isPush(journal("aaaaaaaaaaaaaaaa-2.json")));
    ASSERT_TRUE(b->settle());
    EXPECT_EQ(b->texts(), (QStringList{"one", "planted", "two"}));
}

TEST_F(GapTest, AnEmptyFileAtAWritersNextNumberTakesItsNextPush)
{
    ASSERT_TRUE(a->start());
    ASSERT_TRUE(b->start());
    b->add("first");
    ASSERT_TRUE(b->pass());
    ASSERT_TRUE(a->settle());
    ASSERT_EQ(a->texts(), QStringList{"first"});

    // As a sync tool leaves a file that has not arrived yet.
    ASSERT_TRUE(put(journal("bbbbbbbbbbbbbbbb-2.json"), ""));
    ASSERT_TRUE(a->settle());
    // b fills the empty file instead of skipping to number 3. Otherwise a would be left waiting
    // for a number 2 that stays empty.
    b->add("second");
    ASSERT_TRUE(b->pass());
    EXPECT_TRUE(isPush(journal("bbbbbbbbbbbbbbbb-2.json")));
    EXPECT_FALSE(QFileInfo::exists(journal("bbbbbbbbbbbbbbbb-3.json")));
    ASSERT_TRUE(a->settle());
    EXPECT_EQ(a->texts(), (QStringList{"first", "second"}));

    // An empty file that stays empty is waited on for a minute, then gone
    // past and named; the push that later takes its number still arrives.
    ASSERT_TRUE(put(journal("bbbbbbbbbbbbbbbb-3.json"), ""));
    // There has to be something behind the empty file, since the wait is about getting at a later
    // push.
    ASSERT_TRUE(put(journal("bbbbbbbbbbbbbbbb-4.json"), pushOf(OJson::array({wireItem("F", "fourth")}), "phone")));
    ASSERT_TRUE(a->settle());
    EXPECT_EQ(a->texts(), (QStringList{"first", "second"}));
    waitOut();
    ASSERT_TRUE(waitUntil([&] { return a->texts().contains("fourth") && a->icloud.state() == ICloudState::idle; }));
    const QString notice = a->icloud.skipped().value_or(QString());
    EXPECT_TRUE(notice.contains("bbbbbbbbbbbbbbbb-3.json from phone")) << notice.toStdString();
    b->add("third");
    ASSERT_TRUE(b->pass());
    // b has sent two pushes, so its next is number 3, although a file 4 already exists under its
    // name.
    EXPECT_TRUE(isPush(journal("bbbbbbbbbbbbbbbb-3.json")));
    ASSERT_TRUE(a->settle());
    EXPECT_EQ(a->texts(), (QStringList{"first", "fourth", "second", "third"}));
}

TEST_F(GapTest, ADeletedPushIsSentAgainAndALaterJoinerGetsTheNewest)
{
    ASSERT_TRUE(a->start());
    a->add("v1");
    ASSERT_TRUE(a->pass());
    // The uid stays the same while the text goes from v1 to v2, so the test can follow one item
    // through its versions.
    const QString uid = a->store.day(kDay).items.first().uid;
    ASSERT_FALSE(uid.isEmpty());
    a->store.day(kDay).items.first().text = QStringLiteral("v2");
    a->store.changed(WeekId::of(kDay));
    ASSERT_TRUE(a->pass());
    a->add("other");
    ASSERT_TRUE(a->pass());
    // Push 1 holds v1, push 2 the edit and push 3 "other". Without push 2 a newcomer would keep v1
    // for good unless a sent the item again.
    ASSERT_TRUE(QFile::remove(journal("aaaaaaaaaaaaaaaa-2.json")));

    QTemporaryDir stateC;
    Machine c(folder, "cccccccccccccccc", "test/gap-c", stateC.path());
    ASSERT_TRUE(c.start());
    // c has read push 1 and stops at the gap, so "other" in push 3 is held back too.
    EXPECT_EQ(itemText(c, uid), u"v1");
    // a sees its own push gone and sends every row again.
    ASSERT_TRUE(a->settle());
    EXPECT_EQ(a->icloud.state(), ICloudState::idle);
    EXPECT_TRUE(a->store.db().dirty(10).isEmpty());
    // The rows go out under the next free number and not into the hole at 2. They therefore lie
    // behind the gap as well, and c gets v2 only after its wait.
    EXPECT_TRUE(isPush(journal("aaaaaaaaaaaaaaaa-4.json")));
    ASSERT_TRUE(c.settle());
    waitOut();
    ASSERT_TRUE(waitUntil([&] { return itemText(c, uid) == u"v2" && c.icloud.state() == ICloudState::idle; }));
    EXPECT_EQ(c.texts(), (QStringList{"other", "v2"}));
    EXPECT_TRUE(c.icloud.skipped().value_or("").contains("aaaaaaaaaaaaaaaa-2.json")) << c.icloud.skipped().value_or("").toStdString();

    // Compaction goes past the lost push: one more joiner reads the
    // snapshot and needs no wait.
    a->host->compact();
    EXPECT_TRUE(QFileInfo::exists(journal("aaaaaaaaaaaaaaaa.snapshot.json")));
    EXPECT_FALSE(QFileInfo::exists(journal("aaaaaaaaaaaaaaaa-4.json")));
    QTemporaryDir stateD;
    Machine d(folder, "dddddddddddddddd", "test/gap-d", stateD.path());
    ASSERT_TRUE(d.start());
    EXPECT_EQ(d.texts(), (QStringList{"other", "v2"}));
    // Sent again once only.
    ASSERT_TRUE(a->settle());
    EXPECT_TRUE(a->store.db().dirty(10).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(journal("aaaaaaaaaaaaaaaa-5.json")));
}

TEST_F(FolderTest, WithoutARecordAWriterNeverWritesOverANumberOfItsOwnThatWentMissing)
{
    ASSERT_TRUE(a->start());
    for (const char* t : {"one", "two", "three"}) {
        a->add(t);
        ASSERT_TRUE(a->pass());
    }
    const QDir j(journalDir());
    // This fixture gives its hosts no state directory, so after the restart the folder is all that
    // a has to go by.
    ASSERT_TRUE(QFile::remove(j.filePath("aaaaaaaaaaaaaaaa-2.json")));
    ASSERT_TRUE(put(j.filePath("aaaaaaaaaaaaaaaa-40.json"), R"({"device":"planted","rows":[]})"));
    a->openHost();
    a->add("four");
    ASSERT_TRUE(a->settle());
    // File 3 shows that number 2 was used before, and 40 does not continue the run, which leaves
    // 4.
    EXPECT_TRUE(isPush(j.filePath("aaaaaaaaaaaaaaaa-4.json")));
    EXPECT_FALSE(QFileInfo::exists(j.filePath("aaaaaaaaaaaaaaaa-2.json")));
    EXPECT_FALSE(QFileInfo::exists(j.filePath("aaaaaaaaaaaaaaaa-41.json")));
}

// ---- switching folders while a call runs ------------------------------------

// Holds the next call of one method on the host's worker until released.
struct HeldCall {
    // entered tells the test that the worker has stopped in the hook, and gate lets it go on. The
    // test must release gate, or the worker stays blocked.
    QSemaphore entered;
    QSemaphore gate;
    // Atomic because the test sets it and the worker clears it. The exchange lets one call be
    // held, so a repeated pull passes freely.
    std::atomic<bool> armed{false};
    QString method;

    void arm(ICloudFolder& host, const QString& m)
    {
        // Both fields are set before the hook is installed, so the hook cannot run with half of
        // them.
        method = m;
        armed = true;
        host.setCallHook([this](const QString& called) {
            if (called == method && armed.exchange(false)) {
                entered.release();
                gate.acquire();
            }
        });
    }
};

TEST_F(FolderTest, SwitchingFoldersDuringAHeldCallNeverBlocksAndTheNewFolderIsUsed)
{
    QTemporaryDir otherDir;
    const QString other = otherDir.path();
    ASSERT_TRUE(a->start());
    ASSERT_TRUE(b->start());

    struct Case {
        const char* name;
        QString to;
        ICloudState after;
    };
    // The cases build on each other: a first moves to the other folder and is then turned off with
    // an empty path, from there.
    for (const Case& c : {Case{"another folder", other, ICloudState::idle}, Case{"turned off", QString(), ICloudState::off}}) {
        SCOPED_TRACE(c.name);
        HeldCall held;
        held.arm(*a->host, "pull");
        a->add(QStringLiteral("before %1").arg(c.name));
        bool ended = false;
        a->icloud.now([&] { ended = true; });
        // The switch must come while the pull is held. Looking at available() does not use up the
        // signal.
        ASSERT_TRUE(waitUntil([&] { return held.entered.available() > 0; }));
        // Should the switch wait for the held call, this frees it: the check
        // below then fails instead of the test hanging.
        std::atomic<bool> freedByGuard{false};
        QSemaphore switched;
        std::thread guard([&] {
            // Returns true as soon as use() has come back and switched is released; after 60
            // seconds without that it opens the gate itself.
            if (!switched.tryAcquire(1, 60000)) {
                freedByGuard = true;
                held.gate.release();
            }
        });
        bool applied = false;
        // As the host program answers the app's choice, which then starts
        // the bridge again.
        a->host->use(c.to, [&] {
            applied = true;
            a->icloud.stop();
            a->icloud.start();
        });
        switched.release();
        guard.join();
        EXPECT_FALSE(freedByGuard);
        // The switch waits behind the held call, and the pass goes on.
        EXPECT_FALSE(applied);
        EXPECT_EQ(a->icloud.state(), ICloudState::syncing);
        if (!freedByGuard) held.gate.release();
        // Both have to finish: the pass that was held and the switch that queued behind it.
        ASSERT_TRUE(waitUntil([&] { return ended && applied; }));
        ASSERT_TRUE(a->settle());
        EXPECT_EQ(a->icloud.state(), c.after);
        // The hook points to held, which ends with this round of the loop.
        a->host->setCallHook({});
    }
    // Chosen again: the next push goes to the new folder.
    bool applied = false;
    a->host->use(other, [&] {
        applied = true;
        a->icloud.stop();
        a->icloud.start();
    });
    ASSERT_TRUE(waitUntil([&] { return applied; }));
    ASSERT_TRUE(a->settle());
    EXPECT_EQ(a->icloud.state(), ICloudState::idle);
    a->add("after");
    ASSERT_TRUE(a->pass());
    // A newcomer sees just the new folder. It finds the items added before and during the switches
    // too, so a sent its full contents there and not only what was new.
    Machine c(other, "cccccccccccccccc", "test/icloud-c");
    ASSERT_TRUE(c.start());
    EXPECT_EQ(c.texts(), (QStringList{"after", "before another folder", "before turned off"}));
    ASSERT_TRUE(b->settle());
    // b stayed with the first folder, where a no longer writes.
    EXPECT_FALSE(b->texts().contains("after"));
}

TEST(FolderEnvironment, UnsetLeavesTheChannelUnanswered)
{
    QTemporaryDir state;
    qunsetenv("KIRRO_ICLOUD_DIR");
    EXPECT_EQ(ICloudFolder::fromEnvironment(state.path()), nullptr);

    QTemporaryDir shared;
    qputenv("KIRRO_ICLOUD_DIR", shared.path().toUtf8());
    auto host = ICloudFolder::fromEnvironment(state.path());
    // Cleared before the assertion, which would leave the test early on failure and pass the
    // variable on to later tests.
    qunsetenv("KIRRO_ICLOUD_DIR");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->folder(), QDir::cleanPath(shared.path()));
    // One writer per machine across runs.
    EXPECT_EQ(host->writer(), ICloudFolder::storedWriter(state.path()));
    EXPECT_EQ(host->writer().size(), 16);
}

} // namespace
