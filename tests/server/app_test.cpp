// The app's own Sync, API client, live socket and sign-in listener against
// the real kirro-server: two devices sign in (one through the sign-in page,
// one with an operator token), edit, converge, and use the account
// operations.

#include "server_harness.h"

#include "../support/loopback.h"
#include "base/clock.h"
#include "store/store.h"
#include "sync/sync.h"

#include <QTimer>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace kirro;
using namespace kirro::test;

namespace {

struct Device {
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    std::optional<QString> token;
    std::unique_ptr<Sync> sync;

    Device(const QString& base, std::optional<QString> secret, const QString& name) : token(std::move(secret))
    {
        store = std::make_unique<Store>(dir.path());
        sync = std::make_unique<Sync>(
            name, nullptr, [this] { return token; }, [base] { return base; }, *store,
            [this](const QString& t) { token = t.isEmpty() ? std::nullopt : std::optional<QString>(t); });
    }
    Day& day() { return store->day(QDate(2024, 12, 17)); }
    void edit() { store->changed(WeekId::of(QDate(2024, 12, 17))); }
    QStringList texts()
    {
        QStringList out;
        for (const Item& i : day().items) out.append(i.text + (i.done ? QStringLiteral(" [x]") : QString()));
        return out;
    }
};

// What a browser does with the sign-in page: open it, sign up, follow the
// redirect to the app's listener.
void browse(const QUrl& page, const QString& email, const QString& password)
{
    const Reply form = request("GET", page);
    const QByteArray cookie = form.header("set-cookie").split(';').value(0);
    const QUrlQuery asked(page);
    auto field = [&](const char* name) {
        const QByteArray key = "name=\"" + QByteArray(name) + "\" value=\"";
        const qsizetype at = form.body.indexOf(key) + key.size();
        return QString::fromUtf8(form.body.mid(at, form.body.indexOf('"', at) - at));
    };
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("csrf"), field("csrf"));
    q.addQueryItem(QStringLiteral("port"), field("port"));
    q.addQueryItem(QStringLiteral("name"), QString::fromLatin1(QUrl::toPercentEncoding(asked.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded))));
    q.addQueryItem(QStringLiteral("state"), field("state"));
    q.addQueryItem(QStringLiteral("email"), QString::fromLatin1(QUrl::toPercentEncoding(email)));
    q.addQueryItem(QStringLiteral("password"), QString::fromLatin1(QUrl::toPercentEncoding(password)));
    q.addQueryItem(QStringLiteral("action"), QStringLiteral("signup"));
    const Reply posted = request("POST", QUrl(page.toString(QUrl::RemoveQuery)), q.query(QUrl::FullyEncoded).toUtf8(),
        {{"content-type", "application/x-www-form-urlencoded"}, {"cookie", cookie}});
    ASSERT_EQ(posted.status, 303) << posted.body.constData();
    const Reply back = request("GET", QUrl(QString::fromLatin1(posted.header("location"))));
    EXPECT_EQ(back.status, 200);
}

struct AppOnServer : ::testing::Test {
    // The server stamps what it writes (an import) by its own clock, and a
    // device refuses stamps far ahead of its own: start the devices at now.
    FakeClock clock{QDateTime::currentMSecsSinceEpoch()};
    Database db{Backend::sqlite};
    ServerProcess server{db.url};
    Device a{server.base(), std::nullopt, QStringLiteral("Kirro on laptop")};
    std::unique_ptr<Device> b;

