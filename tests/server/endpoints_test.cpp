// The server's endpoints as the app calls them, run against the real
// program on SQLite and on PostgreSQL: errors, paging, last writer wins,
// accounts kept apart, devices, chatbots, account deletion, the live socket,
// the CSV import and the browser sign-in page.

#include "server_db.h"
#include "server_harness.h"

#include "../support/loopback.h"
#include "store/db.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>
#include <QWebSocket>
#include <gtest/gtest.h>
#include <map>

using namespace kirro;
using namespace kirro::test;

namespace {

// Spells out a whole row, with its keys in the order the server sends them back, so a pulled row
// can be compared with the result as it stands. The flags are the numbers 0 and 1, not booleans.
// Rows made here share the sort key "V", so a pull's order in these tests comes from the order of
// changes and not from the sort.
OJson item(const std::string& id, const std::string& text, const std::string& hlc, const std::string& date = "2024-12-16")
{
    return OJson{{"table", "items"}, {"id", id}, {"date", date}, {"sort", "V"}, {"depth", 0}, {"text", text}, {"done", 0},
        {"note", 0}, {"hlc", hlc}, {"deleted", 0}};
}

// Pads n to three digits so that text order and number order agree: stamp(9) starts 1734000000009
// and stamp(10) starts 1734000000010. Keep n from 0 to 999, because 1000 would make the first part
// a digit longer and break that. The result has 29 characters, which fits the buffer with its
// closing zero.
std::string stamp(int n)
{
    char s[40];
    std::snprintf(s, sizeof s, "1734000000%03d-0000-aaaaaaaaaa", n);
    return s;
}

// An empty list still gives a well-formed body, {"rows":[]}, which the token test uses so that the
// body is not what gets refused.
QByteArray rowsBody(const std::vector<OJson>& rows)
{
    return dumpJson(OJson{{"rows", rows}});
}

// Each test runs once for each store, with its own database and server process, so accounts,
// cursors and counts start from nothing every time. Tests that need a second device or a second
// account ask the server for more tokens.
class Endpoints : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        // Skipping here leaves db and server null. GoogleTest does not run the test body after a
        // skip in SetUp, so nothing touches them. The check has to stay ahead of the Database,
        // which needs PostgreSQL to be there.
        if (GetParam() == Backend::postgres && !Postgres::missing().isEmpty())
            GTEST_SKIP() << "PostgreSQL suite skipped: " << Postgres::missing().toStdString();
        db = std::make_unique<Database>(GetParam());
        server = std::make_unique<ServerProcess>(db->url);
        // Asking again with the same address and another device name adds a device to the same
        // account. The device, live socket and revocation tests depend on that.
        ann = server->token(QStringLiteral("ann@example.com"), QStringLiteral("Ann's laptop"));
    }

    Reply push(const QString& token, const std::vector<OJson>& rows)
    {
        return request("POST", server->url(QStringLiteral("/v1/sync")), rowsBody(rows), bearer(token));
    }
    Reply pull(const QString& token, const QString& since, int limit = 500)
    {
        // The server takes limits from 1 to 1000; the bad-request test sends 0 and 1001 and
        // expects both to be refused.
        return request("GET", server->url(QStringLiteral("/v1/sync?since=%1&limit=%2").arg(since).arg(limit)), {}, bearer(token));
    }
    // Every row of the account, paging through with the cursor.
    std::vector<OJson> pullAll(const QString& token, int limit = 500)
    {
        // The cursor is handed back exactly as the server gave it, starting from "0", until a page
        // says there is no more. The token must be one the server accepts: an error answer has no
        // rows, cursor or more to read. A small limit forces several pages; 1202 rows at the
        // default 500 come as 500, 500 and 202.
        std::vector<OJson> out;
        QString cursor = QStringLiteral("0");
        for (;;) {
            const OJson page = pull(token, cursor, limit).json();
            for (const OJson& r : page["rows"]) out.push_back(r);
            cursor = fromStd(page["cursor"].get<std::string>());
            if (!page["more"].get<bool>()) return out;
        }
    }

    // Members are destroyed in reverse order, so the server goes before the database it has open.
    // Swapping these two lines would take the database away from under a running process.
    std::unique_ptr<Database> db;
    std::unique_ptr<ServerProcess> server;
    QString ann;
};

TEST_P(Endpoints, MissingUnknownOrRevokedTokensAre401Everywhere)
{
    const QString revoked = server->token(QStringLiteral("ann@example.com"), QStringLiteral("old phone"));
    // This has to succeed before the loop, or the "revoked" case would be testing a token that
    // still works.
    ASSERT_EQ(request("DELETE", server->url(QStringLiteral("/v1/tokens/current")), {}, bearer(revoked)).status, 200);
    // The last case sends Ann's valid token without the Bearer scheme in front, so it is refused
    // for its form alone.
    const std::vector<std::pair<const char*, Headers>> who{
        {"none", {}}, {"unknown", bearer(QStringLiteral("kirro_nosuchtoken"))}, {"revoked", bearer(revoked)}, {"not bearer", {{"authorization", ann.toUtf8()}}}};
    // The list includes deleting the account. Were that call let through for the header that
    // carries Ann's real token, her account would be gone, which the check after the loops would
    // notice.
    const std::vector<std::pair<QByteArray, QString>> calls{{"GET", QStringLiteral("/v1/sync?since=0&limit=5")},
        {"POST", QStringLiteral("/v1/sync")}, {"GET", QStringLiteral("/v1/me")}, {"GET", QStringLiteral("/v1/tokens")},
        {"GET", QStringLiteral("/v1/connections")}, {"DELETE", QStringLiteral("/v1/account")}, {"POST", QStringLiteral("/v1/import")}};
    for (const auto& [label, headers] : who)
        for (const auto& [method, path] : calls) {
            // The POSTs carry a well-formed empty rows list, so for a sync the token is the one
            // thing wrong and a 401 cannot be a complaint about the body.
            const Reply r = request(method, server->url(path), method == "POST" ? rowsBody({}) : QByteArray(), headers);
            EXPECT_EQ(r.status, 401) << label << " " << method.constData() << " " << path.toStdString();
            // A missing "error" key reads as null here, so it fails the expectation instead of
            // throwing.
            EXPECT_TRUE(r.json().value("error", OJson()).is_string());
        }
    // Ann's own token still works: nothing above deleted her account.
    EXPECT_EQ(request("GET", server->url(QStringLiteral("/v1/me")), {}, bearer(ann)).json()["email"], "ann@example.com");
}

