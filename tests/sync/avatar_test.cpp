// The avatar sticker service against scripted answers of the fake server.

#include "base/ai_error.h"
#include "fake_server.h"
#include "../support/avatar_wait.h"
#include "base/clock.h"
#include "store/settings.h"
#include "sync/avatar.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kirro;
using namespace kirro::test;

namespace {

// The defaults let a test write just a status and a body, and give QMap the default value it needs
// for a new key. With an empty etag no ETag header is sent.
struct Answer {
    Answer(int s = 200, QByteArray b = {}, QByteArray e = {}) : status(s), body(std::move(b)), etag(std::move(e)) {}
    int status;
    QByteArray body;
    QByteArray etag;
};

// Encodes in memory, so the tests need no image files. What they check afterwards is format and
// size, not the pixels.
QByteArray encode(const QImage& image, const char* format)
{
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    image.save(&b, format);
    return out;
}

// The constructor puts a script in front of the fake server: each request is recorded, then
// answered from answers or parked in held. settings must stay below dir, because its file path is
// built from dir while the members are initialised.
struct AvatarTest : ::testing::Test {
    FakeServer server;
    QTemporaryDir dir;
    Settings settings{QDir(dir.path()).filePath("settings.json")};
    std::optional<QString> token = QStringLiteral("tok");
    QList<ServerRequest> requests;
    // Answers by method and path; a missing entry holds the request.
    QMap<QString, Answer> answers;
    // A QPointer turns null if the server deletes the socket while it is parked.
    QList<QPointer<QTcpSocket>> held;
    int notified = 0;

    AvatarTest()
    {
        // The extra slashes are there on purpose; the request paths checked below show that they
        // do not end up in the address.
        settings.serverUrl = server.base() + "//";
        // The getter reads the member afresh on each call, so a test signs in or out by changing
        // token, even after Avatars has been built.
        settings.tokenGetter = [this] { return token; };
        QObject::connect(&settings, &Settings::changed, [this] { ++notified; });
        server.intercept = [this](const ServerRequest& r, QTcpSocket* s) {
            requests.append(r);
            // The key is method, space and path, as in "GET /v1/avatar". A query string would not
            // be part of it.
            const QString key = r.method + ' ' + r.url.path();
            if (!answers.contains(key)) {
                // Returning true without writing leaves the client waiting. The test can hand the
                // socket to answer() later, or never.
                held.append(s);
                return true;
            }
            answer(s, answers.value(key));
            return true;
        };
    }
    // Content-Length is worked out from the body, so scripted bodies can have any length,
    // including none. The flush pushes the bytes out without waiting for the event loop.
    static void answer(QTcpSocket* s, const Answer& a)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + " X\r\nContent-Length: " + QByteArray::number(a.body.size()) + "\r\n";
        if (!a.etag.isEmpty()) head += "ETag: " + a.etag + "\r\n";
        s->write(head + "Connection: close\r\n\r\n" + a.body);
        s->flush();
    }

    QString sticker() const { return QDir(dir.path()).filePath("avatar.png"); }
    QString tag() const { return QDir(dir.path()).filePath("avatar.png.etag"); }
    QString photo() const { return QDir(dir.path()).filePath("avatar-photo"); }
    // The marker keeps a missing file apart from an empty one, which would read as no bytes.
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    }
    // ASSERT_TRUE needs a function that returns void. On failure it leaves this helper only, and
    // the test that called it goes on.
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    int count(const QString& method, const QString& path) const
    {
        int n = 0;
        // The comparison is a bool, so it adds 1 for a match and 0 otherwise.
        for (const ServerRequest& r : requests) n += r.method == method && r.url.path() == path;
        return n;
    }

    // Gives the error message, empty on success, together with the info. Operations that have no
    // info to return go through runDone instead.
    template <class Op>
    std::pair<QString, AvatarInfo> run(Op op)
    {
        return awaitAvatar(op);
    }
    QString runDone(const std::function<void(Avatars::Done)>& op) { return awaitAvatarDone(op); }
};

