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
#include <map>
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

// ---- imported rows as the journal keeps them ----------------------------------------

// What the account holds on the server, each row's stored text by table and id.
std::map<std::string, std::string> serverRows(const ServerProcess& server, const QString& token)
{
    std::map<std::string, std::string> out;
    QString cursor = QStringLiteral("0");
    for (;;) {
        const OJson page = request("GET", server.url(QStringLiteral("/v1/sync?since=%1&limit=500").arg(cursor)), {}, bearer(token)).json();
        for (const OJson& r : page["rows"]) out[r["table"].get<std::string>() + '/' + r["id"].get<std::string>()] = dumpJson(r).toStdString();
        cursor = fromStd(page["cursor"].get<std::string>());
        if (!page["more"].get<bool>()) return out;
    }
}

class ImportKept : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        if (GetParam() == Backend::postgres && !Postgres::missing().isEmpty())
            GTEST_SKIP() << "PostgreSQL suite skipped: " << Postgres::missing().toStdString();
        db = std::make_unique<Database>(GetParam());
        server = std::make_unique<ServerProcess>(db->url);
        token = server->token(QStringLiteral("ann@example.com"));
        device = std::make_unique<Device>(server->base(), token, QStringLiteral("Kirro on laptop"));
        device->sync->start();
        ASSERT_TRUE(waitUntil([&] { return device->sync->liveOpen() && idle(); }));
    }
    bool idle() { return device->sync->state() == SyncState::idle; }
    void settle(const std::function<bool()>& arrived = [] { return true; })
    {
        clock.advance(600);
        clock.advance(2000);
        ASSERT_TRUE(waitUntil([&] { return arrived() && idle(); }));
        clock.advance(8000);
        ASSERT_TRUE(waitUntil([&] { return idle(); }));
    }
    OJson import(const std::vector<CsvFile>& files, bool dryRun)
    {
        std::optional<OJson> answer;
        device->sync->importCsv(files, dryRun, [&](std::exception_ptr e, OJson r) {
            EXPECT_FALSE(e);
            answer = std::move(r);
        });
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
        return answer.value_or(OJson());
    }
    Day& day(int d) { return device->store->day(QDate(2026, 12, d)); }
    // Ticks the to-do of that text on day d through the Store and checks
    // that the save of its week changed no other row on the server.
    void tickChangesNothingElse(int d, const QString& text)
    {
        const std::map<std::string, std::string> before = serverRows(*server, token);
        Item* tick = nullptr;
        for (Item& i : day(d).items)
            if (i.text == text) tick = &i;
        ASSERT_TRUE(tick);
        tick->done = true;
        const std::string ticked = "items/" + tick->uid.toStdString();
        device->store->changed(WeekId::of(QDate(2026, 12, d)));
        settle([&] { return serverRows(*server, token).at(ticked) != before.at(ticked); });
        const std::map<std::string, std::string> after = serverRows(*server, token);
        EXPECT_EQ(after.size(), before.size()) << "the save added or removed rows";
        for (const auto& [key, text] : before) {
            if (key == ticked) continue;
            EXPECT_EQ(after.count(key) ? after.at(key) : std::string(), text) << key;
        }
    }

    FakeClock clock{QDateTime::currentMSecsSinceEpoch()};
    std::unique_ptr<Database> db;
    std::unique_ptr<ServerProcess> server;
    QString token;
    std::unique_ptr<Device> device;
};