TEST_P(Endpoints, BadRowsAre400AndNothingOfTheRequestIsKept)
{
    // In the cases that send a row list, this valid row stands ahead of the bad one. If the server
    // stored rows as it read them, this one would turn up in the pull after the loop.
    const OJson good = item("01J0000000000000000000GOOD", "kept?", stamp(1));
    // Makes a row that is right except for one key, so each case has a single cause. A discarded
    // JSON value is the signal to remove the key altogether; any other value, the empty string
    // included, replaces what was there.
    const auto with = [&](const char* key, OJson value) {
        OJson r = item("01J00000000000000000000BAD", "x", stamp(2));
        if (value.is_discarded()) r.erase(key);
        else r[key] = std::move(value);
        return r;
    };
    // Several values have the right shape and are still wrong: 2024-02-30 is written like a date
    // but is no day, 2 is a number but not a flag, and "1" is text where depth needs a number. The
    // overlong text is 1,126,400 bytes, well below the size that gets a whole body refused with
    // 413, so it is the row that is judged.
    const std::vector<std::pair<const char*, QByteArray>> cases{
        {"not JSON", "{\"rows\": ["},
        {"rows not a list", R"({"rows": {}})"},
        {"no rows", R"({})"},
        {"row not an object", rowsBody({good, OJson(3)})},
        {"unknown table", rowsBody({good, with("table", "secrets")})},
        {"no id", rowsBody({good, with("id", OJson(OJson::value_t::discarded))})},
        {"empty id", rowsBody({good, with("id", "")})},
        {"id too long", rowsBody({good, with("id", std::string(129, 'a'))})},
        {"stamp not a stamp", rowsBody({good, with("hlc", "yesterday")})},
        {"stamp a number", rowsBody({good, with("hlc", 1734000000000)})},
        {"date not a date", rowsBody({good, with("date", "2024-02-30")})},
        {"text a number", rowsBody({good, with("text", 5)})},
        {"done two", rowsBody({good, with("done", 2)})},
        {"depth text", rowsBody({good, with("depth", "1")})},
        {"text too long", rowsBody({good, with("text", std::string(1100 * 1024, 'x'))})},
        {"id with a line break", rowsBody({good, with("id", "a\nb")})},
        {"deleted two", rowsBody({good, with("deleted", 2)})},
        {"note not a week", rowsBody({good, OJson{{"table", "notes"}, {"id", "monday"}, {"text", "x"}, {"hlc", stamp(3)}, {"deleted", 0}}})},
    };
    for (const auto& [label, body] : cases) {
        const Reply r = request("POST", server->url(QStringLiteral("/v1/sync")), body, bearer(ann));
        EXPECT_EQ(r.status, 400) << label;
        EXPECT_TRUE(r.json().value("error", OJson()).is_string()) << label << ": " << r.body.constData();
    }
    // One pull after all the cases is enough, since the account began empty and every request was
    // to be refused whole.
    EXPECT_TRUE(pullAll(ann).empty());
    for (const char* query : {"since=abc", "since=-1", "since=0&limit=0", "since=0&limit=1001", "since=0&limit=x"})
        EXPECT_EQ(request("GET", server->url(QStringLiteral("/v1/sync?") + QLatin1String(query)), {}, bearer(ann)).status, 400) << query;
}

TEST_P(Endpoints, ABodyOver8MBIs413)
{
    // This is 9,437,184 bytes of spaces, which is not JSON either. Getting 413 and not 400 shows
    // that the size is judged before the content.
    const QByteArray big(9 * 1024 * 1024, ' ');
    EXPECT_EQ(request("POST", server->url(QStringLiteral("/v1/sync")), big, bearer(ann)).status, 413);
    EXPECT_TRUE(pullAll(ann).empty());
}

TEST_P(Endpoints, NewerStampsWinAndPullsPageInChangeOrder)
{
    ASSERT_EQ(push(ann, {item("a", "one", stamp(10)), item("b", "two", stamp(10)), item("c", "three", stamp(10))}).status, 200);
    // Older and equal stamps lose; a newer one replaces and moves to the end.
    ASSERT_EQ(push(ann, {item("a", "older", stamp(9)), item("b", "same stamp", stamp(10)), item("c", "newer", stamp(11))}).status, 200);
    // By stamps: a keeps "one" because 9 is below 10, b keeps "two" because 10 is not above 10,
    // and c takes "newer" because 11 is above 10. The rows that lost must not move either, so a
    // and b stay ahead of c.
    const std::vector<OJson> all = pullAll(ann);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]["text"], "one");
    EXPECT_EQ(all[1]["text"], "two");
    EXPECT_EQ(all[2]["text"], "newer");
    // Rows come back in the wire form, keys in order.
    EXPECT_EQ(all[2], item("c", "newer", stamp(11)));

    // Pages of two: the first says more, the cursor moves on, the last does not.
    const OJson first = pull(ann, QStringLiteral("0"), 2).json();
    EXPECT_EQ(first["rows"].size(), 2u);
    EXPECT_TRUE(first["more"].get<bool>());
    const OJson second = pull(ann, fromStd(first["cursor"].get<std::string>()), 2).json();
    EXPECT_EQ(second["rows"].size(), 1u);
    EXPECT_FALSE(second["more"].get<bool>());
    const OJson empty = pull(ann, fromStd(second["cursor"].get<std::string>()), 2).json();
    EXPECT_TRUE(empty["rows"].empty());
    // An empty page hands back the cursor it was asked with, so a device that asks again with
    // nothing new neither skips ahead nor starts over.
    EXPECT_EQ(empty["cursor"], second["cursor"]);
    EXPECT_FALSE(empty["more"].get<bool>());

    // A change after the cursor is all the next pull brings.
    ASSERT_EQ(push(ann, {item("a", "edited", stamp(12))}).status, 200);
    // Row a was first in the earlier pages, behind this cursor. It comes back because a winning
    // write gives the row a new place at the end of the change order; a write that left its place
    // alone would be missed by devices that had already passed it.
    const OJson next = pull(ann, fromStd(second["cursor"].get<std::string>())).json();
    ASSERT_EQ(next["rows"].size(), 1u);
    EXPECT_EQ(next["rows"][0]["text"], "edited");
}

TEST_P(Endpoints, APushIsTakenAsIfItsRowsCameOneByOne)
{
    // The same row twice or more in one push: the newest stamp stays, and of
    // equal stamps the first; the pull order follows where the winner stood.
    ASSERT_EQ(push(ann, {item("a", "first", stamp(10)), item("b", "b first", stamp(5)), item("a", "newest", stamp(12)),
                  item("a", "older", stamp(11)), item("b", "b same stamp", stamp(5))})
                  .status,
        200);
    // Traced through the push: a goes from 10 to 12 and then refuses 11, and b keeps its first
    // text because 5 does not beat 5. The winning b stood second in the list and the winning a
    // third, so b is pulled first although a was named first.
    std::vector<OJson> all = pullAll(ann);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["text"], "b first");
    EXPECT_EQ(all[1]["text"], "newest");

    // More rows than one statement takes, half of them already stored: the
    // newer of each pair stays, and nothing is lost at the batch edges.
    constexpr int kStored = 600, kPushed = 1200;
    std::vector<OJson> first, second;
    for (int i = 0; i < kStored; ++i) first.push_back(item("r" + std::to_string(i), "stored", stamp(5)));
    // Even rows are pushed with stamp 6 and odd ones with 4, against a stored 5. So r0 becomes
    // "pushed" and r1 stays "stored", while from r600 on nothing is stored yet and even stamp 4
    // goes in.
    for (int i = 0; i < kPushed; ++i) second.push_back(item("r" + std::to_string(i), "pushed", stamp(i % 2 ? 4 : 6)));
    ASSERT_EQ(push(ann, first).status, 200);
    ASSERT_EQ(push(ann, second).status, 200);
    all = pullAll(ann);
    // The two extra rows are a and b from the first part of the test. Rows sent twice across a
    // page or batch edge would make the count too high, and lost ones too low.
    ASSERT_EQ(all.size(), size_t(kPushed) + 2);
    // Looked up by id because the rows are pulled in change order: the odd stored rows, which did
    // not change, come ahead of those the second push wrote.
    std::map<std::string, std::string> text;
    for (const OJson& r : all) text[r["id"].get<std::string>()] = r["text"].get<std::string>();
    for (int i = 0; i < kPushed; ++i)
        EXPECT_EQ(text["r" + std::to_string(i)], i < kStored && i % 2 ? "stored" : "pushed") << i;

    // A week's notes at the journal's limit in three-byte characters (about
    // 300 KB) is a row like any other.
    std::string notes;
    for (int i = 0; i < 100000; ++i) notes += "\u9031";
    const OJson week{{"table", "notes"}, {"id", "2024-W51"}, {"text", notes}, {"hlc", stamp(20)}, {"deleted", 0}};
    ASSERT_EQ(push(ann, {week}).status, 200);
    all = pullAll(ann);
    // The last row written is the last one pulled, so the notes are at the back. The whole row is
    // compared, which also shows that the long text came through without being cut.
    EXPECT_EQ(all.back(), week);
}