TEST_F(AvatarTest, InfoReadsTheAnswerAndErrorsBecomeMessages)
{
    Avatars avatars(settings);
    // next should be a time, but here it is a word. It must come out as absent without spoiling at
    // and left.
    answers["GET /v1/avatar/info"] = {200, R"({"at": 1734000000000, "left": 2, "next": "soon"})"};
    auto [error, info] = run([&](auto cb) { avatars.info(cb); });
    EXPECT_EQ(error, QString());
    ASSERT_TRUE(info.at.has_value());
    EXPECT_EQ(info.at->toMSecsSinceEpoch(), 1734000000000);
    EXPECT_EQ(info.left, 2);
    EXPECT_FALSE(info.next.has_value());
    EXPECT_EQ(requests.last().value("authorization"), "Bearer tok");
    EXPECT_EQ(requests.last().url.path(), u"/v1/avatar/info"); // the base's trailing slashes dropped

    struct Case {
        int status;
        QByteArray body;
        QString message;
    };
    // The server's text is used only when it is a string with something in it: "" gives "Error
    // 500" and the number 5 gives "Error 503", unlike readAnswer, which would print the number. A
    // 401 has its own message and ignores what the server wrote.
    const Case cases[] = {
        {500, R"({"error": ""})", "Error 500"},
        {500, R"({"error": "The drawing failed"})", "The drawing failed"},
        {401, R"({"error": "token revoked"})", "Sign in to Kirro again"},
        {429, "not json", "Error 429"},
        {503, R"({"error": 5})", "Error 503"},
        {400, "\xff\xfe", "Error 400"},
    };
    for (const Case& c : cases) {
        answers["GET /v1/avatar/info"] = {c.status, c.body};
        EXPECT_EQ(run([&](auto cb) { avatars.info(cb); }).first, c.message) << c.status;
    }
    // Signed out, the request still goes with an empty bearer.
    token.reset();
    answers["GET /v1/avatar/info"] = {200, "{}"};
    // An answer without left counts as none left.
    EXPECT_EQ(run([&](auto cb) { avatars.info(cb); }).second.left, 0);
    // Trimmed because the space after Bearer has nothing behind it and may or may not survive as
    // part of the header value.
    EXPECT_EQ(requests.last().value("authorization").trimmed(), "Bearer");
}

TEST_F(AvatarTest, RefreshFollowsTheServersSticker)
{
    Avatars avatars(settings);
    // The quotes are part of the tag. They are stored as received and sent back unchanged in
    // If-None-Match.
    answers["GET /v1/avatar"] = {200, "PNG1", "\"v1\""};
    EXPECT_EQ(runDone([&](auto cb) { avatars.refresh(cb); }), QString());
    EXPECT_EQ(read(sticker()), "PNG1");
    EXPECT_EQ(read(tag()), "\"v1\"");
    EXPECT_EQ(notified, 1);
    // Nothing was stored before this first request, so there was no tag to send.
    EXPECT_FALSE(requests.last().headers.contains("if-none-match"));

    // Not modified: nothing changes and nobody hears of it.
    answers["GET /v1/avatar"] = {304, {}};
    EXPECT_EQ(runDone([&](auto cb) { avatars.refresh(cb); }), QString());
    EXPECT_EQ(requests.last().value("if-none-match"), "\"v1\"");
    EXPECT_EQ(read(sticker()), "PNG1");
    EXPECT_EQ(notified, 1);

    // A new sticker without a tag keeps the old tag file.
    answers["GET /v1/avatar"] = {200, "PNG2"};
    EXPECT_EQ(runDone([&](auto cb) { avatars.refresh(cb); }), QString());
    EXPECT_EQ(read(sticker()), "PNG2");
    EXPECT_EQ(read(tag()), "\"v1\"");
    EXPECT_EQ(notified, 2);

    // The tag goes only with both files present.
    QFile::remove(tag());
    answers["GET /v1/avatar"] = {500, {}};
    // A server failure is not passed on to the caller: refresh finishes without an error and
    // leaves the sticker in place.
    EXPECT_EQ(runDone([&](auto cb) { avatars.refresh(cb); }), QString());
    EXPECT_FALSE(requests.last().headers.contains("if-none-match"));
    EXPECT_EQ(read(sticker()), "PNG2");

    // Puts the tag back so that both files exist and the 404 can be seen to remove both, with a
    // single notification.
    write(tag(), "\"v2\"");
    answers["GET /v1/avatar"] = {404, {}};
    EXPECT_EQ(runDone([&](auto cb) { avatars.refresh(cb); }), QString());
    EXPECT_FALSE(QFile::exists(sticker()));
    EXPECT_FALSE(QFile::exists(tag()));
    EXPECT_EQ(notified, 3);
    // No sticker to remove: nothing happens.
    EXPECT_EQ(runDone([&](auto cb) { avatars.refresh(cb); }), QString());
    EXPECT_EQ(notified, 3);

    // Signed out: no request at all.
    token = QString();
    const int before = int(requests.size());
    EXPECT_EQ(runDone([&](auto cb) { avatars.refresh(cb); }), QString());
    EXPECT_EQ(requests.size(), before);
}