// Lines the day's text cannot hold as they are written (part of a food
// line's values in other columns, a space in a quantity, a level below no
// row, a line break in a training text, white space around a note) are kept
// as the app's own save keeps the same words: a later save of the week, here
// a ticked to-do, rewrites none of them.
TEST_P(ImportKept, ALaterSaveOfTheWeekRewritesNoImportedRow)
{
    day(17).items.append(Item(QStringLiteral("Tick me")));
    day(17).food = QStringLiteral("Breakfast\n2 eggs");
    device->store->changed(WeekId::of(QDate(2026, 12, 17)));
    settle();

    const QString week = WeekId::of(QDate(2026, 12, 17)).toString();
    const std::vector<CsvFile> files{
        {QStringLiteral("food.csv"),
            QStringLiteral("date,name,meal,qty,kcal,protein,carbs,fat,fiber\n"
                           "2026-12-17,Kefir,Snack,1 glass,110,8,9,4,\n"
                           "2026-12-17,Skyr,Snack,1 cup,120,15,4,0.24,1.26\n"
                           "2026-12-17,Apple,,1,95,,,,\n"
                           "2026-12-17,\"Oats, rolled\", breakfast ,50 g,190,6.5,33.4,3.2,\n"
                           "2026-12-19,Lunch,,,,,,,\n"
                           "2026-12-19,Bar P5,,,,10,20,5,\n")},
        {QStringLiteral("todos.csv"),
            QStringLiteral("date,depth,text,done,note\n"
                           "2026-12-17,3,Under tick me,0,0\n"
                           "2026-12-18,5,\"First line\nsecond line\",0,0\n"
                           "2026-12-18,40,Too deep,1,0\n")},
        {QStringLiteral("training.csv"), QStringLiteral("date,text\n2026-12-17,\"Squats 5x5  \r\n\n  Bench 3x8\"\n2026-12-16,Run 5k\n")},
        {QStringLiteral("notes.csv"), QStringLiteral("week,text\n%1,\"  Notes for the week \n\"\n").arg(week)},
    };
    const OJson checked = import(files, true);
    ASSERT_TRUE(checked["ok"].get<bool>()) << checked.dump();
    const OJson done = import(files, false);
    ASSERT_TRUE(done["ok"].get<bool>()) << done.dump();
    EXPECT_EQ(checked["added"], done["added"]) << "the dry run counts what the import does";
    EXPECT_EQ(done["added"], (OJson{{"todos", 3}, {"food", 6}, {"training", 3}, {"notes", 1}}));
    settle([&] { return day(19).food.contains(QStringLiteral("Bar")) && !device->store->week(WeekId::of(QDate(2026, 12, 17))).notes.isEmpty(); });

    // Stored in the form the journal writes.
    std::map<std::string, OJson> stored;
    for (const auto& [key, text] : serverRows(*server, token)) {
        const OJson r = OJson::parse(text);
        const std::string table = r["table"].get<std::string>();
        stored[table + ':' + r[table == "food" ? "name" : "text"].get<std::string>()] = r;
    }
    EXPECT_EQ(stored["food:1glass Kefir"]["qty"], "");
    EXPECT_EQ(stored["food:Skyr"]["qty"], "1cup");
    EXPECT_EQ(stored["food:Skyr"]["fat"], 0.2);
    EXPECT_EQ(stored["food:Skyr"]["fiber"], 1.3);
    EXPECT_EQ(stored["food:Oats rolled"]["meal"], "breakfast");
    EXPECT_EQ(stored["food:Oats rolled"]["qty"], "50g");
    EXPECT_EQ(stored["food:Oats rolled"]["carbs"], 33);
    EXPECT_EQ(stored["food:Apple"]["meal"], "");
    EXPECT_TRUE(stored["food:Lunch"]["kcal"].is_null());
    EXPECT_EQ(stored["items:Under tick me"]["depth"], 1);
    EXPECT_EQ(stored["items:First line\nsecond line"]["depth"], 0);
    EXPECT_EQ(stored["items:Too deep"]["depth"], 1);
    EXPECT_TRUE(stored.contains("training:Squats 5x5"));
    EXPECT_TRUE(stored.contains("training:  Bench 3x8"));
    EXPECT_TRUE(stored.contains("notes:Notes for the week"));
    // Items outside any meal first, each meal's label and its items in
    // order: the day's text the rows make, and the rows it reads back as.
    EXPECT_EQ(day(17).food,
        QStringLiteral("1 Apple 95kcal\nBreakfast\n2 eggs\nSnack\n1glass Kefir 110kcal P8 C9 F4\n"
                       "1cup Skyr 120kcal P15 C4 F0.2 fiber1.3\nbreakfast\n50g Oats rolled 190kcal P6.5 C33 F3.2"));
    EXPECT_EQ(day(19).food, QStringLiteral("Lunch,\nBar P5 (P10 C20 F5)"));

    // A save of the week through the app's Store: only the ticked to-do changes.
    tickChangesNothingElse(17, QStringLiteral("Tick me"));
}

// A replaced row that changes the rows around it (a to-do raised a level
// above its children, a food item taken out of its meal) takes them along,
// as the app's save of the week would.
TEST_P(ImportKept, AReplacedRowTakesTheRowsItMovesAlong)
{
    for (const char* text : {"Plan", "Shop", "Milk"}) day(15).items.append(Item(QString::fromLatin1(text)));
    day(15).items[1].depth = 1;
    day(15).items[2].depth = 2;
    day(15).food = QStringLiteral("Lunch\nsoup\nbread");
    device->store->changed(WeekId::of(QDate(2026, 12, 15)));
    settle();
    const QString shop = day(15).items[1].uid;
    QString bread;
    for (const auto& [key, text] : serverRows(*server, token))
        if (text.find("\"bread\"") != std::string::npos) bread = fromStd(key.substr(key.find('/') + 1));
    ASSERT_FALSE(shop.isEmpty());
    ASSERT_FALSE(bread.isEmpty());

    const std::vector<CsvFile> files{
        {QStringLiteral("todos.csv"), QStringLiteral("id,date,depth,text\n%1,2026-12-15,0,Shop\n").arg(shop)},
        {QStringLiteral("food.csv"), QStringLiteral("id,date,meal,name\n%1,2026-12-15,,bread\n").arg(bread)},
    };
    EXPECT_EQ(import(files, true)["replaced"], (OJson{{"todos", 1}, {"food", 1}, {"training", 0}, {"notes", 0}}));
    const OJson done = import(files, false);
    EXPECT_EQ(done["replaced"], (OJson{{"todos", 1}, {"food", 1}, {"training", 0}, {"notes", 0}}));
    EXPECT_EQ(done["added"], (OJson{{"todos", 0}, {"food", 0}, {"training", 0}, {"notes", 0}}));
    settle([&] { return day(15).items.size() == 3 && day(15).items[1].depth == 0; });
    EXPECT_EQ(day(15).items[2].depth, 1);
    EXPECT_EQ(day(15).food, QStringLiteral("bread\nLunch\nsoup"));
    std::map<std::string, OJson> byText;
    for (const auto& [key, text] : serverRows(*server, token)) {
        const OJson r = OJson::parse(text);
        byText[r.contains("text") ? r["text"].get<std::string>() : r["name"].get<std::string>()] = r;
    }
    EXPECT_EQ(byText["Milk"]["depth"], 1) << "the child came along";
    EXPECT_LT(byText["bread"]["sort"].get<std::string>(), byText["soup"]["sort"].get<std::string>());

    tickChangesNothingElse(15, QStringLiteral("Plan"));
}

INSTANTIATE_TEST_SUITE_P(Stores, ImportKept, ::testing::Values(Backend::sqlite, Backend::postgres),
    [](const auto& info) { return info.param == Backend::sqlite ? std::string("SQLite") : std::string("PostgreSQL"); });

} // namespace