    void SetUp() override
    {
        // A signs up through the page; the desktop then gets a token for the
        // same account from the operator.
        a.sync->setOpener([](const QUrl& url) {
            QTimer::singleShot(0, [url] { browse(url, QStringLiteral("ann@example.com"), QStringLiteral("correct horse")); });
            return true;
        });
        std::optional<std::optional<QString>> result;
        a.sync->signIn([&](std::optional<QString> r) { result = std::move(r); });
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        ASSERT_FALSE(result->has_value()) << result->value().toStdString();
        b = std::make_unique<Device>(server.base(), server.token(QStringLiteral("ann@example.com"), QStringLiteral("Kirro on desktop")),
            QStringLiteral("Kirro on desktop"));
        b->sync->start();
        ASSERT_TRUE(waitUntil([&] { return a.sync->liveOpen() && b->sync->liveOpen() && idle(); }));
    }
    bool idle() { return a.sync->state() == SyncState::idle && b->sync->state() == SyncState::idle; }
    void settle(const std::function<bool()>& arrived)
    {
        clock.advance(600);
        clock.advance(2000);
        ASSERT_TRUE(waitUntil([&] { return arrived() && idle(); }));
        clock.advance(8000);
        ASSERT_TRUE(waitUntil([&] { return idle(); }));
    }
};

TEST_F(AppOnServer, TwoDevicesEditAndConvergeThroughTheLiveSocket)
{
    EXPECT_EQ(a.sync->email(), std::optional<QString>(QStringLiteral("ann@example.com")));
    a.day().items.append(Item(QStringLiteral("Buy milk")));
    a.edit();
    settle([&] { return b->texts() == QStringList{QStringLiteral("Buy milk")}; });

    b->day().items[0].done = true;
    b->edit();
    settle([&] { return a.texts() == QStringList{QStringLiteral("Buy milk [x]")}; });

    a.day().items.clear();
    a.edit();
    settle([&] { return b->texts().isEmpty(); });
    EXPECT_TRUE(b->texts().isEmpty());
}

TEST_F(AppOnServer, DevicesImportRemovalAndDeletionThroughTheAppsClient)
{
    std::vector<OJson> devices;
    bool listed = false;
    a.sync->devices([&](std::exception_ptr e, std::vector<OJson> list) {
        EXPECT_FALSE(e);
        devices = std::move(list);
        listed = true;
    });
    ASSERT_TRUE(waitUntil([&] { return listed; }));
    ASSERT_EQ(devices.size(), 2u);
    std::map<std::string, OJson> byName;
    for (const OJson& d : devices) byName[d["name"].get<std::string>()] = d;
    EXPECT_TRUE(byName["Kirro on laptop"]["current"].get<bool>());
    EXPECT_FALSE(byName["Kirro on desktop"]["current"].get<bool>());

    // A CSV import through the app: the dry run changes nothing, the real
    // one reaches both journals.
    std::optional<OJson> answer;
    const std::vector<CsvFile> files{{QStringLiteral("todos.csv"), QStringLiteral("date,text\n2024-12-17,Imported\n")}};
    a.sync->importCsv(files, true, [&](std::exception_ptr e, OJson r) {
        EXPECT_FALSE(e);
        answer = std::move(r);
    });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ((*answer)["added"]["todos"], 1);
    answer.reset();
    a.sync->importCsv(files, false, [&](std::exception_ptr e, OJson r) {
        EXPECT_FALSE(e);
        answer = std::move(r);
    });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    settle([&] { return a.texts() == QStringList{QStringLiteral("Imported")} && b->texts() == QStringList{QStringLiteral("Imported")}; });

    // A removes the desktop: its next pass is refused and it signs out.
    bool removed = false;
    a.sync->removeDevice(fromStd(byName["Kirro on desktop"]["id"].get<std::string>()), [&](std::exception_ptr e) {
        EXPECT_FALSE(e);
        removed = true;
    });
    ASSERT_TRUE(waitUntil([&] { return removed; }));
    b->sync->now();
    ASSERT_TRUE(waitUntil([&] { return b->sync->state() == SyncState::signedOut; }));
    EXPECT_FALSE(b->token.has_value());

    bool deleted = false;
    a.sync->deleteAccount([&](std::exception_ptr e) {
        EXPECT_FALSE(e);
        deleted = true;
    });
    ASSERT_TRUE(waitUntil([&] { return deleted; }));
    EXPECT_EQ(a.sync->state(), SyncState::signedOut);
    // The journal on the device stays.
    EXPECT_EQ(a.texts(), QStringList{QStringLiteral("Imported")});
}

} // namespace