// Two requests sent at once; their answers.
std::pair<Reply, Reply> atOnce(const QUrl& first, const QByteArray& firstBody, const QUrl& second, const QByteArray& secondBody,
    const Headers& headers)
{
    // Declared before the replies so that it is destroyed after them. The manager is the parent of
    // its replies, and going first it would delete them while the unique pointers still held them.
    QNetworkAccessManager net;
    const auto send = [&](const QUrl& url, const QByteArray& body) {
        QNetworkRequest r(url);
        r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        for (const auto& [k, v] : headers) r.setRawHeader(k, v);
        return net.post(r, body);
    };
    // Both requests are started before the event loop runs again, so neither waits for the other's
    // answer. Which one the server commits first is left open, and callers have to accept either
    // order.
    std::unique_ptr<QNetworkReply> a(send(first, firstBody)), b(send(second, secondBody));
    // The result is not looked at here. A reply that has not finished has no status attribute,
    // which reads as 0, so the caller's check for 200 fails in that case.
    waitUntil([&] { return a->isFinished() && b->isFinished(); });
    const auto reply = [](QNetworkReply& r) {
        return Reply{r.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), r.readAll(), r.rawHeaderPairs()};
    };
    return {reply(*a), reply(*b)};
}

TEST_P(Endpoints, TwoProcessesPushingOneRowKeepTheNewerStampInEitherOrder)
{
    // A second server process on the same store, so two writers meet in the database and not
    // inside one program.
    ServerProcess second(db->url);
    const QString phone = server->token(QStringLiteral("ann@example.com"), QStringLiteral("phone"));
    // This device pushes nothing. A device is not told of its own pushes, so a socket that is to
    // count the changes of both Ann's laptop and her phone needs a third token.
    const QString watcher = server->token(QStringLiteral("ann@example.com"), QStringLiteral("watcher"));
    LiveClient told(server->base(), watcher);
    ASSERT_TRUE(told.open());
    // The ids are r0, r1 and so on in every round, so later rounds overwrite the same rows and the
    // account does not grow past 300.
    const auto body = [](int rows, const std::string& text, const std::string& hlc) {
        std::vector<OJson> list;
        for (int i = 0; i < rows; ++i) list.push_back(item("r" + std::to_string(i), text, hlc));
        return rowsBody(list);
    };
    // The number of rows that the push changed; 0 means all of them lost to newer stamps already
    // stored.
    const auto kept = [](const Reply& r) { return r.json()["kept"].get<int>(); };
    QString cursor = QStringLiteral("0");
    // Each round's rows since the last cursor: every row once, the newer text.
    const auto expectNewer = [&](int rows, const std::string& text) {
        const OJson page = pull(ann, cursor, 1000).json();
        ASSERT_EQ(page["rows"].size(), size_t(rows));
        for (const OJson& r : page["rows"]) EXPECT_EQ(r["text"], text);
        cursor = fromStd(page["cursor"].get<std::string>());
    };
    int changes = 0; // pushes that changed rows, each telling the watcher once
    // Each step uses the stamps n and n + 1, then n goes up by 2, so everything in a round is
    // newer than the round before: 10 and 11, then 12 and 13, and in the last of the eight rounds
    // 28 and 29.
    int n = 10;

    // One after the other, through different processes, in both orders.
    Reply r = request("POST", server->url(QStringLiteral("/v1/sync")), body(1, "old", stamp(n)), bearer(ann));
    ASSERT_EQ(kept(r), 1);
    r = request("POST", second.url(QStringLiteral("/v1/sync")), body(1, "new", stamp(n + 1)), bearer(phone));
    ASSERT_EQ(kept(r), 1);
    changes += 2;
    expectNewer(1, "new");
    n += 2;
    r = request("POST", second.url(QStringLiteral("/v1/sync")), body(1, "new 2", stamp(n + 1)), bearer(phone));
    ASSERT_EQ(kept(r), 1);
    // The older stamp arrives second and through the other process, so refusing it means comparing
    // with what that other process committed. It changes nothing, and so only one change is
    // counted for this pair.
    r = request("POST", server->url(QStringLiteral("/v1/sync")), body(1, "old 2", stamp(n)), bearer(ann));
    EXPECT_EQ(kept(r), 0);
    changes += 1;
    expectNewer(1, "new 2");

    // At once, many rows each, the newer stamp sent to either process.
    constexpr int kRows = 300;
    for (int round = 0; round < 8; ++round) {
        n += 2;
        const std::string newer = "newer " + std::to_string(round);
        const QByteArray oldBody = body(kRows, "older", stamp(n)), newBody = body(kRows, newer, stamp(n + 1));
        // Odd rounds send the newer stamp to the first process, even rounds to the second, so the
        // outcome cannot depend on which process got it or which request was sent first.
        const bool newerFirst = round % 2;
        const auto [a, b] = atOnce(server->url(QStringLiteral("/v1/sync")), newerFirst ? newBody : oldBody,
            second.url(QStringLiteral("/v1/sync")), newerFirst ? oldBody : newBody, bearer(ann));
        ASSERT_EQ(a.status, 200);
        ASSERT_EQ(b.status, 200);
        // The newer push keeps every row; the older one all or none of them,
        // by which committed first.
        const int newerKept = kept(newerFirst ? a : b), olderKept = kept(newerFirst ? b : a);
        EXPECT_EQ(newerKept, kRows);
        EXPECT_TRUE(olderKept == 0 || olderKept == kRows) << olderKept;
        // The newer push changes rows whatever the order and counts once. The older one counts as
        // well when it committed first: it then kept 300 rows, the newer one replaced them, and
        // the watcher is told twice.
        changes += 1 + (olderKept > 0);
        expectNewer(kRows, newer);
    }

    // Only pushes that changed rows told the watcher. Across processes the
    // word travels through the database, which only PostgreSQL carries.
    if (GetParam() == Backend::postgres) {
        // Waiting for "at least" would not notice a message too many, so one more push follows as
        // a marker. Its stamp, 33 after the last round, is above every earlier one and sure to
        // change the row. The exact count after it shows that no losing push had sent anything.
        ASSERT_TRUE(waitUntil([&] { return told.messages >= changes; }));
        ASSERT_EQ(request("POST", second.url(QStringLiteral("/v1/sync")), body(1, "last", stamp(n + 5)), bearer(phone)).status, 200);
        ASSERT_TRUE(waitUntil([&] { return told.messages > changes; }));
        EXPECT_EQ(told.messages, changes + 1);
    }
}

