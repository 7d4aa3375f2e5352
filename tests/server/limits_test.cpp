// The real kirro-server under a stranger's load: connections that send
// their head slowly or nothing, idle kept-alive connections, too many
// connections from one address, the descriptor table full, and slow
// password hashing beside another user's requests.

#include "server_db.h"
#include "server_harness.h"

#include "../support/loopback.h"

#include <QDir>
#include <QFile>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace kirro;
using namespace kirro::test;

namespace {

const QHostAddress kHere(QStringLiteral("127.0.0.1"));
const QHostAddress kElsewhere(QStringLiteral("127.0.0.2"));

QProcessEnvironment withLimits(std::initializer_list<std::pair<const char*, int>> limits)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : limits) env.insert(QString::fromLatin1(name), QString::number(value));
    return env;
}

// The processor time the process used so far, in clock ticks.
qint64 cpuTicks(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray line = f.readAll();
    // After the command's closing parenthesis: state is field 3, utime 14.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

int openDescriptors(qint64 pid)
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

Reply me(RawClient& c, const QString& token)
{
    c.ask("GET", QStringLiteral("/v1/me"), {}, bearer(token));
    return c.answer();
}

} // namespace

// ---- time limits ----------------------------------------------------------------

TEST(ConnectionLimits, SilentHalfSentAndIdleConnectionsAreClosedWhileABodyInProgressIsNot)
{
    Database db(Backend::sqlite);
    ServerProcess server(db.url, withLimits({{"KIRRO_SERVER_HEAD_MS", 1000}, {"KIRRO_SERVER_IDLE_MS", 1000}}));
    const QString ann = server.token(QStringLiteral("ann@example.com"));
    const QUrl base(server.base());

    RawClient silent(base), halfHead(base), slowBody(base), keptAlive(base), dribbling(base);
    ASSERT_TRUE(silent.connected() && halfHead.connected() && slowBody.connected() && keptAlive.connected() && dribbling.connected());
    halfHead.send("GET /v1/me HTTP/1.1\r\nHost: x\r\nauthorization: Bearer ");
    const QByteArray body = R"({"rows":[]})";
    slowBody.send("POST /v1/sync HTTP/1.1\r\nHost: x\r\nauthorization: Bearer " + ann.toUtf8()
        + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
    keptAlive.ask("GET", QStringLiteral("/import.md"));
    EXPECT_EQ(keptAlive.answer().status, 200);
    // A head sent a byte at a time never ends: its time runs out all the same.
    const QByteArray head = "GET /v1/me HTTP/1.1\r\nHost: x\r\nX-Padding: " + QByteArray(4000, 'a');
    qsizetype sent = 0;
    waitUntil([&] {
        if (!dribbling.isOpen()) return true;
        if (sent < head.size()) dribbling.send(head.mid(sent++, 1));
        waitUntil([] { return false; }, 20);
        return false;
    });

    EXPECT_TRUE(silent.closedByServer());
    EXPECT_TRUE(halfHead.closedByServer());
    EXPECT_TRUE(keptAlive.closedByServer());
    EXPECT_LT(sent, head.size()) << "the dribbled head was closed before it ended";
    // The head limit passed for the body's connection too, which was opened
    // with the others: a body has a limit of its own.
    ASSERT_TRUE(slowBody.isOpen());
    slowBody.send(body);
    const Reply pushed = slowBody.answer();
    EXPECT_EQ(pushed.status, 200) << pushed.body.constData();
    EXPECT_EQ(pushed.json()["kept"], 0);
}

TEST(ConnectionLimits, ABodyThatStopsComingIsClosed)
{
    Database db(Backend::sqlite);
    ServerProcess server(db.url, withLimits({{"KIRRO_SERVER_BODY_MS", 500}}));
    const QString ann = server.token(QStringLiteral("ann@example.com"));
    RawClient c{QUrl(server.base())};
    ASSERT_TRUE(c.connected());
    c.send("POST /v1/sync HTTP/1.1\r\nHost: x\r\nauthorization: Bearer " + ann.toUtf8()
        + "\r\nContent-Length: 100\r\n\r\n{\"rows\":");
    EXPECT_TRUE(c.closedByServer());
    EXPECT_EQ(c.answer().status, 0);
}

// ---- connections per address ---------------------------------------------------------

TEST(ConnectionLimits, AnAddressPastItsCapIsRefusedWhileAnotherIsServed)
{
    Database db(Backend::sqlite);
    ServerProcess server(db.url, withLimits({{"KIRRO_SERVER_PER_ADDRESS", 3}}));
    const QString ann = server.token(QStringLiteral("ann@example.com"));
    const QUrl base(server.base());

    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<RawClient>(base, kHere));
        ASSERT_TRUE(held.back()->connected());
    }
    RawClient fourth(base, kHere);
    fourth.ask("GET", QStringLiteral("/v1/me"), {}, bearer(ann));
    const Reply refused = fourth.answer();
    EXPECT_EQ(refused.status, 503);
    EXPECT_TRUE(refused.body.contains("too many connections from this address")) << refused.body.constData();
    EXPECT_TRUE(fourth.closedByServer());

    RawClient other(base, kElsewhere);
    EXPECT_EQ(me(other, ann).status, 200) << "another address is served";
    EXPECT_EQ(me(*held[0], ann).status, 200) << "the address's open connections are served";

    // Once one of them closes, the address may open another.
    held.pop_back();
    int tries = 0;
    for (; tries < 500; ++tries) {
        RawClient again(base, kHere);
        if (me(again, ann).status == 200) break;
    }
    EXPECT_LT(tries, 500);
}

