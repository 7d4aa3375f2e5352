// kirro-server: `serve` runs the server, `token` makes a device token for an
// operator or a script.

#include "server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace kirro;
using namespace kirro::server;

namespace {

// Created by serve only: onSignal writes to end 1 and the event loop watches end 0. It sits at
// file scope because a signal handler is given nothing but the signal number.
int quitPipe[2] = {-1, -1};

// A signal can interrupt the program inside malloc or Qt, so only async-signal-safe calls such as
// write() are allowed here. One byte wakes the notifier in main, which does the real shutdown on
// the event loop.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(quitPipe[1], &c, 1);
}

QString defaultDb()
{
    // The directory has to exist first, because SQLite creates a missing database file but not the
    // folders above it.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/kirro-server");
    QDir().mkpath(dir);
    return QStringLiteral("sqlite:") + dir + QStringLiteral("/kirro-server.db");
}

// Goes to stderr so that stdout carries just the token or the listening line. The 2 is returned
// for main to use as the exit code.
int fail(const QString& text)
{
    std::fprintf(stderr, "kirro-server: %s\n", qPrintable(text));
    return 2;
}

// Stops taking connections, lets the answers already written reach their
// clients, then leaves the event loop.
void drain(Server& server)
{
    server.stopListening();
    auto* check = new QTimer(&server);
    int rounds = 0;
    // The lambda owns its copy of rounds, and mutable lets the count last from tick to tick. With
    // a tick every 20 ms, a client that never reads its answer holds the exit up for about 5
    // seconds (251 ticks).
    QObject::connect(check, &QTimer::timeout, &server, [&server, check, rounds]() mutable {
        bool pending = false;
        for (QTcpSocket* s : server.findChildren<QTcpSocket*>())
            if (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() > 0) pending = true;
        if (!pending || ++rounds > 250) {
            check->stop();
            QCoreApplication::quit();
        }
    });
    check->start(20);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kirro-server"));
    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("The Kirro sync server.\n"
                                                 "  serve            serve the app's requests\n"
                                                 "  token EMAIL      print a new device token (the account is made when missing)"));
    cli.addHelpOption();
    cli.addPositionalArgument(QStringLiteral("command"), QStringLiteral("serve or token"));
    const QCommandLineOption listen(QStringLiteral("listen"), QStringLiteral("HOST:PORT to serve on (KIRRO_SERVER_LISTEN)."),
        QStringLiteral("HOST:PORT"));
    const QCommandLineOption db(QStringLiteral("db"), QStringLiteral("sqlite:PATH or postgresql://... (KIRRO_SERVER_DB)."),
        QStringLiteral("URL"));
    const QCommandLineOption name(QStringLiteral("name"), QStringLiteral("The device name of a new token."), QStringLiteral("NAME"),
        QStringLiteral("kirro-server token"));
    cli.addOptions({listen, db, name});
    cli.process(app);
    const QStringList args = cli.positionalArguments();
    const QString command = args.value(0);

    const auto env = [](const char* key) { return qEnvironmentVariable(key); };
    // The option wins over the environment, and an empty result from either one falls back to the
    // default file.
    QString dbUrl = cli.isSet(db) ? cli.value(db) : env("KIRRO_SERVER_DB");
    if (dbUrl.isEmpty()) dbUrl = defaultDb();

    try {
        if (command == u"token") {
            const QString email = args.value(1).trimmed().toLower();
            if (args.size() != 2 || !email.contains(u'@')) return fail(QStringLiteral("usage: kirro-server token EMAIL [--db URL]"));
            ServerDb store(dbUrl, QStringLiteral("main"));
            std::optional<Account> account = store.accountByEmail(email);
            if (!account) account = store.createAccount(email, {});
            std::printf("%s\n", qPrintable(store.issueToken(account->id, cli.value(name)).secret));
            return 0;
        }
        if (command != u"serve" || args.size() != 1) return fail(QStringLiteral("usage: kirro-server serve|token (see --help)"));

        QString where = cli.isSet(listen) ? cli.value(listen) : env("KIRRO_SERVER_LISTEN");
        if (where.isEmpty()) where = QStringLiteral("127.0.0.1:8787");
        // The last colon separates the port, since an IPv6 host has colons of its own:
        // "[::1]:8787" gives port 8787 and host "[::1]", which loses its brackets below.
        const qsizetype colon = where.lastIndexOf(u':');
        bool ok = false;
        const int port = colon < 0 ? -1 : where.mid(colon + 1).toInt(&ok);
        QString host = colon < 0 ? QString() : where.left(colon);
        if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
        // QHostAddress parses literal addresses and looks no names up, so localhost is translated
        // by hand and any other name ends as a null address, refused below.
        const QHostAddress address(host == u"localhost" ? QStringLiteral("127.0.0.1") : host);
        if (!ok || port < 0 || port > 65535 || address.isNull()) return fail(QStringLiteral("--listen wants HOST:PORT, such as 127.0.0.1:8787"));

        Server server(std::make_unique<ServerDb>(dbUrl, QStringLiteral("main")));
        const quint16 bound = server.listen(address, quint16(port));
        if (!bound) return fail(QStringLiteral("cannot listen on %1").arg(where));

        // The pipe must exist before the handlers are installed, or an early signal would write to
        // descriptor -1.
        if (::pipe(quitPipe) != 0) return fail(QStringLiteral("cannot set up signal handling"));
        QSocketNotifier notifier(quitPipe[0], QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &server, [&] {
            char c;
            [[maybe_unused]] const auto n = ::read(quitPipe[0], &c, 1);
            // Switched off after the first byte, so a second signal does not start a second drain.
            notifier.setEnabled(false);
            drain(server);
        });
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
        // Writing to a connection the client has closed would otherwise kill the process; ignored,
        // the write just returns an error.
        std::signal(SIGPIPE, SIG_IGN);

        const QString shown = address.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + address.toString() + u']' : address.toString();
        std::printf("kirro-server: listening on http://%s:%u\n", qPrintable(shown), unsigned(bound));
        // Stdout is fully buffered when it is not a terminal, so without the flush a program
        // waiting for this line would not see it.
        std::fflush(stdout);
        return app.exec();
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
}