TEST_P(Endpoints, AccountsNeverSeeOrTouchEachOthersData)
{
    // Both accounts use the same row id, and Bob's stamp is the older one. If ids were shared
    // between accounts, his row would lose to Ann's and his pull could not show his own text.
    const QString bob = server->token(QStringLiteral("bob@example.com"), QStringLiteral("Bob's"));
    ASSERT_EQ(push(ann, {item("same-id", "ann's", stamp(1))}).status, 200);
    ASSERT_EQ(push(bob, {item("same-id", "bob's", stamp(0))}).status, 200);
    ASSERT_EQ(pullAll(ann).size(), 1u);
    EXPECT_EQ(pullAll(ann)[0]["text"], "ann's");
    EXPECT_EQ(pullAll(bob)[0]["text"], "bob's");

    const OJson annDevices = request("GET", server->url(QStringLiteral("/v1/tokens")), {}, bearer(ann)).json()["tokens"];
    ASSERT_EQ(annDevices.size(), 1u);
    const QString annDevice = fromStd(annDevices[0]["id"].get<std::string>());
    // Another account's device is answered with 404, the same as an id that does not exist, so the
    // answer does not tell Bob that the id is real.
    EXPECT_EQ(request("DELETE", server->url(QStringLiteral("/v1/tokens/") + annDevice), {}, bearer(bob)).status, 404);
    // Deleting Bob's account must go by account and not by row id, since Ann still holds a row
    // with the same id. The pull after it checks that.
    EXPECT_EQ(request("DELETE", server->url(QStringLiteral("/v1/account")), {}, bearer(bob)).status, 200);
    EXPECT_EQ(pullAll(ann).size(), 1u);
    EXPECT_EQ(request("GET", server->url(QStringLiteral("/v1/me")), {}, bearer(ann)).json()["email"], "ann@example.com");
}

TEST_P(Endpoints, DevicesAreListedAndRemovedOneByOne)
{
    const QString phone = server->token(QStringLiteral("ann@example.com"), QStringLiteral("Ann's phone"));
    const OJson list = request("GET", server->url(QStringLiteral("/v1/tokens")), {}, bearer(ann)).json()["tokens"];
    ASSERT_EQ(list.size(), 2u);
    // Found by name because the test expects nothing about the order of the list. "current"
    // depends on who asks: it marks the device whose token made the request.
    std::map<std::string, OJson> byName;
    for (const OJson& d : list) byName[d["name"].get<std::string>()] = d;
    EXPECT_TRUE(byName["Ann's laptop"]["current"].get<bool>());
    EXPECT_FALSE(byName["Ann's phone"]["current"].get<bool>());
    EXPECT_TRUE(byName["Ann's phone"]["created"].is_number_integer());
    EXPECT_TRUE(byName["Ann's phone"]["id"].is_string());

    const QString phoneId = fromStd(byName["Ann's phone"]["id"].get<std::string>());
    EXPECT_EQ(request("DELETE", server->url(QStringLiteral("/v1/tokens/") + phoneId), {}, bearer(ann)).status, 200);
    EXPECT_EQ(request("GET", server->url(QStringLiteral("/v1/me")), {}, bearer(phone)).status, 401);
    // Removing the same device again finds nothing, so a second try is told apart from the one
    // that worked.
    EXPECT_EQ(request("DELETE", server->url(QStringLiteral("/v1/tokens/") + phoneId), {}, bearer(ann)).status, 404);
    // Comes last because it ends the token the other calls were made with. The word "current" lets
    // a device sign itself out without knowing its own id.
    EXPECT_EQ(request("DELETE", server->url(QStringLiteral("/v1/tokens/current")), {}, bearer(ann)).status, 200);
    EXPECT_EQ(request("GET", server->url(QStringLiteral("/v1/me")), {}, bearer(ann)).status, 401);
}

TEST_P(Endpoints, ChatbotConnectionsAreListedAndRemoved)
{
    {
        // Writes the connection straight into the database that the running server has open. The
        // block closes this second handle before the requests, so the list has to come from what
        // was stored.
        server::ServerDb store(server->dbUrl(), QStringLiteral("test"));
        const auto account = store.accountByEmail(QStringLiteral("ann@example.com"));
        ASSERT_TRUE(account);
        store.addConnection(account->id, QStringLiteral("A chatbot"), {QStringLiteral("journal:read"), QStringLiteral("journal:write")});
    }
    const OJson list = request("GET", server->url(QStringLiteral("/v1/connections")), {}, bearer(ann)).json()["connections"];
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["client"], "A chatbot");
    EXPECT_EQ(list[0]["scope"], OJson::array({"journal:read", "journal:write"}));
    EXPECT_TRUE(list[0]["created"].is_number_integer());
    const QString id = fromStd(list[0]["id"].get<std::string>());
    const QString bob = server->token(QStringLiteral("bob@example.com"));
    // Bob has to try before Ann removes the connection. Afterwards the id would be unknown to
    // everyone, and his 404 would prove nothing.
    EXPECT_EQ(request("DELETE", server->url(QStringLiteral("/v1/connections/") + id), {}, bearer(bob)).status, 404);
    EXPECT_EQ(request("DELETE", server->url(QStringLiteral("/v1/connections/") + id), {}, bearer(ann)).status, 200);
    EXPECT_TRUE(request("GET", server->url(QStringLiteral("/v1/connections")), {}, bearer(ann)).json()["connections"].empty());
}

TEST_P(Endpoints, DeletingTheAccountTakesItsRowsAndEveryToken)
{
    const QString phone = server->token(QStringLiteral("ann@example.com"), QStringLiteral("phone"));
    ASSERT_EQ(push(ann, {item("a", "mine", stamp(1))}).status, 200);
    // The socket belongs to the phone while the laptop asks for the deletion, so its closing shows
    // that the account's other devices are cut off at once and not at their next request.
    LiveClient live(server->base(), phone);
    ASSERT_TRUE(live.open());
    EXPECT_EQ(request("DELETE", server->url(QStringLiteral("/v1/account")), {}, bearer(ann)).status, 200);
    EXPECT_EQ(request("GET", server->url(QStringLiteral("/v1/me")), {}, bearer(phone)).status, 401);
    EXPECT_TRUE(waitUntil([&] { return live.closed; }));
    // The same address starts again from nothing.
    const QString fresh = server->token(QStringLiteral("ann@example.com"));
    EXPECT_TRUE(pullAll(fresh).empty());
}

TEST_P(Endpoints, APushReachesTheAccountsOtherLiveSocketsOnly)
{
    const QString phone = server->token(QStringLiteral("ann@example.com"), QStringLiteral("phone"));
    const QString bob = server->token(QStringLiteral("bob@example.com"));
    LiveClient mine(server->base(), ann), other(server->base(), phone), stranger(server->base(), bob);
    // A socket with an unknown token is expected to be closed by the server. That is waited for
    // rather than asserted as a failed open.
    LiveClient nobody(server->base(), QStringLiteral("kirro_wrong"));
    ASSERT_TRUE(mine.open());
    ASSERT_TRUE(other.open());
    ASSERT_TRUE(stranger.open());
    EXPECT_TRUE(waitUntil([&] { return nobody.closed; }));

    ASSERT_EQ(push(ann, {item("a", "x", stamp(1))}).status, 200);
    ASSERT_TRUE(waitUntil([&] { return other.messages == 1; }));
    // A push that changes nothing tells no one. The phone's own push then
    // tells the laptop; everything the laptop was told arrived in order, so
    // its single message proves the first push did not reach it.
    ASSERT_EQ(push(ann, {item("a", "x", stamp(1))}).status, 200);
    ASSERT_EQ(push(phone, {item("b", "y", stamp(2))}).status, 200);
    ASSERT_TRUE(waitUntil([&] { return mine.messages == 1; }));
    // Bob's push is the last thing his socket is told; nothing of Ann's came first.
    ASSERT_EQ(push(bob, {item("c", "z", stamp(3))}).status, 200);
    // A push from Bob's first device would not be told to its own socket, so a second device of
    // his has to send the marker. When it arrives as message number 1, Ann's and the phone's
    // pushes before it cannot have reached him.
    const QString bob2 = server->token(QStringLiteral("bob@example.com"));
    ASSERT_EQ(push(bob2, {item("d", "w", stamp(4))}).status, 200);
    ASSERT_TRUE(waitUntil([&] { return stranger.messages == 1; }));
    EXPECT_EQ(other.messages, 1);
}