// ---- the descriptor table full -------------------------------------------------------

class DescriptorLimit : public ::testing::TestWithParam<Backend> {};

TEST_P(DescriptorLimit, AFullTableKeepsServingOpenConnectionsCostsNoProcessorAndRecovers)
{
    if (GetParam() == Backend::postgres && !Postgres::missing().isEmpty())
        GTEST_SKIP() << "PostgreSQL suite skipped: " << Postgres::missing().toStdString();
    Database db(GetParam());
    constexpr int kOpenFiles = 64;
    ServerProcess server(db.url,
        withLimits({{"KIRRO_SERVER_HEAD_MS", 1500}, {"KIRRO_SERVER_PER_ADDRESS", 1000}}), kOpenFiles);
    const QString ann = server.token(QStringLiteral("ann@example.com"));
    const QUrl base(server.base());

    RawClient kept(base, kElsewhere);
    ASSERT_EQ(me(kept, ann).status, 200);

    // More silent connections than the server has descriptors for.
    const int fill = kOpenFiles + 16 - openDescriptors(server.pid());
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < fill; ++i) idle.push_back(std::make_unique<RawClient>(base, kHere));
    // Full: a newcomer is told so at once rather than left waiting.
    const auto toldFull = [&] {
        for (auto& c : idle)
            if (!c->isOpen() && c->answer().body.contains("connection limit")) return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(toldFull));
    const qint64 before = cpuTicks(server.pid());

    EXPECT_EQ(me(kept, ann).status, 200) << "an open connection is served while the table is full";

    // The silent connections run out of time; the server frees their
    // descriptors by itself and takes the waiting ones in turn.
    for (auto& c : idle) EXPECT_TRUE(c->closedByServer());
    const qint64 used = cpuTicks(server.pid()) - before;
    // Spinning on accept took a whole core for as long as the table was
    // full (seconds here); resting takes next to nothing.
    EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 2) << "processor ticks used while full: " << used;

    RawClient fresh(base, kHere);
    EXPECT_EQ(me(fresh, ann).status, 200) << "a new connection is served again";
    EXPECT_EQ(me(kept, ann).status, 200);
}

INSTANTIATE_TEST_SUITE_P(Stores, DescriptorLimit, ::testing::Values(Backend::sqlite, Backend::postgres),
    [](const auto& info) { return info.param == Backend::sqlite ? std::string("SQLite") : std::string("PostgreSQL"); });

// ---- password hashing off the answering thread --------------------------------------

