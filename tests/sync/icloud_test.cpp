// The iCloud bridge against a scripted host on its own channel.

#include "platform/host_channel.h"
#include "base/clock.h"
#include "sync/icloud.h"
#include "sync_fixture.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace kirro;
using namespace kirro::test;

namespace {

// Both the scripted host and the bridges built below use this name; the two sides meet only if
// they agree on it.
const QString kChannel = QStringLiteral("test/icloud");

// One recorded call, with its arguments as they crossed the channel, so a test can check tokens
// and batch sizes after the pass has ended.
struct HostCall {
    QString method;
    QVariant args;
};

// The host side: each method answers from a script; calls are recorded.
struct ScriptedHost {
    using Script = std::function<ChannelReply(const QVariant& args)>;
    // Looked up when a call is answered, so a test may swap a script between two passes and the
    // next call uses it.
    QMap<QString, Script> script;
    QList<HostCall> calls;
    // When set, a call to this method is held until release().
    QString holdMethod;
    // The reply callback of the held call. There is one slot: while it is filled, a further call
    // to the same method is answered at once.
    ChannelResult held;
    QString heldMethod;
    QVariant heldArgs;

    // The default scripts let a whole pass succeed: account u1 is available, prepare and push
    // answer with an empty reply, and pull gives one empty page with token t1. A test replaces
    // only the answers it is about.
    ScriptedHost()
    {
        script[QStringLiteral("status")] = [](const QVariant&) { return available(QStringLiteral("u1")); };
        script[QStringLiteral("prepare")] = [](const QVariant&) { return ChannelReply{}; };
        script[QStringLiteral("push")] = [](const QVariant&) { return ChannelReply{}; };
        script[QStringLiteral("pull")] = [](const QVariant&) { return page({}, QStringLiteral("t1"), false); };
        HostChannels::instance().setHandler(HostChannels::Side::host, kChannel,
            [this](const QString& method, const QVariant& args, ChannelResult reply) {
                // Recorded before the script runs, so a script that asks for count() already sees
                // its own call: the first pull reads 1, not 0.
                calls.append({method, args});
                if (method == holdMethod && !held) {
                    held = std::move(reply);
                    heldMethod = method;
                    heldArgs = args;
                    return;
                }
                // A method without a script gets an empty reply without an error code instead of a
                // call to an empty function.
                reply(script.value(method, [](const QVariant&) { return ChannelReply{}; })(args));
            });
    }
    // The handler captures this object, so it has to leave the channel before the object is gone.
    ~ScriptedHost() { HostChannels::instance().setHandler(HostChannels::Side::host, kChannel, {}); }

    // Answers the held call. The reply is worked out now, from the script as it stands at release.
    // A call must be held, and its method must have a script, since there is no fallback here.
    // holdMethod stays set, so a later call to that method is held again unless the test clears
    // it.
    void release()
    {
        // The slot is emptied before the reply runs, because the reply may lead straight to
        // another call that needs it. The explicit reset matters too: a moved-from callable is not
        // sure to test as empty.
        ChannelResult r = std::move(held);
        held = {};
        r(script.value(heldMethod)(heldArgs));
    }

    static ChannelReply available(const QVariant& user)
    {
        return {QVariantMap{{QStringLiteral("status"), QStringLiteral("available")}, {QStringLiteral("user"), user}}, {}};
    }
    // Rows cross as a list of JSON texts. The token is a QVariant so that a test can also send
    // none or one of the wrong type.
    static ChannelReply page(const QStringList& rows, const QVariant& token, bool more)
    {
        QVariantList list;
        for (const QString& r : rows) list.append(r);
        return {QVariantMap{{QStringLiteral("rows"), list}, {QStringLiteral("token"), token}, {QStringLiteral("more"), more}}, {}};
    }
    // An error reply: the code goes in the second part of the reply and the text in the map.
    // "details" is left out when not given, while "message" is there even when it holds nothing.
    static ChannelReply fail(const QString& code, const QVariant& message = {}, const QVariant& details = {})
    {
        QVariantMap m{{QStringLiteral("message"), message}};
        if (details.isValid()) m.insert(QStringLiteral("details"), details);
        return {m, code};
    }