TEST_P(Endpoints, MeNamesTheAccount)
{
    const Reply r = request("GET", server->url(QStringLiteral("/v1/me")), {}, bearer(ann));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.json()["email"], "ann@example.com");
}

TEST_P(Endpoints, SigtermAnswersWhatWasAskedAndExitsZero)
{
    ASSERT_EQ(push(ann, {item("a", "kept", stamp(1))}).status, 200);
    EXPECT_EQ(server->stop(), 0);
    // What was answered is in the store for the next server.
    ServerProcess again(db->url);
    EXPECT_EQ(request("GET", again.url(QStringLiteral("/v1/sync?since=0&limit=10")), {}, bearer(ann)).json()["rows"].size(), 1u);
}

// ---- CSV import ---------------------------------------------------------------

OJson files(std::initializer_list<std::pair<const char*, const char*>> list)
{
    // Made an array from the start, so that an empty list would be sent as [] and not as null. The
    // text is copied into the JSON here, so callers may pass c_str() of their own strings.
    OJson out = OJson::array();
    for (const auto& [name, csv] : list) out.push_back(OJson{{"name", name}, {"csv", csv}});
    return OJson{{"files", out}};
}

TEST_P(Endpoints, ImportChecksFirstThenAddsAndReplaces)
{
    // The input mixes what spreadsheets write: lines ending in CRLF and in LF, a comma, doubled
    // quotes and a line break inside quoted fields, and empty cells. The id cells are empty, so
    // those rows are new and get their ids from the server.
    const OJson body = files({{"todos.csv", "date,depth,text,done,note,id\r\n2024-12-16,0,\"Buy milk, eggs\",0,0,\r\n"
                                            "2024-12-16,1,\"Call \"\"Bo\"\"\",1,0,\r\n"},
        {"food.csv", "date,meal,qty,name,kcal,protein,carbs,fat,fiber,id\n2024-12-16,Lunch,1,Soup,250,9.5,31,8,,\n"},
        {"notes.csv", "week,text\n2024-W51,\"Two\nlines\"\n"}});
    const QUrl dry = server->url(QStringLiteral("/v1/import?dry_run=1"));
    const Reply checked = request("POST", dry, dumpJson(body), bearer(ann));
    ASSERT_EQ(checked.status, 200) << checked.body.constData();
    EXPECT_TRUE(checked.json()["ok"].get<bool>());
    EXPECT_EQ(checked.json()["added"]["todos"], 2);
    EXPECT_EQ(checked.json()["added"]["food"], 1);
    EXPECT_EQ(checked.json()["added"]["notes"], 1);
    EXPECT_TRUE(pullAll(ann).empty()) << "a dry run keeps nothing";

    LiveClient other(server->base(), server->token(QStringLiteral("ann@example.com")));
    ASSERT_TRUE(other.open());
    ASSERT_EQ(request("POST", server->url(QStringLiteral("/v1/import")), dumpJson(body), bearer(ann)).status, 200);
    EXPECT_TRUE(waitUntil([&] { return other.messages == 1; }));
    std::vector<OJson> rows = pullAll(ann);
    ASSERT_EQ(rows.size(), 4u);
    std::map<std::string, OJson> byText;
    // Food rows have a name where the others have a text. The four rows have different labels, so
    // none overwrites another in the map.
    for (const OJson& r : rows) byText[r.contains("text") ? r["text"].get<std::string>() : r["name"].get<std::string>()] = r;
    EXPECT_EQ(byText["Buy milk, eggs"]["depth"], 0);
    EXPECT_EQ(byText["Call \"Bo\""]["done"], 1);
    EXPECT_EQ(byText["Call \"Bo\""]["depth"], 1);
    // The file has no sort column. The server gives sort keys that follow the order of the lines,
    // so the list looks the same in the journal as in the file.
    EXPECT_LT(byText["Buy milk, eggs"]["sort"].get<std::string>(), byText["Call \"Bo\""]["sort"].get<std::string>());
    EXPECT_EQ(byText["Soup"]["kcal"], 250);
    EXPECT_EQ(byText["Soup"]["protein"], 9.5);
    EXPECT_EQ(byText["Soup"]["carbs"], 31);
    // An empty cell becomes null, "not known", which is not the same as a fiber of 0.
    EXPECT_TRUE(byText["Soup"]["fiber"].is_null());
    EXPECT_EQ(byText["Two\nlines"]["id"], "2024-W51");

    // The export of what is there now imports as nothing new; an edited line
    // replaces its row.
    const std::string id = byText["Buy milk, eggs"]["id"].get<std::string>();
    const std::string again = "date,depth,text,done,note,id\r\n2024-12-16,0,\"Buy milk, eggs\",0,0," + id + "\r\n";
    const OJson same = request("POST", dry, dumpJson(files({{"todos.csv", again.c_str()}})), bearer(ann)).json();
    EXPECT_EQ(same["added"]["todos"], 0);
    EXPECT_EQ(same["replaced"]["todos"], 0);
    // One cell differs from the line before, done going from 0 to 1, so the row under that id
    // counts as replaced, not added, and the total stays at 4.
    const std::string edited = "date,depth,text,done,note,id\r\n2024-12-16,0,\"Buy milk, eggs\",1,0," + id + "\r\n";
    const OJson replaced =
        request("POST", server->url(QStringLiteral("/v1/import")), dumpJson(files({{"todos.csv", edited.c_str()}})), bearer(ann)).json();
    EXPECT_EQ(replaced["replaced"]["todos"], 1);
    EXPECT_EQ(replaced["added"]["todos"], 0);
    EXPECT_EQ(pullAll(ann).size(), 4u);
}

TEST_P(Endpoints, ImportProblemsComeAsAListAndNothingIsKept)
{
    const OJson body = files({{"todos.csv", "date,text\n2024-12-16,fine\n2024-13-01,bad month\n2024-12-17\n"},
        {"food.csv", "date,name,kcal\n2024-12-16,Soup,lots\n"}, {"photos.csv", "a\n1\n"}, {"training.csv", "text\nrun\n"},
        {"notes.csv", "week,text\n\"open quote,x\n"}});
    const Reply r = request("POST", server->url(QStringLiteral("/v1/import")), dumpJson(body), bearer(ann));
    EXPECT_EQ(r.status, 400);
    EXPECT_FALSE(r.json()["ok"].get<bool>());
    const OJson errors = r.json()["errors"];
    ASSERT_EQ(errors.size(), 6u) << r.body.constData();
    EXPECT_NE(errors[0].get<std::string>().find("todos.csv line 3"), std::string::npos);
    EXPECT_NE(errors[1].get<std::string>().find("todos.csv line 4"), std::string::npos);
    EXPECT_NE(errors[2].get<std::string>().find("food.csv line 2"), std::string::npos);
    EXPECT_NE(errors[3].get<std::string>().find("photos.csv"), std::string::npos);
    EXPECT_NE(errors[4].get<std::string>().find("training.csv"), std::string::npos);
    EXPECT_NE(errors[5].get<std::string>().find("notes.csv"), std::string::npos);
    EXPECT_TRUE(pullAll(ann).empty());
    // Sent without a token: the description of the import format can be read before signing in.
    const Reply guide = request("GET", server->url(QStringLiteral("/import.md")));
    EXPECT_EQ(guide.status, 200);
    EXPECT_TRUE(guide.body.contains("todos.csv"));
}