namespace {

// The browser sign-in form: its cookie and the form's body for an action.
struct SignInForm {
    QByteArray cookie;
    QString csrf;

    explicit SignInForm(ServerProcess& server)
    {
        const Reply page = request("GET",
            server.url(QStringLiteral("/auth/app?port=5555&name=Kirro&state=0123456789abcdef0123456789abcdef")));
        cookie = page.header("set-cookie").split(';').value(0);
        const qsizetype at = page.body.indexOf("name=\"csrf\" value=\"") + 19;
        csrf = QString::fromLatin1(page.body.mid(at, page.body.indexOf('"', at) - at));
    }

    void post(RawClient& c, const QString& action, const QString& email, const QString& password) const
    {
        QUrlQuery q;
        for (const auto& [k, v] : std::initializer_list<std::pair<QString, QString>>{{QStringLiteral("csrf"), csrf},
                 {QStringLiteral("port"), QStringLiteral("5555")}, {QStringLiteral("name"), QStringLiteral("Kirro")},
                 {QStringLiteral("state"), QStringLiteral("0123456789abcdef0123456789abcdef")},
                 {QStringLiteral("email"), email}, {QStringLiteral("password"), password}, {QStringLiteral("action"), action}})
            q.addQueryItem(k, QString::fromLatin1(QUrl::toPercentEncoding(v)));
        c.ask("POST", QStringLiteral("/auth/app"), q.query(QUrl::FullyEncoded).toUtf8(),
            {{"content-type", "application/x-www-form-urlencoded"}, {"cookie", cookie}});
    }
};

// An argon2id hash whose check takes many minutes: what a slow hash looks
// like to the server, without depending on how fast this machine is.
const QString kEndlessHash = QStringLiteral("$argon2id$v=19$m=8192,t=200000,p=1$c2FsdHNhbHRzYWx0c2FsdA$"
                                            "aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaGhhc2g");

} // namespace

TEST(Hashing, ASignInBeingCheckedHoldsNoOtherRequestAndAFullPoolSaysBusy)
{
    Database db(Backend::sqlite);
    {
        kirro::server::ServerDb store(db.url, QStringLiteral("setup"));
        store.createAccount(QStringLiteral("slow@example.com"), kEndlessHash);
    }
    // One worker and one waiting place.
    ServerProcess server(db.url, withLimits({{"KIRRO_SERVER_WORKERS", 1}, {"KIRRO_SERVER_QUEUE", 1}}));
    const QString ann = server.token(QStringLiteral("ann@example.com"));
    const QUrl base(server.base());

    RawClient slow(base);
    const qint64 before = cpuTicks(server.pid());
    SignInForm(server).post(slow, QStringLiteral("signin"), QStringLiteral("slow@example.com"), QStringLiteral("password1"));
    // The check is known to run once the server spends processor time on it.
    ASSERT_TRUE(waitUntil([&] { return cpuTicks(server.pid()) - before >= sysconf(_SC_CLK_TCK) / 4; }));

    RawClient other(base, kElsewhere);
    const Reply answered = me(other, ann);
    EXPECT_EQ(answered.status, 200);
    EXPECT_EQ(answered.json()["email"], "ann@example.com");
    EXPECT_TRUE(slow.isOpen());

    // The worker is taken: of two more sign-ins one waits for it and the
    // other is told at once that the server is busy.
    SignInForm form(server);
    RawClient first(base), second(base);
    form.post(first, QStringLiteral("signin"), QStringLiteral("ann@example.com"), QStringLiteral("password1"));
    form.post(second, QStringLiteral("signin"), QStringLiteral("ann@example.com"), QStringLiteral("password1"));
    Reply busy;
    ASSERT_TRUE(waitUntil([&] {
        for (RawClient* c : {&first, &second}) {
            if (c->hasAnswer()) {
                busy = c->answer();
                return true;
            }
        }
        return false;
    }));
    EXPECT_EQ(busy.status, 503);
    EXPECT_TRUE(busy.body.contains("The server is busy")) << busy.body.constData();
    EXPECT_FALSE(first.hasAnswer() && second.hasAnswer());
}