TEST_F(AvatarTest, MakeUploadsASmallJpegOrTheUnreadablePhotoAsItIs)
{
    Avatars avatars(settings);
    answers["POST /v1/avatar"] = {200, R"({"left": 4})"};
    answers["GET /v1/avatar"] = {200, "STICKER", "t"};

    QImage wide(1000, 600, QImage::Format_ARGB32);
    // Fully transparent, so the conversion also meets an alpha channel, which JPEG cannot hold.
    wide.fill(QColor(0, 0, 255, 0));
    struct Case {
        QByteArray bytes;
        QString type;
        QString sentType;
        QSize size; // of the image sent; invalid when sent as it was
    };
    // The wide picture is scaled to a width of 192, and 600 * 192 / 1000 = 115.2 gives the height
    // 115. The second is small enough to keep its size. The third has the marks of WebP but cannot
    // be decoded, so its bytes and type go up untouched.
    const Case cases[] = {
        {encode(wide, "PNG"), "image/png", "image/jpeg", QSize(192, 115)},
        {encode(QImage(100, 150, QImage::Format_RGB32), "JPEG"), "image/jpeg", "image/jpeg", QSize(100, 150)},
        {"RIFF0000WEBPnot really", "image/webp", "image/webp", QSize()},
    };
    for (const Case& c : cases) {
        auto [error, info] = run([&](auto cb) { avatars.make(c.bytes, c.type, cb); });
        ASSERT_EQ(error, QString());
        EXPECT_EQ(info.left, 4);
        // make sends the POST and then fetches the new sticker, so the upload is the last request
        // but one.
        const ServerRequest post = requests[requests.size() - 2];
        ASSERT_EQ(post.url.path(), u"/v1/avatar");
        EXPECT_TRUE(post.value("content-type").startsWith("application/json"));
        const OJson body = parseJson(post.body);
        EXPECT_EQ(body["photo"]["media_type"], toStd(c.sentType));
        const QByteArray sent = QByteArray::fromBase64(QByteArray::fromStdString(body["photo"]["data"].get<std::string>()));
        // An invalid size marks the row whose bytes must arrive exactly as given. A re-encoded
        // JPEG has no fixed bytes to compare, so there the decoded size is checked.
        if (c.size.isValid()) {
            const QImage got = QImage::fromData(sent, "JPEG");
            EXPECT_EQ(got.size(), c.size);
        } else {
            EXPECT_EQ(sent, c.bytes);
        }
        // A made sticker is fetched at once.
        EXPECT_EQ(requests.last().url.path(), u"/v1/avatar");
        EXPECT_EQ(requests.last().method, u"GET");
        EXPECT_EQ(read(sticker()), "STICKER");
    }

    answers["POST /v1/avatar"] = {402, R"({"error": "No drawings left this week"})"};
    EXPECT_EQ(run([&](auto cb) { avatars.make("x", "image/jpeg", cb); }).first, u"No drawings left this week");
}