// Lines whose values the journal's own form of a row cannot hold are
// refused by line, in the dry run as in the import, and nothing is kept.
TEST_P(Endpoints, ImportRefusesLinesTheJournalCannotKeep)
{
    // The error is the start of the expected message, and short entries stop where the point of
    // the case is clear.
    struct Case {
        const char* file;
        const char* csv;
        const char* error;
    };
    // The cases sit on the rules' edges: protein without carbs and fat, 123456 and -5 against a
    // range of 0 to 99999, "nan", which number parsers often accept, a text of nothing but spaces
    // and a line break, and weeks 0 and 60.
    const Case cases[] = {
        {"food.csv", "date,name,meal,qty,kcal,protein\n2026-12-17,Skyr,Snack,1 cup,120,15\n",
            "food.csv line 2: protein, carbs and fat go together"},
        {"food.csv", "date,name,kcal,protein,carbs,fat\n2026-12-17,Bar,200,8,,4\n", "food.csv line 2: protein, carbs and fat"},
        {"food.csv", "date,name,kcal,fiber\n2026-12-17,Bread,80,3\n", "food.csv line 2: fiber goes with"},
        {"food.csv", "date,name,meal\n2026-12-17,Tea,Elevenses\n", "food.csv line 2: meal must be empty or a meal's name"},
        {"food.csv", "date,name,meal\n2026-12-17,Tea,\"Lunch: soup\"\n", "food.csv line 2: meal must be"},
        {"food.csv", "date,name,kcal\n2026-12-17,Feast,123456\n", "food.csv line 2: kcal must be a whole number from 0 to 99999"},
        {"food.csv", "date,name,kcal\n2026-12-17,Odd,-5\n", "food.csv line 2: kcal must be"},
        {"food.csv", "date,name,protein,carbs,fat\n2026-12-17,Odd,nan,1,1\n", "food.csv line 2: a number field"},
        {"food.csv", "date,name,qty\n2026-12-17,,\n", "food.csv line 2: the line names no food"},
        {"training.csv", "date,text\n2026-12-17,\"  \n \"\n", "training.csv line 2: the text is blank"},
        {"notes.csv", "week,text\n2026-W60,Late\n", "notes.csv line 2: week must be a week of its year"},
        {"notes.csv", "week,text\n2026-W00,Early\n", "notes.csv line 2: week must be"},
    };
    for (const Case& c : cases) {
        for (const char* path : {"/v1/import?dry_run=1", "/v1/import"}) {
            const Reply r = request("POST", server->url(QString::fromLatin1(path)), dumpJson(files({{c.file, c.csv}})), bearer(ann));
            EXPECT_EQ(r.status, 400) << c.csv;
            const OJson errors = r.json()["errors"];
            ASSERT_EQ(errors.size(), 1u) << c.csv << r.body.constData();
            // rfind with position 0 looks at the start alone, so this asks whether the message
            // begins with the expected text; anything else gives npos.
            EXPECT_EQ(errors[0].get<std::string>().rfind(c.error, 0), 0u) << errors[0].get<std::string>();
        }
    }
    // One character over the limit of 4000, to hold the exact edge. Both files with a text column
    // for a day are tried.
    const std::string longText(4001, 'x');
    const std::string tooLong = "date,text\n2026-12-17," + longText + "\n";
    for (const char* file : {"todos.csv", "training.csv"}) {
        const Reply r = request("POST", server->url(QStringLiteral("/v1/import")), dumpJson(files({{file, tooLong.c_str()}})), bearer(ann));
        EXPECT_EQ(r.status, 400);
        EXPECT_NE(r.body.indexOf("longer than the journal keeps (4000 characters)"), -1) << r.body.left(200).constData();
    }
    EXPECT_TRUE(pullAll(ann).empty());
}

// The names replace the plain index in the test's full name, so a failure shows which store it
// belongs to. GoogleTest takes only letters, digits and underscores here, and the names must
// differ.
INSTANTIATE_TEST_SUITE_P(Stores, Endpoints, ::testing::Values(Backend::sqlite, Backend::postgres),
    [](const auto& info) { return info.param == Backend::sqlite ? std::string("SQLite") : std::string("PostgreSQL"); });

// ---- the browser sign-in page -----------------------------------------------------

struct Form {
    QByteArray cookie; // "kirro_csrf=..."
    QString csrf;
    Reply page;
};

Form openPage(ServerProcess& server, const QString& query, const QByteArray& language = "en-US,en;q=0.9")
{
    Form f;
    f.page = request("GET", server.url(QStringLiteral("/auth/app?") + query), {}, {{"accept-language", language}});
    // Keeps the name and value and leaves out the attributes such as SameSite, which a browser
    // does not send back. Without a set-cookie header this is empty.
    f.cookie = f.page.header("set-cookie").split(';').value(0);
    const qsizetype at = f.page.body.indexOf("name=\"csrf\" value=\"");
    if (at >= 0) {
        // 19 is the length of the searched text, so from is the first character of the value,
        // which runs to the next quote. A page without the field, such as a refused one, leaves
        // csrf empty.
        const qsizetype from = at + 19;
        f.csrf = QString::fromLatin1(f.page.body.mid(from, f.page.body.indexOf('"', from) - from));
    }
    return f;
}

Reply post(ServerProcess& server, const Form& form, const QString& action, const QString& email, const QString& password,
    const Headers& extra = {}, const QString& port = QStringLiteral("5555"))
{
    QUrlQuery q;
    // Values are percent-encoded before they go in, because QUrlQuery would take a raw & or % as
    // part of the syntax: "correct horse" goes in as correct%20horse. The device name holds a
    // quote and angle brackets on purpose, to follow it through the page and back.
    for (const auto& [k, v] : std::initializer_list<std::pair<QString, QString>>{{QStringLiteral("csrf"), form.csrf},
             {QStringLiteral("port"), port}, {QStringLiteral("name"), QStringLiteral("Kirro on Ann's <laptop>")},
             {QStringLiteral("state"), QStringLiteral("0123456789abcdef0123456789abcdef")}, {QStringLiteral("email"), email},
             {QStringLiteral("password"), password}, {QStringLiteral("action"), action}})
        q.addQueryItem(k, QString::fromLatin1(QUrl::toPercentEncoding(v)));
    Headers h{{"content-type", "application/x-www-form-urlencoded"}, {"cookie", form.cookie}};
    h += extra;
    return request("POST", server.url(QStringLiteral("/auth/app")), q.query(QUrl::FullyEncoded).toUtf8(), h);
}

// One store is enough here, since the page is the subject. Every test gets a new server and
// database, which matters for the tests that use up the allowed failures and sign-ups. db must
// stay above server, whose start uses db.url.
class SignInPage : public ::testing::Test {
protected:
    Database db{Backend::sqlite};
    ServerProcess server{db.url};
    const QString query = QStringLiteral("port=5555&name=Kirro%20on%20Ann%27s%20%3Claptop%3E&state=0123456789abcdef0123456789abcdef");
};

