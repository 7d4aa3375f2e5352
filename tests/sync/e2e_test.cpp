// Two journals in two data folders, signed in to one fake account, syncing
// through the fake server and its live sockets.

#include "fake_server.h"
#include "store/store.h"
#include "sync/sync.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using namespace kirro;
using namespace kirro::test;

namespace {

struct Device {
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    std::optional<QString> token;
    std::unique_ptr<Sync> sync;

    Device(FakeServer& server, const QString& secret) : token(secret)
    {
        store = std::make_unique<Store>(dir.path());
        sync = std::make_unique<Sync>(
            QStringLiteral("Kirro on test"), nullptr, [this] { return token; }, [&server] { return server.base(); }, *store,
            [this](const QString& t) { token = t.isEmpty() ? std::nullopt : std::optional<QString>(t); });
    }
    Day& day() { return store->day(QDate(2024, 12, 17)); }
    void edit() { store->changed(WeekId::of(QDate(2024, 12, 17))); }
    QStringList texts()
    {
        QStringList out;
        for (const Item& i : day().items) out.append(i.text);
        return out;
    }
    int dirtyRows() { return store->db().query(QStringLiteral("SELECT id FROM items WHERE dirty = 1")).size(); }
};

struct EndToEnd : ::testing::Test {
    FakeClock clock{1734430000000LL};
    FakeServer server;
    QString account = server.addAccount(QStringLiteral("ann@example.com"));
    Device a{server, server.addToken(account, QStringLiteral("A"))};
    Device b{server, server.addToken(account, QStringLiteral("B"))};

    void SetUp() override
    {
        a.sync->start();
        b.sync->start();
        ASSERT_TRUE(waitUntil([&] { return a.sync->liveOpen() && b.sync->liveOpen() && idle(); }));
    }
    bool idle() { return a.sync->state() == SyncState::idle && b.sync->state() == SyncState::idle; }
    // Save timer, then the pass 2 s later; the live socket does the rest,
    // in its own time, so wait until the change has arrived. A week edited
    // in the last 8 s takes pulled rows when its stale timer fires, so time
    // moves on past that too before the next step.
    void settle(const std::function<bool()>& arrived)
    {
        clock.advance(600);
        clock.advance(2000);
        ASSERT_TRUE(waitUntil([&] { return arrived() && idle(); }));
        clock.advance(8000);
        ASSERT_TRUE(waitUntil([&] { return idle(); }));
    }
};

TEST_F(EndToEnd, EditsTravelBothWaysWithoutThePeriodicTimer)
{
    const int bPulls = server.count("GET", "/v1/sync");
    a.day().items.append(Item(QStringLiteral("Buy milk")));
    a.edit();
    settle([&] { return b.texts() == QStringList{QStringLiteral("Buy milk")}; });
    EXPECT_EQ(b.texts(), QStringList{QStringLiteral("Buy milk")});
    // Well before the 300 s timer: B pulled because its socket said so.
    EXPECT_GT(server.count("GET", "/v1/sync"), bPulls);

    b.day().items[0].text = QStringLiteral("Buy oat milk");
    b.edit();
    settle([&] { return a.texts() == QStringList{QStringLiteral("Buy oat milk")}; });
    EXPECT_EQ(a.texts(), QStringList{QStringLiteral("Buy oat milk")});

    a.day().items.clear();
    a.edit();
    settle([&] { return b.texts().isEmpty(); });
    EXPECT_TRUE(b.texts().isEmpty());
    // The row stays, marked deleted.
    const QList<Row> rows = b.store->db().query(QStringLiteral("SELECT deleted, text FROM items"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value(QStringLiteral("deleted")).toInt(), 1);
    EXPECT_EQ(a.dirtyRows(), 0);
    EXPECT_EQ(b.dirtyRows(), 0);
}

TEST_F(EndToEnd, RowEditedDuringAPushGoesAfterwards)
{
    a.day().items.append(Item(QStringLiteral("Draft")));
    a.edit();
    // The held push's own body: other requests (B's profile fetch) may reach
    // the server after it, depending on the machine's load.
    QList<QPointer<QTcpSocket>> held;
    QByteArray first;
    server.intercept = [&](const ServerRequest& r, QTcpSocket* s) {
        if (r.method != u"POST" || r.url.path() != u"/v1/sync" || !held.isEmpty()) return false;
        held.append(s);
        first = r.body;
        return true;
    };
    clock.advance(600);
    clock.advance(2000);
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));
    a.day().items[0].text = QStringLiteral("Final");
    a.edit();
    a.store->save();
    EXPECT_EQ(a.dirtyRows(), 1);
    // The server took the first version.
    EXPECT_TRUE(first.contains("Draft"));
    server.intercept = nullptr;
    held[0]->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
    settle([&] { return a.dirtyRows() == 0 && b.texts() == QStringList{QStringLiteral("Final")}; });
    EXPECT_EQ(a.dirtyRows(), 0);
    EXPECT_EQ(b.texts(), QStringList{QStringLiteral("Final")});
}

} // namespace