TEST_F(AvatarTest, ResetDeletesAndDropsTheLocalSticker)
{
    Avatars avatars(settings);
    write(sticker(), "OLD");
    write(tag(), "t");
    answers["DELETE /v1/avatar"] = {200, R"({"left": 1})"};
    // The local files go because of this 404: reset deletes on the server first and then
    // refreshes.
    answers["GET /v1/avatar"] = {404, {}};
    auto [error, info] = run([&](auto cb) { avatars.reset(cb); });
    EXPECT_EQ(error, QString());
    // The count comes from the answer to the DELETE, as the GET that follows carries none.
    EXPECT_EQ(info.left, 1);
    EXPECT_FALSE(QFile::exists(sticker()));
    // The tag could only be sent with both files still on disk, so they were not removed ahead of
    // the refresh.
    EXPECT_EQ(requests.last().value("if-none-match"), "t");

    answers["DELETE /v1/avatar"] = {401, {}};
    EXPECT_EQ(run([&](auto cb) { avatars.reset(cb); }).first, u"Sign in to Kirro again");
}

TEST_F(AvatarTest, TypeComesFromTheFirstBytes)
{
    // PNG is recognised from four bytes, so 89 50 4E alone is not enough. WebP needs RIFF, four
    // size bytes and then WEBP, twelve in all, and the fifth row is one byte short. JPEG is the
    // answer for everything else, even for no bytes. The lengths are given because a plain literal
    // would end at its first zero byte.
    const std::pair<QByteArray, const char*> cases[] = {
        {QByteArray("\x89PNG\r\n\x1a\n", 8), "image/png"},
        {QByteArray("\x89P\x4e", 3), "image/jpeg"},
        {QByteArray("\x89P\x4e\x47", 4), "image/png"},
        {QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
        {"RIFF0000WEB", "image/jpeg"},
        {"\xff\xd8\xff\xe0 JFIF data", "image/jpeg"},
        {"", "image/jpeg"},
    };
    for (const auto& [bytes, type] : cases) EXPECT_EQ(Avatars::type(bytes), QString::fromLatin1(type)) << bytes.toHex().data();
}

TEST_F(AvatarTest, AWaitingPhotoGoesUpOnceSignedIn)
{
    Avatars avatars(settings);
    const QByteArray jpeg = encode(QImage(50, 50, QImage::Format_RGB32), "JPEG");
    // keep stores the photo as it is and notifies, without sending anything.
    avatars.keep(jpeg);
    EXPECT_EQ(read(photo()), jpeg);
    EXPECT_EQ(notified, 1);

    token.reset();
    // Being signed out is not an error here. The photo simply stays on disk for a later call.
    EXPECT_EQ(runDone([&](auto cb) { avatars.drawWaiting(cb); }), QString());
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_TRUE(QFile::exists(photo()));

    token = QStringLiteral("tok");
    answers["POST /v1/avatar"] = {500, {}};
    // A failed upload must keep the photo for another try and must also clear busy, or that next
    // try would be turned away.
    EXPECT_EQ(runDone([&](auto cb) { avatars.drawWaiting(cb); }), u"Error 500");
    EXPECT_TRUE(QFile::exists(photo()));
    EXPECT_FALSE(avatars.busy());

    answers["POST /v1/avatar"] = {200, "{}"};
    answers["GET /v1/avatar"] = {200, "S", "e"};
    EXPECT_EQ(runDone([&](auto cb) { avatars.drawWaiting(cb); }), QString());
    // The file goes only once the server has accepted the photo.
    EXPECT_FALSE(QFile::exists(photo()));
    EXPECT_EQ(read(sticker()), "S");
    EXPECT_EQ(parseJson(requests[requests.size() - 2].body)["photo"]["media_type"], "image/jpeg");
    EXPECT_FALSE(avatars.busy());
}

TEST_F(AvatarTest, TwoUploadsNeverRunAtOnce)
{
    // Two objects over the same settings. The upload in progress has to be known to both, so a
    // lock inside one object would not pass this test.
    Avatars first(settings), second(settings);
    write(photo(), "waiting");
    answers["GET /v1/avatar"] = {200, "S", "e"};
    // POSTs are held.
    int doneFirst = 0, doneSecond = 0, doneMake = 0;
    // An error adds 100 and a success 1, so a count of exactly 1 means one call without an error,
    // and a second call would show as well.
    first.drawWaiting([&](std::exception_ptr e) { doneFirst += e ? 100 : 1; });
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));
    EXPECT_TRUE(second.busy());
    // The same waiting photo does not go up twice.
    second.drawWaiting([&](std::exception_ptr e) { doneSecond += e ? 100 : 1; });
    // Checked without waiting: the second call reports success at once and leaves the upload to
    // the one already running.
    EXPECT_EQ(doneSecond, 1);
    // Another upload waits for the running one.
    second.make("photo", "image/jpeg", [&](std::exception_ptr e, AvatarInfo) { doneMake += e ? 100 : 1; });
    // Gives a wrongly started second POST 200 ms to reach the server before the requests are
    // counted.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(count("POST", "/v1/avatar"), 1);

    answer(held.takeFirst(), {200, "{}"});
    // Answering the first POST finishes drawWaiting, and only then does the queued make send its
    // own, which is parked in turn.
    ASSERT_TRUE(waitUntil([&] { return doneFirst == 1 && held.size() == 1; }));
    EXPECT_EQ(count("POST", "/v1/avatar"), 2);
    answer(held.takeFirst(), {200, "{}"});
    ASSERT_TRUE(waitUntil([&] { return doneMake == 1; }));
    EXPECT_FALSE(first.busy());
}