TEST_F(SignInPage, SigningUpSendsTheBrowserBackToTheAppsLoopbackListenerOnly)
{
    const Form form = openPage(server, query);
    ASSERT_EQ(form.page.status, 200);
    EXPECT_TRUE(form.page.body.contains("<form method=\"post\""));
    EXPECT_TRUE(form.page.body.contains("Kirro on Ann&#39;s &lt;laptop&gt;")) << "the device name is shown escaped";
    EXPECT_TRUE(form.page.header("set-cookie").contains("SameSite=Strict"));
    EXPECT_FALSE(form.csrf.isEmpty());

    // Signed up with capitals, yet the account is later named, and signed in to, in lower case, so
    // one address cannot become two accounts by its spelling.
    const Reply r = post(server, form, QStringLiteral("signup"), QStringLiteral("Ann@Example.com"), QStringLiteral("correct horse"));
    ASSERT_EQ(r.status, 303) << r.body.constData();
    const QUrl back(QString::fromLatin1(r.header("location")));
    EXPECT_EQ(back.scheme(), u"http");
    EXPECT_EQ(back.host(), u"127.0.0.1");
    EXPECT_EQ(back.port(), 5555);
    EXPECT_EQ(back.path(), u"/callback");
    const QUrlQuery q(back);
    EXPECT_EQ(q.queryItemValue(QStringLiteral("state")), u"0123456789abcdef0123456789abcdef");
    // The token travels in the redirect's query and is decoded before use. Using it at once in a
    // request shows that what the app would receive is a working token.
    const QString token = q.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    const OJson devices = request("GET", server.url(QStringLiteral("/v1/tokens")), {}, bearer(token)).json()["tokens"];
    ASSERT_EQ(devices.size(), 1u);
    // The name is stored as it was typed; escaping belongs to the page that shows it, not to the
    // stored value.
    EXPECT_EQ(devices[0]["name"], "Kirro on Ann's <laptop>");
    EXPECT_EQ(request("GET", server.url(QStringLiteral("/v1/me")), {}, bearer(token)).json()["email"], "ann@example.com");

    // Signing in again on a fresh page gives a second device; signing up
    // with the same address is refused.
    const Reply again = post(server, openPage(server, query), QStringLiteral("signin"), QStringLiteral("ann@example.com"),
        QStringLiteral("correct horse"));
    EXPECT_EQ(again.status, 303);
    // Signing up with an address that is taken answers 409 even though the password is a different
    // one, and does not change the account's own.
    EXPECT_EQ(post(server, openPage(server, query), QStringLiteral("signup"), QStringLiteral("ann@example.com"),
                  QStringLiteral("another one"))
                  .status,
        409);
}

TEST_F(SignInPage, PostsWithoutThePagesOwnFormAreRefused)
{
    const Form form = openPage(server, query);
    Form noCookie = form;
    // The field still has its value while the cookie has none, so the two no longer match.
    noCookie.cookie = "kirro_csrf=";
    Form otherValue = form;
    otherValue.csrf = QStringLiteral("00000000000000000000000000000000");
    EXPECT_EQ(post(server, noCookie, QStringLiteral("signup"), QStringLiteral("a@example.com"), QStringLiteral("password1")).status, 403);
    EXPECT_EQ(post(server, otherValue, QStringLiteral("signup"), QStringLiteral("a@example.com"), QStringLiteral("password1")).status, 403);
    // Cookie and field are both right here; the foreign Origin header is reason enough to refuse.
    EXPECT_EQ(post(server, form, QStringLiteral("signup"), QStringLiteral("a@example.com"), QStringLiteral("password1"),
                  {{"origin", "https://evil.example"}})
                  .status,
        403);
    // No callback but the app's own: a port that is not one is refused.
    EXPECT_EQ(post(server, form, QStringLiteral("signup"), QStringLiteral("a@example.com"), QStringLiteral("password1"), {},
                  QStringLiteral("evil.example:80"))
                  .status,
        400);
    // Without a port there is nowhere to send the browser back to, so the page is refused before
    // any form is shown.
    EXPECT_EQ(openPage(server, QStringLiteral("name=x&state=y")).page.status, 400);
    // None of these made the account.
    EXPECT_EQ(post(server, openPage(server, query), QStringLiteral("signin"), QStringLiteral("a@example.com"),
                  QStringLiteral("password1"))
                  .status,
        401);
}

TEST_F(SignInPage, RepeatedFailuresAreRefusedWith429EvenWithTheRightPassword)
{
    ASSERT_EQ(post(server, openPage(server, query), QStringLiteral("signup"), QStringLiteral("ann@example.com"),
                  QStringLiteral("correct horse"))
                  .status,
        303);
    // Four wrong passwords are answered as plain failures and the fifth meets the limit. Each try
    // loads a new page, so a used form cannot be the cause of a refusal.
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(post(server, openPage(server, query), QStringLiteral("signin"), QStringLiteral("ann@example.com"),
                      QStringLiteral("wrong guess %1").arg(i))
                      .status,
            401)
            << i;
    const Reply fifth = post(server, openPage(server, query), QStringLiteral("signin"), QStringLiteral("ann@example.com"),
        QStringLiteral("wrong guess 5"));
    EXPECT_EQ(fifth.status, 429);
    EXPECT_TRUE(fifth.body.contains("Too many failed tries"));
    // The right password gets the same 429, so someone guessing cannot learn from the answer that
    // they have found it.
    EXPECT_EQ(post(server, openPage(server, query), QStringLiteral("signin"), QStringLiteral("ann@example.com"),
                  QStringLiteral("correct horse"))
                  .status,
        429);
}

TEST_F(SignInPage, SignUpsFromOneAddressAreLimitedWhileSignInsStillWork)
{
    // Five accounts from one address are allowed, and each must really be made, as the sixth is
    // only refused after five successes.
    for (int i = 1; i <= 5; ++i)
        ASSERT_EQ(post(server, openPage(server, query), QStringLiteral("signup"), QStringLiteral("user%1@example.com").arg(i),
                      QStringLiteral("correct horse"))
                      .status,
            303)
            << i;
    const Reply sixth = post(server, openPage(server, query), QStringLiteral("signup"), QStringLiteral("user6@example.com"),
        QStringLiteral("correct horse"));
    EXPECT_EQ(sixth.status, 429);
    EXPECT_TRUE(sixth.body.contains("Too many new accounts from this address. Try again in 1 minutes.")) << sixth.body.constData();
    // A 401 and not a 429 says two things: the account does not exist, and the sign-up limit does
    // not hold back sign-ins.
    EXPECT_EQ(post(server, openPage(server, query), QStringLiteral("signin"), QStringLiteral("user6@example.com"),
                  QStringLiteral("correct horse"))
                  .status,
        401)
        << "the refused sign-up made no account";

    // Signing in is not signing up: from this address and from another.
    EXPECT_EQ(post(server, openPage(server, query), QStringLiteral("signin"), QStringLiteral("user1@example.com"),
                  QStringLiteral("correct horse"))
                  .status,
        303);
    const Form form = openPage(server, query);
    QUrlQuery q;
    // The form is built by hand because post() has no way to choose the address the request comes
    // from. The page itself was loaded from the usual address, so the form also works when it is
    // sent from another.
    for (const auto& [k, v] : std::initializer_list<std::pair<QString, QString>>{{QStringLiteral("csrf"), form.csrf},
             {QStringLiteral("port"), QStringLiteral("5555")}, {QStringLiteral("name"), QStringLiteral("Kirro")},
             {QStringLiteral("state"), QStringLiteral("0123456789abcdef0123456789abcdef")},
             {QStringLiteral("email"), QStringLiteral("user2@example.com")}, {QStringLiteral("password"), QStringLiteral("correct horse")},
             {QStringLiteral("action"), QStringLiteral("signin")}})
        q.addQueryItem(k, QString::fromLatin1(QUrl::toPercentEncoding(v)));
    RawClient elsewhere(QUrl(server.base()), QHostAddress(QStringLiteral("127.0.0.2")));
    elsewhere.ask("POST", QStringLiteral("/auth/app"), q.query(QUrl::FullyEncoded).toUtf8(),
        {{"content-type", "application/x-www-form-urlencoded"}, {"cookie", form.cookie}});
    const Reply signedIn = elsewhere.answer();
    EXPECT_EQ(signedIn.status, 303) << signedIn.body.constData();
    EXPECT_TRUE(signedIn.header("location").startsWith("http://127.0.0.1:5555/callback?token="));
}