    QStringList methods() const
    {
        QStringList out;
        for (const HostCall& c : calls) out << c.method;
        return out;
    }
    int count(const QString& method) const { return int(methods().count(method)); }
    // The token of each pull in call order. A missing token comes out as an invalid QVariant,
    // which the tests compare with QVariant() to show a pull from the beginning.
    QList<QVariant> pullTokens() const
    {
        QList<QVariant> out;
        for (const HostCall& c : calls)
            if (c.method == u"pull") out << c.args.toMap().value(QStringLiteral("token"));
        return out;
    }
    // Adds up the rows over all push calls, so the result does not depend on how they were
    // batched.
    int pushedRows() const
    {
        int n = 0;
        for (const HostCall& c : calls)
            if (c.method == u"push") n += int(c.args.toMap().value(QStringLiteral("rows")).toList().size());
        return n;
    }
};

// A row as another device would have written it. The number fills the last three digits of the
// stamp's time: 1 gives 1734000002001-0000-cccccccccc. Keep it within 0 to 999, or the time part
// gets a different width.
QString rowText(const std::string& id, int n)
{
    char hlc[40];
    std::snprintf(hlc, sizeof hlc, "1734000002%03d-0000-cccccccccc", n);
    return QString::fromUtf8(dumpJson(OJson{{"table", "items"}, {"id", id}, {"date", "2024-12-17"}, {"sort", "V"}, {"depth", 0},
        {"text", "from the other mac"}, {"done", 0}, {"note", 0}, {"hlc", hlc}, {"deleted", 0}}));
}

// Member order matters: the bridge holds a pointer to the journal and talks to the host, so it is
// declared last and destroyed first. Tests replace the bridge to get one with no state of its own
// while the journal's contents stay.
struct ICloudTest : ::testing::Test {
    ScriptedHost host;
    MemJournal journal;
    std::unique_ptr<ICloud> icloud = std::make_unique<ICloud>(&journal, nullptr, kChannel);