TEST_F(AvatarTest, SlowAndUnreachableServersGiveTheirMessages)
{
    {
        // The fake clock lives in this block only; the refused connection further down runs
        // without it.
        FakeClock clock;
        // The server sees a request before the client hears, from the network
        // thread, that it went out; that news stops the connect timeout, so
        // wait for it (only the head timeout is left) before driving the clock.
        const auto sent = [&clock] { return waitUntil([&clock] { return clock.pendingTimers() == 1; }); };
        Avatars avatars(settings);
        bool done = false;
        QString error;
        avatars.info([&](std::exception_ptr e, AvatarInfo) {
            done = true;
            try {
                if (e) std::rethrow_exception(e);
            } catch (const AiError& a) {
                error = a.message();
            }
        });
        ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));
        ASSERT_TRUE(sent());
        // One millisecond short of the limit nothing happens, and the next one ends the request.
        // done is checked right after advance, so the callback runs inside that call.
        clock.advance(Avatars::kHeadMs - 1);
        EXPECT_FALSE(done);
        clock.advance(1);
        EXPECT_TRUE(done);
        EXPECT_EQ(error, u"That took too long; try again");

        // An upload may take four minutes.
        done = false;
        avatars.make("x", "image/jpeg", [&](std::exception_ptr e, AvatarInfo) {
            done = true;
            try {
                if (e) std::rethrow_exception(e);
            } catch (const AiError& a) {
                error = a.message();
            }
        });
        // The first request was never taken out of held, so the upload is the second entry.
        ASSERT_TRUE(waitUntil([&] { return held.size() == 2; }));
        ASSERT_TRUE(sent());
        clock.advance(Avatars::kHeadMs);
        EXPECT_FALSE(done);
        // Together with the step before, this adds up to exactly kPostHeadMs, so an upload
        // outlasts the ordinary limit and stops at its own.
        clock.advance(Avatars::kPostHeadMs - Avatars::kHeadMs);
        EXPECT_TRUE(done);
    }

    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // The port was free a moment ago and is closed again, so the connection is refused at once and
    // no timeout is involved.
    settings.serverUrl = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    Avatars avatars(settings);
    EXPECT_EQ(run([&](auto cb) { avatars.info(cb); }).first, u"Couldn't reach Kirro; check the connection");
}

} // namespace