TEST_F(SignInPage, SpeaksGermanToAGermanBrowser)
{
    const Form de = openPage(server, query, "de-DE,de;q=0.9,en;q=0.5");
    EXPECT_TRUE(de.page.body.contains("<html lang=\"de\">"));
    EXPECT_TRUE(de.page.body.contains("Anmelden"));
    // The language goes by each request's own header. post() sends none unless told, so it is
    // given again here for the error to come in German.
    const Reply wrong = post(server, de, QStringLiteral("signin"), QStringLiteral("nobody@example.com"), QStringLiteral("password1"),
        {{"accept-language", "de"}});
    EXPECT_EQ(wrong.status, 401);
    EXPECT_TRUE(wrong.body.contains("Falsche E-Mail-Adresse")) << wrong.body.constData();
    // German in second place is not enough: with French first, the page falls back to English.
    EXPECT_TRUE(openPage(server, query, "fr-FR,de;q=0.5").page.body.contains("<html lang=\"en\">"));
}

// ---- the stored text of a row -------------------------------------------------

TEST(CanonicalText, IsTheTextOfTheCanonicalWireForm)
{
    // Rows as peers may send them: keys out of order, flags as booleans,
    // absent or null columns, extra keys, escapes and non-ASCII text.
    const std::vector<OJson> rows{
        item("a", "plain", stamp(1)),
        OJson{{"deleted", true}, {"note", false}, {"done", true}, {"hlc", stamp(2)}, {"text", "quote \" back\\slash \u00e9\u9031 \U0001F600"},
            {"depth", 3}, {"sort", "Vb"}, {"date", "2024-12-16"}, {"id", "b"}, {"table", "items"}, {"extra", 1}},
        OJson{{"table", "food"}, {"id", "f"}, {"date", "2024-12-17"}, {"meal", "breakfast"}, {"sort", "V"}, {"qty", "2"},
            {"name", "egg"}, {"kcal", 155.5}, {"protein", nullptr}, {"carbs", 1}, {"fat", 1e-7}, {"hlc", stamp(3)}},
        OJson{{"table", "training"}, {"id", "t"}, {"date", "2024-12-18"}, {"sort", "V"}, {"text", "5 km"}, {"hlc", stamp(4)},
            {"deleted", nullptr}},
        OJson{{"table", "notes"}, {"id", "2024-W51"}, {"text", "tab\there"}, {"hlc", stamp(5)}, {"deleted", 1}},
        OJson{{"table", "settings"}, {"id", "theme"}, {"value", "{\"dark\":true}"}, {"hlc", stamp(6)}, {"deleted", 0}},
    };
    for (const OJson& r : rows) {
        // The writer is compared on rows that the wire check accepts. A message from the check
        // means the example row itself is wrong, not the writer.
        ASSERT_FALSE(Db::wireRowProblem(r)) << r.dump();
        std::string text;
        server::CanonicalText(text).append(r);
        // Compared byte for byte with the text made by building the canonical JSON first and
        // dumping it, so key order, number form and escaping all have to agree, not just the
        // meaning.
        EXPECT_EQ(text, dumpJson(Db::canonicalWireRow(r)).toStdString());
    }
    // Rows written one after another into one buffer.
    std::string all, each;
    {
        // The block ends the writer before the buffer is compared, as the temporary in the loop
        // above ends with its statement. Rows follow each other with nothing between them, so the
        // expected text is the single texts joined.
        server::CanonicalText canonical(all);
        for (const OJson& r : rows) canonical.append(r);
    }
    for (const OJson& r : rows) each += dumpJson(Db::canonicalWireRow(r)).toStdString();
    EXPECT_EQ(all, each);
}

// ---- what only one store shows --------------------------------------------------

TEST(ServerOnSqlite, TokensAreStoredOnlyAsHashes)
{
    Database db(Backend::sqlite);
    ServerProcess server(db.url);
    const QString token = server.token(QStringLiteral("ann@example.com"));
    // Shows first that the token is in use. Otherwise not finding it in the files would say
    // nothing.
    ASSERT_EQ(request("GET", server.url(QStringLiteral("/v1/me")), {}, bearer(token)).status, 200);
    // Stopped before the files are read, so they hold everything the server wrote.
    EXPECT_EQ(server.stop(), 0);
    QByteArray bytes;
    // Reads every file in the folder, not just the database, because SQLite may keep recent writes
    // in files beside it.
    for (const QString& name : QDir(db.dir->path()).entryList(QDir::Files)) {
        QFile f(db.dir->filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        bytes += f.readAll();
    }
    EXPECT_FALSE(bytes.contains(token.toUtf8()));
    // Finding the hash shows that the search looks in the right place, which gives the line before
    // it its weight.
    EXPECT_TRUE(bytes.contains(server::ServerDb::hashSecret(token).toUtf8()));
}

TEST(ServerOnPostgres, APushOnOneProcessReachesLiveSocketsOfAnother)
{
    if (!Postgres::missing().isEmpty()) GTEST_SKIP() << "PostgreSQL skipped: " << Postgres::missing().toStdString();
    Database db(Backend::postgres);
    ServerProcess first(db.url), second(db.url);
    const QString laptop = first.token(QStringLiteral("ann@example.com"), QStringLiteral("laptop"));
    const QString phone = first.token(QStringLiteral("ann@example.com"), QStringLiteral("phone"));
    // Both sockets are on the second process while the first push goes to the first. So the word
    // about which device pushed has to cross over too, or the laptop would be told of its own
    // change.
    LiveClient onSecond(second.base(), phone), ownOnSecond(second.base(), laptop);
    ASSERT_TRUE(onSecond.open());
    ASSERT_TRUE(ownOnSecond.open());
    ASSERT_EQ(request("POST", first.url(QStringLiteral("/v1/sync")), rowsBody({item("a", "x", stamp(1))}), bearer(laptop)).status, 200);
    ASSERT_TRUE(waitUntil([&] { return onSecond.messages == 1; }));
    // The phone's push on the second process then reaches the laptop there:
    // its first message, so the laptop's own push did not.
    ASSERT_EQ(request("POST", second.url(QStringLiteral("/v1/sync")), rowsBody({item("b", "y", stamp(2))}), bearer(phone)).status, 200);
    ASSERT_TRUE(waitUntil([&] { return ownOnSecond.messages == 1; }));
    // The phone's own push did not come back to it, so it still has just the laptop's message.
    EXPECT_EQ(onSecond.messages, 1);
    // Both processes serve the same rows.
    EXPECT_EQ(request("GET", second.url(QStringLiteral("/v1/sync?since=0&limit=10")), {}, bearer(laptop)).json()["rows"].size(), 2u);
}

} // namespace