    // Writes n rows that start out dirty, so the next pass has them to push. Ids run from row1000
    // upwards.
    void fill(int n)
    {
        for (int i = 0; i < n; ++i) journal.write("row" + std::to_string(1000 + i), "t", i % 1000);
    }
    // Runs a pass and waits for it to end.
    bool pass()
    {
        bool done = false;
        icloud->now([&] { done = true; });
        return waitUntil([&] { return done; });
    }
    // start runs its own pass; waits for it to end.
    bool startAndSettle()
    {
        // Relies on start() showing syncing by the time it returns; otherwise the wait could end
        // before the pass had begun. Any other state ends the wait, failures included, so callers
        // still have to check which one it was.
        icloud->start();
        return waitUntil([&] { return icloud->state() != ICloudState::syncing; });
    }
    // The condition never holds, so this just lets events run for 50 ms. It goes before checks
    // that something did not happen, giving a stray call or callback time to show up.
    void settle() { waitUntil([] { return false; }, 50); }
};

// The 450 dirty rows go out at most 200 at a time, giving 200, 200 and 50. The two pulled rows
// then bring the journal to 452.
TEST_F(ICloudTest, FirstPassPreparesPushesInBatchesAndPulls)
{
    fill(450);
    host.script[QStringLiteral("pull")] = [](const QVariant&) {
        return ScriptedHost::page({rowText("far1", 1), rowText("far2", 2)}, QStringLiteral("t1"), false);
    };
    int notified = 0;
    QObject::connect(icloud.get(), &ICloud::changed, [&] { ++notified; });
    ASSERT_TRUE(startAndSettle());

    EXPECT_EQ(host.methods(), (QStringList{"status", "prepare", "push", "push", "push", "pull"}));
    QList<int> sizes;
    for (const HostCall& c : host.calls)
        if (c.method == u"push") sizes << int(c.args.toMap().value("rows").toList().size());
    EXPECT_EQ(sizes, (QList<int>{200, 200, 50}));
    // A pushed row crosses as a map with its wire fields.
    const QVariantMap first = host.calls[2].args.toMap().value("rows").toList().first().toMap();
    EXPECT_EQ(first.value("table").toString(), u"items");
    EXPECT_EQ(first.value("depth").toLongLong(), 0);

    EXPECT_EQ(host.pullTokens(), (QList<QVariant>{QVariant()}));
    EXPECT_EQ(journal.dirtyCount(), 0);
    EXPECT_EQ(journal.rows.size(), 452u);
    // One save covers the whole pass, though it made three pushes and a pull.
    EXPECT_EQ(journal.saves, 1);
    EXPECT_EQ(journal.metas["syncedBy"], u"icloud");
    EXPECT_EQ(journal.metas["icloudUser"], u"u1");
    EXPECT_EQ(journal.metas["icloudToken"], u"t1");
    EXPECT_EQ(icloud->state(), ICloudState::idle);
    EXPECT_TRUE(icloud->lastSync().has_value());
    EXPECT_FALSE(icloud->error().has_value());
    EXPECT_TRUE(icloud->prepared());
    EXPECT_GE(notified, 2); // syncing, then idle

    // The next pass neither prepares again nor pushes clean rows.
    host.calls.clear();
    ASSERT_TRUE(pass());
    EXPECT_EQ(host.methods(), (QStringList{"status", "pull"}));
    EXPECT_EQ(host.pullTokens(), (QList<QVariant>{QStringLiteral("t1")}));
}

// Only the exact text "available" counts: other casing, an empty text and a missing status all
// mean no account, and a user sent along with another status does not change that.
TEST_F(ICloudTest, StatusOtherThanAvailableIsNoAccountWithoutErrorText)
{
    fill(3);
    const QList<QVariantMap> answers = {
        {{"status", "noAccount"}, {"user", "u1"}},
        {{"status", ""}},
        {{"status", "Available"}},
        {},
    };
    for (const QVariantMap& answer : answers) {
        // An error left by an earlier pass is cleared.
        host.script["status"] = [](const QVariant&) { return ScriptedHost::fail("network", "offline"); };
        // A new bridge for each answer, over the same journal, so the three rows must still be
        // dirty after every round.
        icloud = std::make_unique<ICloud>(&journal, nullptr, kChannel);
        ASSERT_TRUE(startAndSettle());
        ASSERT_EQ(icloud->error(), QStringLiteral("offline"));

        host.calls.clear();
        host.script["status"] = [answer](const QVariant&) { return ChannelReply{answer, {}}; };
        ASSERT_TRUE(pass());
        EXPECT_EQ(icloud->state(), ICloudState::noAccount) << answer.value("status").toString().toStdString();
        EXPECT_FALSE(icloud->error().has_value());
        EXPECT_EQ(host.methods(), QStringList{"status"});
        EXPECT_EQ(journal.dirtyCount(), 3);
    }
}

// A fresh start forgets the pull token and pushes every row again. It happens unless the journal
// was last synced by iCloud and for the same user.
TEST_F(ICloudTest, WhoOwnedTheJournalDecidesAFreshStart)
{
    struct Case {
        const char* name;
        // Two different cases: a null QString stores the key with an empty value, while nullopt
        // leaves the key out. Both must lead to a fresh start.
        std::optional<QString> syncedBy;
        QString user;
        bool fresh;
    };
    const Case cases[] = {
        {"same user", QStringLiteral("icloud"), QStringLiteral("u1"), false},
        {"new user", QStringLiteral("icloud"), QStringLiteral("u2"), true},
        {"after the server", QStringLiteral("server"), QStringLiteral("u1"), true},
        {"forced fresh start", QString(), QStringLiteral("u1"), true},
        {"first start", std::nullopt, QStringLiteral("u1"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal = MemJournal();
        fill(4);
        journal.markAllDirty();
        // With all four rows clean, a push can only come from the bridge marking them dirty again.
        // That is why the count below is either 4 or 0.
        for (auto& [k, e] : journal.rows) e.dirty = false;
        if (c.syncedBy) journal.metas["syncedBy"] = *c.syncedBy;
        journal.metas["icloudUser"] = QStringLiteral("u1");
        journal.metas["icloudToken"] = QStringLiteral("old");
        host.calls.clear();
        host.script["status"] = [user = c.user](const QVariant&) { return ScriptedHost::available(user); };
        icloud = std::make_unique<ICloud>(&journal, nullptr, kChannel);
        ASSERT_TRUE(startAndSettle());
        EXPECT_EQ(host.pushedRows(), c.fresh ? 4 : 0);
        EXPECT_EQ(host.pullTokens(), (QList<QVariant>{c.fresh ? QVariant() : QVariant(QStringLiteral("old"))}));
        EXPECT_EQ(journal.metas["icloudUser"], c.user);
        EXPECT_EQ(journal.metas["syncedBy"], u"icloud");
        EXPECT_EQ(icloud->state(), ICloudState::idle);
    }
}

// The host sends the number 42 and the journal holds the text "42". If they were taken as
// different users, the token would be dropped and the pull would carry none instead of "keep".
TEST_F(ICloudTest, NumericUserIsComparedInItsTextForm)
{
    journal.metas = {{"syncedBy", "icloud"}, {"icloudUser", "42"}, {"icloudToken", "keep"}};
    host.script["status"] = [](const QVariant&) { return ScriptedHost::available(42); };
    ASSERT_TRUE(startAndSettle());
    EXPECT_EQ(host.pullTokens(), (QList<QVariant>{QStringLiteral("keep")}));
}

TEST_F(ICloudTest, TokenExpiredOnceStartsOverFromAnEmptyToken)
{
    journal.metas = {{"syncedBy", "icloud"}, {"icloudUser", "u1"}, {"icloudToken", "stale"}};
    host.script["pull"] = [](const QVariant& args) {
        if (args.toMap().value("token").toString() == u"stale")
            return ScriptedHost::fail("tokenExpired", "expired");
        return ScriptedHost::page({rowText("far", 1)}, QStringLiteral("fresh"), false);
    };
    ASSERT_TRUE(startAndSettle());
    // The second round begins at status again but does not prepare again, as an expired token says
    // nothing against the zone. There is no push because the journal is empty.
    EXPECT_EQ(host.methods(), (QStringList{"status", "prepare", "pull", "status", "pull"}));
    EXPECT_EQ(host.pullTokens(), (QList<QVariant>{QStringLiteral("stale"), QVariant()}));
    EXPECT_EQ(journal.metas["icloudToken"], u"fresh");
    EXPECT_EQ(journal.rows.size(), 1u);
    EXPECT_EQ(icloud->state(), ICloudState::idle);
    EXPECT_FALSE(icloud->error().has_value());

    // The caller of the first pass resumes once, when the second one ends.
    journal.metas["icloudToken"] = QStringLiteral("stale");
    int ended = 0;
    icloud->now([&] { ++ended; });
    ASSERT_TRUE(waitUntil([&] { return ended > 0; }));
    settle();
    EXPECT_EQ(ended, 1);
    // Two passes of two rounds each: two status calls from start() and two from now().
    EXPECT_EQ(host.count("status"), 4);
    EXPECT_EQ(icloud->state(), ICloudState::idle);
}

// A pass may start over once, and both codes draw on that one chance. The mixed pair shows that an
// expired token followed by a missing zone is not given a second restart.
TEST_F(ICloudTest, SecondExpiryOrMissingZoneInOnePassFails)
{
    const QStringList codes[] = {{"tokenExpired", "tokenExpired"}, {"zoneNotFound", "zoneNotFound"},
        {"tokenExpired", "zoneNotFound"}};
    for (const QStringList& seq : codes) {
        SCOPED_TRACE(seq.join(",").toStdString());
        journal = MemJournal();
        host.calls.clear();
        // The counter is shared because the host calls a copy of the script each time, so a count
        // kept inside the script itself would be lost between calls.
        auto n = std::make_shared<int>(0);
        // The remainder keeps the index within the pair, so an unwanted third pull shows up as a
        // wrong count below and not as a read past the end.
        host.script["pull"] = [seq, n](const QVariant&) { return ScriptedHost::fail(seq[(*n)++ % 2], "host says no"); };
        icloud = std::make_unique<ICloud>(&journal, nullptr, kChannel);
        ASSERT_TRUE(startAndSettle());
        EXPECT_EQ(host.count("pull"), 2);
        EXPECT_EQ(icloud->state(), ICloudState::failed);
        EXPECT_EQ(icloud->error(), QStringLiteral("host says no"));
    }
}

// A missing zone undoes more than an expired token does: the bridge prepares again and the five
// rows, clean until then, are all pushed once more before a pull without a token.
TEST_F(ICloudTest, ZoneNotFoundPreparesAgainAndPushesEverything)
{
    fill(5);
    ASSERT_TRUE(startAndSettle());
    ASSERT_EQ(journal.dirtyCount(), 0);

    host.calls.clear();
    bool gone = true;
    host.script["pull"] = [&gone](const QVariant&) {
        // True on the first pull only; exchange clears the flag as it reads it, so the second
        // round succeeds.
        if (std::exchange(gone, false)) return ScriptedHost::fail("zoneNotFound");
        return ScriptedHost::page({}, QStringLiteral("t9"), false);
    };
    ASSERT_TRUE(pass());
    EXPECT_EQ(host.methods(), (QStringList{"status", "pull", "status", "prepare", "push", "pull"}));
    EXPECT_EQ(host.pushedRows(), 5);
    EXPECT_EQ(host.pullTokens(), (QList<QVariant>{QStringLiteral("t1"), QVariant()}));
    EXPECT_EQ(icloud->state(), ICloudState::idle);
    EXPECT_TRUE(icloud->prepared());
}

// The code decides the state, and the host's text is normally shown as it is. There are two
// special cases: "full" puts a fixed text in place of the host's, and a missing message leaves no
// error at all. An unknown code counts as failed.
TEST_F(ICloudTest, EachHostErrorCodeHasItsEffect)
{
    struct Case {
        QString code;
        QVariant message;
        ICloudState state;
        std::optional<QString> error;
    };
    const Case cases[] = {
        {"noAccount", "signed out of iCloud", ICloudState::noAccount, QStringLiteral("signed out of iCloud")},
        {"noAccount", QVariant(), ICloudState::noAccount, std::nullopt},
        {"network", "no network", ICloudState::offline, QStringLiteral("no network")},
        {"retry", "busy", ICloudState::offline, QStringLiteral("busy")},
        {"full", "quota", ICloudState::failed, QStringLiteral("The shared folder's disk is full")},
        {"somethingNew", "odd", ICloudState::failed, QStringLiteral("odd")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        // Failing at push lets status and prepare succeed first, so the checks below can show that
        // no pull followed and that both rows stayed dirty for a later pass.
        host.script["push"] = [c](const QVariant&) { return ScriptedHost::fail(c.code, c.message); };
        journal = MemJournal();
        fill(2);
        host.calls.clear();
        icloud = std::make_unique<ICloud>(&journal, nullptr, kChannel);
        ASSERT_TRUE(startAndSettle());
        EXPECT_EQ(icloud->state(), c.state);
        EXPECT_EQ(icloud->error(), c.error);
        // The failure ends the pass where it happened.
        EXPECT_EQ(host.count("pull"), 0);
        EXPECT_EQ(journal.dirtyCount(), 2);
        EXPECT_FALSE(icloud->lastSync().has_value());
    }
}

// Three bad pages: a text instead of a map, a token that is a number, and no row list. Unlike a
// numeric user, a numeric token is not turned into text.
TEST_F(ICloudTest, AnswersOfTheWrongShapeFailWithTheirText)
{
    const QList<ChannelReply> answers = {
        ChannelReply{QStringLiteral("not a map"), {}},
        ChannelReply{QVariantMap{{"rows", QVariantList{}}, {"token", 7}}, {}},
        ChannelReply{QVariantMap{{"token", "t"}}, {}},
    };
    for (const ChannelReply& a : answers) {
        host.script["pull"] = [a](const QVariant&) { return a; };
        journal = MemJournal();
        journal.metas["icloudToken"] = QStringLiteral("before");
        icloud = std::make_unique<ICloud>(&journal, nullptr, kChannel);
        ASSERT_TRUE(startAndSettle());
        EXPECT_EQ(icloud->state(), ICloudState::failed);
        ASSERT_TRUE(icloud->error().has_value());
        EXPECT_FALSE(icloud->error()->isEmpty());
        // The page is refused before the journal is asked to take in anything from it.
        EXPECT_EQ(journal.pulls, 0);
    }
}

TEST_F(ICloudTest, RowsThatAreNoRowsAreSkippedAndNamedAndThePullGoesOn)
{
    // Three entries that cannot be used, each for its own reason: a map where text is expected,
    // text that does not parse, and JSON that is not an object. The fourth is a proper row and
    // must still arrive.
    const QVariantList rows = {QVariantMap{{"table", "items"}}, QStringLiteral("{not json"), QStringLiteral("[1]"),
        QStringLiteral(R"({"table":"notes","id":"2024-W01","text":"kept","hlc":"1734000000000-0000-cccccccccc","deleted":0})")};
    host.script["pull"] = [rows](const QVariant&) {
        return ChannelReply{QVariantMap{{"rows", rows}, {"token", "after"},
                                {"sources", QVariantList{QVariantMap{{"file", "cccccccccccccccc-4.json"}, {"device", "laptop"}, {"rows", 4}}}},
                                {"skipped", QVariantList{QVariantMap{{"file", "dddddddddddddddd.snapshot.json"}, {"device", ""},
                                                {"reason", "notJournal"}}}}},
            {}};
    };
    journal.metas["icloudToken"] = QStringLiteral("before");
    icloud = std::make_unique<ICloud>(&journal, nullptr, kChannel);
    ASSERT_TRUE(startAndSettle());
    EXPECT_EQ(icloud->state(), ICloudState::idle);
    // The token moves on although rows were skipped, so unreadable rows do not hold up the pulls
    // after this one.
    EXPECT_EQ(journal.metas["icloudToken"], "after");
    EXPECT_EQ(journal.rows.count({"notes", "2024-W01"}), 1u);
    // The sources entry says that all four rows came from one file, which is how the three bad
    // ones get a file and device name. Skipped files are listed first, and an empty device name
    // reads as "another device".
    EXPECT_EQ(icloud->skipped(), QStringLiteral("dddddddddddddddd.snapshot.json from another device was skipped: it is not a journal file\n"
                                                "3 unreadable rows in cccccccccccccccc-4.json from laptop were skipped"));
}

TEST_F(ICloudTest, RetryWaitsTheHostsSecondsOrThirty)
{
    struct Case {
        QVariant details;
        int ms;
    };
    // The host gives seconds, as a number or as text: 2.5 becomes 2500 ms and "4" becomes 4000 ms.
    // Without details the wait is 30 s, and 0.0004 s, less than half a millisecond, becomes 0.
    const Case cases[] = {{2.5, 2500}, {QVariant(), 30000}, {QStringLiteral("4"), 4000}, {0.0004, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        FakeClock clock;
        host.calls.clear();
        auto first = std::make_shared<bool>(true);
        host.script["status"] = [c, first](const QVariant&) {
            if (std::exchange(*first, false)) return ScriptedHost::fail("retry", "later", c.details);
            return ScriptedHost::available("u1");
        };
        icloud = std::make_unique<ICloud>(&journal, nullptr, kChannel);
        ASSERT_TRUE(startAndSettle());
        ASSERT_EQ(icloud->state(), ICloudState::offline);
        if (c.ms > 0) {
            // Stops one millisecond short to show that the retry does not come early; the next
            // single millisecond must set it off.
            clock.advance(c.ms - 1);
            settle();
            EXPECT_EQ(host.count("status"), 1);
            clock.advance(1);
        } else {
            // No time needs to pass for a wait of 0, but the fake clock still has to be advanced
            // for the due timer to run.
            clock.advance(0);
        }
        ASSERT_TRUE(waitUntil([&] { return icloud->state() == ICloudState::idle; }));
        EXPECT_EQ(host.count("status"), 2);
    }
}

TEST_F(ICloudTest, ASecondRetryReplacesThePendingOne)
{
    FakeClock clock;
    // The first answer asks for a retry after 10 s. The pass run by hand then gets 3 s, which must
    // take the place of the 10 s.
    auto delays = std::make_shared<QList<QVariant>>(QList<QVariant>{10, 3});
    host.script["status"] = [delays](const QVariant&) {
        if (delays->isEmpty()) return ScriptedHost::available("u1");
        return ScriptedHost::fail("retry", {}, delays->takeFirst());
    };
    ASSERT_TRUE(startAndSettle());
    ASSERT_TRUE(pass());
    EXPECT_EQ(host.count("status"), 2);
    clock.advance(3000);
    ASSERT_TRUE(waitUntil([&] { return host.count("status") == 3; }));
    // This goes past the moment the first retry was due. Had its timer survived, there would be a
    // fourth status call.
    clock.advance(10000);
    settle();
    EXPECT_EQ(host.count("status"), 3);
}

TEST_F(ICloudTest, MissingHostImplementationSwitchesOff)
{
    FakeClock clock;
    // Takes the host's handler off the channel, so the bridge's calls find nobody to answer them.
    // That ends in off, not in failed, and leaves no error text.
    HostChannels::instance().setHandler(HostChannels::Side::host, kChannel, {});
    host.script.clear();
    ASSERT_TRUE(startAndSettle());
    EXPECT_EQ(icloud->state(), ICloudState::off);
    EXPECT_FALSE(icloud->enabled());
    EXPECT_FALSE(icloud->error().has_value());

    // Off until the next start: neither timers nor calls wake it.
    bool done = false;
    icloud->now([&] { done = true; });
    // Checked without waiting: on a bridge that is off, now() runs its callback before it returns,
    // so a caller is not left hanging.
    EXPECT_TRUE(done);
    icloud->soon();
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(ICloudTest, StopDuringAPushLetsTheCallFinishAndEndsOff)
{
    fill(450);
    host.holdMethod = QStringLiteral("push");
    icloud->start();
    ASSERT_TRUE(waitUntil([&] { return bool(host.held); }));
    icloud->stop();
    EXPECT_EQ(icloud->state(), ICloudState::off);
    host.release();
    // The state is off from the moment of stop(), so it cannot show when the held call has been
    // dealt with; the time of the last sync can.
    ASSERT_TRUE(waitUntil([&] { return icloud->lastSync().has_value(); }));
    settle();
    EXPECT_EQ(host.count("push"), 1);
    EXPECT_EQ(host.count("pull"), 0);
    // The first batch of 200 was answered after the stop and still counts, leaving 250 of 450. The
    // other two batches are not sent.
    EXPECT_EQ(journal.dirtyCount(), 250); // the finished call's rows count as pushed
    EXPECT_EQ(icloud->state(), ICloudState::off);
}

TEST_F(ICloudTest, StopAndStartDuringACallShowSyncingAndThePassEndsInARealState)
{
    fill(3);
    host.holdMethod = QStringLiteral("pull");
    icloud->start();
    ASSERT_TRUE(waitUntil([&] { return bool(host.held); }));
    // As the settings do when another folder is chosen.
    icloud->stop();
    icloud->start();
    // The pass from before the stop is still waiting for its pull, so the new start shows syncing
    // while its own pass has to wait.
    EXPECT_EQ(icloud->state(), ICloudState::syncing);
    // Cleared before the release, or the pull of the second pass would be held as well and the
    // bridge would not reach idle.
    host.holdMethod.clear();
    host.release();
    ASSERT_TRUE(waitUntil([&] { return icloud->state() == ICloudState::idle; }));
    settle();
    EXPECT_EQ(icloud->state(), ICloudState::idle);
    EXPECT_EQ(host.count("status"), 2);
}

TEST_F(ICloudTest, AResendAnswerPushesEveryRowOnceMoreInThePass)
{
    fill(3);
    host.script["pull"] = [&](const QVariant&) {
        ChannelReply r = ScriptedHost::page({}, QStringLiteral("t%1").arg(host.count("pull")), false);
        // Only the first pull asks for a resend. Asking on each one would make the bridge push
        // everything again after every pull.
        if (host.count("pull") == 1) {
            QVariantMap m = r.value.toMap();
            m.insert(QStringLiteral("resend"), true);
            r.value = m;
        }
        return r;
    };
    ASSERT_TRUE(startAndSettle());
    EXPECT_EQ(icloud->state(), ICloudState::idle);
    // The resend adds a push and a pull to the running pass without a new status call. The three
    // rows, clean after the first push, are sent again.
    EXPECT_EQ(host.methods(), (QStringList{"status", "prepare", "push", "pull", "push", "pull"}));
    EXPECT_EQ(journal.dirtyCount(), 0);
    EXPECT_EQ(journal.meta("icloudToken"), "t2");
    // The next pass sends nothing again.
    ASSERT_TRUE(pass());
    EXPECT_EQ(host.count("push"), 2);
}

// Only "more" decides whether to go on, not the number of rows. Each pull carries the token of the
// page before it, and the fourth page, the first without "more", ends the loop with the rows of
// pages one and four stored.
TEST_F(ICloudTest, PullsWhileMoreEvenAfterEmptyPages)
{
    auto n = std::make_shared<int>(0);
    host.script["pull"] = [n](const QVariant&) {
        ++*n;
        // Pages two and three are empty but say more.
        const QStringList rows = *n == 1 || *n == 4 ? QStringList{rowText("r" + std::to_string(*n), *n)} : QStringList{};
        return ScriptedHost::page(rows, QStringLiteral("t%1").arg(*n), *n < 4);
    };
    ASSERT_TRUE(startAndSettle());
    EXPECT_EQ(host.pullTokens(),
        (QList<QVariant>{QVariant(), QStringLiteral("t1"), QStringLiteral("t2"), QStringLiteral("t3")}));
    EXPECT_EQ(journal.metas["icloudToken"], u"t4");
    EXPECT_EQ(journal.rows.size(), 2u);
    EXPECT_EQ(icloud->state(), ICloudState::idle);
}

TEST_F(ICloudTest, RequestsDuringAPassShareOneQueuedPass)
{
    host.holdMethod = QStringLiteral("pull");
    int later = 0;
    icloud->start();
    ASSERT_TRUE(waitUntil([&] { return bool(host.held); }));
    for (int i = 0; i < 3; ++i) icloud->now([&] { ++later; });
    // A "changed" call from the host joins the same queued pass.
    bool answered = false;
    // Sent from the host's side, the opposite direction to the other calls. The bridge answers at
    // once with an empty value and does not wait for the pass this asks for.
    HostChannels::instance().send(HostChannels::Side::host, kChannel, QStringLiteral("changed"), QVariant(), nullptr,
        [&](const ChannelReply& r) { answered = r.ok() && r.value.isNull(); });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    host.holdMethod.clear();
    host.release();
    ASSERT_TRUE(waitUntil([&] { return later == 3; }));
    settle();
    EXPECT_EQ(later, 3);
    // Four requests came in during the first pass, yet there are two passes in total. Each of the
    // three callbacks still runs exactly once.
    EXPECT_EQ(host.count("status"), 2);
    EXPECT_EQ(icloud->state(), ICloudState::idle);
}

TEST_F(ICloudTest, TimersAndStartStop)
{
    FakeClock clock;
    ASSERT_TRUE(startAndSettle());
    icloud->start(); // already on: no second pass
    settle();
    EXPECT_EQ(host.count("status"), 1);

    icloud->soon();
    clock.advance(1500);
    // Asking again restarts the 2 s wait: the first request was due at 2000 ms, the second moves
    // it to 3500. The clock then stands at 3499 with nothing sent, and one more millisecond starts
    // the pass.
    icloud->soon();
    clock.advance(1999);
    settle();
    EXPECT_EQ(host.count("status"), 1);
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return host.count("status") == 2; }));

    // Brings the clock to 300000 ms since the start, when the regular five-minute pass is due. The
    // pass at 3500 ms did not put it off.
    clock.advance(300000 - 3500);
    ASSERT_TRUE(waitUntil([&] { return host.count("status") == 3; }));

    icloud->soon();
    icloud->stop();
    EXPECT_EQ(icloud->state(), ICloudState::off);
    // Stopping drops both the wait begun by soon() and the regular timer.
    EXPECT_EQ(clock.pendingTimers(), 0);
    bool done = false;
    icloud->now([&] { done = true; });
    EXPECT_TRUE(done);
    settle();
    EXPECT_EQ(host.count("status"), 3);
    // The prepared flag outlives stop and start.
    ASSERT_TRUE(startAndSettle());
    EXPECT_EQ(host.count("prepare"), 1);
}

TEST_F(ICloudTest, SyncHandsItsRequestsToTheBridgeWhileSignedOut)
{
    FakeServer server;
    int saves = 0;
    journal.beforeSave = [&] { ++saves; };
    // The function that returns an empty optional stands for being signed out. Sync then leaves
    // the work to the bridge, though it has a server address at hand.
    Sync sync(QStringLiteral("Kirro on test"), icloud.get(), [] { return std::optional<QString>(); },
        [&] { return server.base(); }, &journal, [](const QString&) {});
    sync.start();
    ASSERT_TRUE(waitUntil([&] { return icloud->state() == ICloudState::idle; }));
    bool done = false;
    sync.now([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // One pass from start() and one from now(), each saving the journal once. The server must have
    // seen no request at all.
    EXPECT_EQ(host.count("status"), 2);
    EXPECT_EQ(saves, 2);
    EXPECT_TRUE(server.seen.isEmpty());
}

} // namespace
