// The avatar sticker against the real kirro-server: drawn from a photo,
// served with its tag, deleted, counted per day, bad photos refused; and the
// app's own Avatars client going through the same steps.

#include "avatar_drawing.h"
#include "portrait.h"
#include "server_db.h"
#include "server_harness.h"

#include "../support/avatar_wait.h"
#include "../support/loopback.h"
#include "store/settings.h"
#include "sync/avatar.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kirro;
using namespace kirro::test;

namespace {

// Wraps raw bytes as the JSON that POST /v1/avatar takes: base64 under photo.data beside a media
// type. The type is only a label, so a test can pair it with bytes of another kind, as the svg
// case does.
QByteArray photoBody(const QByteArray& bytes, const char* type = "image/jpeg")
{
    return dumpJson(OJson{{"photo", {{"media_type", type}, {"data", bytes.toBase64().toStdString()}}}});
}

// What the app uploads: a 192 px JPEG of a head-and-shoulders crop.
QByteArray appPhoto(double faceX = 0.5) { return encoded(portrait(192, 192, faceX, 0.38, 0.36), "JPEG", 80); }

// Bytes that don't decode leave a null image, whose 0 x 0 size then fails the size check in
// expectSticker. The conversion gives the pixel checks one format, whatever form the PNG was
// stored in.
QImage decodedPng(const QByteArray& bytes)
{
    QImage image;
    image.loadFromData(bytes, "PNG");
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The sticker's white border runs all round, inside a transparent corner.
void expectSticker(const QImage& s)
{
    // Checked first because the pixel reads below need coordinates inside the image. A failed
    // ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(s.size(), QSize(server::kStickerSide, server::kStickerSide));
    // far mirrors edge from the other side: for a side of 200, mid is 100, edge 10 and far 189, so
    // both points lie ten pixels in. far + edge is then 199, the last pixel.
    const int mid = server::kStickerSide / 2, edge = 10, far = server::kStickerSide - 1 - edge;
    for (const QPoint at : {QPoint(mid, edge), QPoint(mid, far), QPoint(edge, mid), QPoint(far, mid)})
        EXPECT_EQ(s.pixel(at), qRgba(255, 255, 255, 255)) << at.x() << "," << at.y();
    EXPECT_EQ(qAlpha(s.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(s.pixel(far + edge, far + edge)), 0);
    // Inside, a picture of a few flat colours, ink among them.
    QSet<QRgb> colours;
    // Samples one pixel in four each way and stays 60 px from the sides, to keep the white border
    // out of the count.
    for (int y = 60; y < server::kStickerSide - 60; y += 4)
        for (int x = 60; x < server::kStickerSide - 60; x += 4) colours.insert(s.pixel(x, y));
    EXPECT_GT(colours.size(), 4);
    // An exact match, so at least one sampled pixel must be fully opaque ink, not a blend with its
    // neighbours.
    EXPECT_TRUE(colours.contains(qRgba(0x1E, 0x1B, 0x2E, 255)));
}

// The real server on the store the parameter names.
struct AvatarOnServer : ::testing::TestWithParam<Backend> {
    // GTEST_SKIP returns from SetUp and the test body is then not run, so the members below stay
    // null only for skipped tests. The database comes first because the server is started on its
    // URL. Asking for the token also gives Ann her account, which the account deletion test looks
    // up by email.
    void SetUp() override
    {
        if (GetParam() == Backend::postgres && !Postgres::missing().isEmpty())
            GTEST_SKIP() << "PostgreSQL skipped: " << Postgres::missing().toStdString();
        db = std::make_unique<Database>(GetParam());
        server = std::make_unique<ServerProcess>(db->url);
        ann = server->token(QStringLiteral("ann@example.com"));
    }
    // Members are destroyed in reverse order, so the server process goes before the database it
    // works on.
    std::unique_ptr<Database> db;
    std::unique_ptr<ServerProcess> server;
    QString ann;

    // Adds Ann's token to whatever headers are passed. Tests that act as another account, or with
    // no valid token, use request() directly instead.
    Reply call(const QByteArray& method, const QString& path, const QByteArray& body = {}, Headers headers = {})
    {
        headers += bearer(ann);
        return request(method, server->url(path), body, headers);
    }
    Reply draw(const QByteArray& photo) { return call("POST", QStringLiteral("/v1/avatar"), photoBody(photo)); }
    // Reads today's remaining drawings from the server. Asking costs none, so tests call it before
    // and after a step to see what the step used.
    int left() { return call("GET", QStringLiteral("/v1/avatar/info")).json()["left"].get<int>(); }
};

// Follows one sticker from none to drawn, served and deleted, comparing the answers with the quota
// read at the start. The order matters: the tag taken while the sticker exists is sent again after
// the deletion.
TEST_P(AvatarOnServer, DrawTellServeAndDelete)
{
    const OJson before = call("GET", QStringLiteral("/v1/avatar/info")).json();
    EXPECT_TRUE(before["at"].is_null());
    const int quota = before["left"].get<int>();
    // Ann draws twice in this test, once here and once after the deletion.
    ASSERT_GE(quota, 2);

    // Taken before the request, so the server's time stamp must fall between this and a reading
    // made after the answer. That relies on the test and the server reading the same clock.
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    const Reply drawn = draw(appPhoto());
    ASSERT_EQ(drawn.status, 200) << drawn.body.constData();
    const OJson made = drawn.json();
    EXPECT_GE(made["at"].get<qint64>(), start);
    EXPECT_LE(made["at"].get<qint64>(), QDateTime::currentMSecsSinceEpoch());
    EXPECT_EQ(made["left"], quota - 1);
    EXPECT_GT(made["next"].get<qint64>(), made["at"].get<qint64>());
    // The whole answer must match the one to the POST, so nothing in it, next included, may depend
    // on the moment of asking.
    EXPECT_EQ(call("GET", QStringLiteral("/v1/avatar/info")).json(), made);

    const Reply got = call("GET", QStringLiteral("/v1/avatar"));
    ASSERT_EQ(got.status, 200);
    EXPECT_EQ(got.header("content-type"), "image/png");
    const QByteArray tag = got.header("etag");
    ASSERT_FALSE(tag.isEmpty());
    expectSticker(decodedPng(got.body));
    // The current tag saves sending the picture again, while an unknown tag gets it in full.
    EXPECT_EQ(call("GET", QStringLiteral("/v1/avatar"), {}, {{"if-none-match", tag}}).status, 304);
    EXPECT_EQ(call("GET", QStringLiteral("/v1/avatar"), {}, {{"if-none-match", "\"other\""}}).status, 200);

    const Reply removed = call("DELETE", QStringLiteral("/v1/avatar"));
    ASSERT_EQ(removed.status, 200);
    EXPECT_TRUE(removed.json()["at"].is_null());
    EXPECT_EQ(removed.json()["left"], quota - 1); // deleting gives no drawing back
    EXPECT_EQ(call("GET", QStringLiteral("/v1/avatar")).status, 404);
    // A tag that used to match must give 404, not 304; otherwise an app holding the old sticker
    // would go on showing it.
    EXPECT_EQ(call("GET", QStringLiteral("/v1/avatar"), {}, {{"if-none-match", tag}}).status, 404);
    // Deleting when there is nothing left is still a success, so a repeated request does no harm.
    EXPECT_EQ(call("DELETE", QStringLiteral("/v1/avatar")).status, 200);

    // Another account sees none of it.
    const QString bob = server->token(QStringLiteral("bob@example.com"));
    // Ann's sticker was deleted above, so she draws a new one first; without it Bob's 404 would
    // prove nothing. Bob's count is still the full quota although Ann has used two drawings.
    draw(appPhoto());
    EXPECT_EQ(request("GET", server->url(QStringLiteral("/v1/avatar")), {}, bearer(bob)).status, 404);
    EXPECT_EQ(request("GET", server->url(QStringLiteral("/v1/avatar/info")), {}, bearer(bob)).json()["left"], quota);
}

// Drawing has to be repeatable and the tag has to follow the content. Drawing the same photo again
// still counts, so the test needs a quota of at least three.
TEST_P(AvatarOnServer, TheSamePhotoGivesTheSameBytes)
{
    ASSERT_EQ(draw(appPhoto()).status, 200);
    const Reply first = call("GET", QStringLiteral("/v1/avatar"));
    ASSERT_EQ(draw(appPhoto()).status, 200);
    const Reply second = call("GET", QStringLiteral("/v1/avatar"));
    EXPECT_EQ(first.body, second.body);
    EXPECT_EQ(first.header("etag"), second.header("etag"));
    // Moves the face from the middle, x = 96 of 192, to about x = 81, which is enough to give
    // another picture and so another tag.
    ASSERT_EQ(draw(appPhoto(0.42)).status, 200);
    EXPECT_NE(call("GET", QStringLiteral("/v1/avatar")).header("etag"), first.header("etag"));
}

TEST_P(AvatarOnServer, TheDaysDrawingsUsedUpIs429AndTheStickerStays)
{
    const int quota = left();
    // Each photo has its face elsewhere: 0.45, 0.47, 0.49 and so on. These steps never land on
    // 0.5, where the refused photo below has it, so a sticker replaced by mistake would show as
    // different bytes.
    for (int i = 0; i < quota; ++i) ASSERT_EQ(draw(appPhoto(0.45 + 0.02 * i)).status, 200) << i;
    const QByteArray last = call("GET", QStringLiteral("/v1/avatar")).body;

    const Reply refused = draw(appPhoto());
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.json()["error"], "That's today's drawings; more tomorrow.");
    EXPECT_EQ(left(), 0);
    EXPECT_EQ(call("GET", QStringLiteral("/v1/avatar")).body, last);
    // Deleting the sticker does not open the count again.
    call("DELETE", QStringLiteral("/v1/avatar"));
    // The count is kept apart from the sticker; were it stored only with the picture, deleting
    // would be a way round the daily limit.
    EXPECT_EQ(draw(appPhoto()).status, 429);
}

TEST_P(AvatarOnServer, DeletingTheAccountTakesItsStickerAndCount)
{
    // Opens the server's database directly, to look at what is stored under the account's id once
    // the account is gone. The id has to be fetched while the email still leads to it.
    server::ServerDb store(db->url, QStringLiteral("check"));
    const QString id = store.accountByEmail(QStringLiteral("ann@example.com"))->id;
    ASSERT_EQ(draw(appPhoto()).status, 200);
    // Makes sure there is something to delete, so that the empty result after the deletion means
    // it was removed.
    ASSERT_FALSE(store.avatar(id).png.isEmpty());
    ASSERT_EQ(call("DELETE", QStringLiteral("/v1/account")).status, 200);
    EXPECT_TRUE(store.avatar(id).png.isEmpty());
    EXPECT_EQ(store.avatar(id).drawn, 0);
}

// A JPEG whose header claims 9000 x 9000 pixels.
QByteArray claimsHuge()
{
    // Only the size fields in the frame header change; the pixel data stays that of a 64 x 48
    // picture. After the two marker bytes come two of length and one of precision, so height
    // starts at offset 5 and width at 7, high byte first: 0x2328 is 9000. That claims 81
    // megapixels, over the limit of 50.
    QByteArray jpeg = encoded(portrait(64, 48), "JPEG");
    const qsizetype sof = jpeg.indexOf("\xFF\xC0");
    EXPECT_GT(sof, 0);
    jpeg[sof + 5] = char(0x23), jpeg[sof + 6] = char(0x28); // height 9000
    jpeg[sof + 7] = char(0x23), jpeg[sof + 8] = char(0x28); // width 9000
    return jpeg;
}

TEST_P(AvatarOnServer, BadPhotosAreClearErrorsAndCostNoDrawing)
{
    const int quota = left();
    // An empty error means that the wording is left open: the answer must still carry an error
    // field, but its text isn't compared.
    struct Case {
        const char* what;
        QByteArray body;
        int status;
        std::string error;
    };
    const std::string unreadable = "Couldn't read that photo; use a JPEG, PNG or WebP picture.";
    // The status tells the kinds of failure apart: 400 for a request that isn't in the expected
    // form, 422 for a proper request whose bytes are no readable picture, 413 for too many pixels.
    // The svg is labelled image/png, so the label alone must not get it accepted.
    const Case cases[] = {
        {"text", photoBody("these are not the pixels you are looking for"), 422, unreadable},
        {"empty", photoBody({}), 422, unreadable},
        {"svg", photoBody(R"(<svg xmlns="http://www.w3.org/2000/svg" width="9" height="9"><rect width="9" height="9"/></svg>)",
                    "image/png"),
            422, unreadable},
        {"cut off", photoBody(appPhoto().left(300)), 422, unreadable},
        {"over the pixel limit", photoBody(claimsHuge()), 413, "That photo is too large; use one under 50 megapixels."},
        {"not base64", R"({"photo": {"media_type": "image/jpeg", "data": "%%%"}})", 400, ""},
        {"no photo", R"({"picture": {}})", 400, ""},
        {"not json", "photo", 400, ""},
    };
    for (const Case& c : cases) {
        const Reply r = call("POST", QStringLiteral("/v1/avatar"), c.body);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body.constData();
        const OJson answer = r.json();
        ASSERT_TRUE(answer.contains("error")) << c.what;
        if (!c.error.empty()) {
            EXPECT_EQ(answer["error"], c.error) << c.what;
        }
    }
    EXPECT_EQ(left(), quota);
    EXPECT_EQ(call("GET", QStringLiteral("/v1/avatar")).status, 404);
}

TEST_P(AvatarOnServer, WithoutAValidTokenEveryAvatarCallIs401)
{
    const int quota = left();
    // No token at all, then one the server never gave out. The POST carries a good photo, so only
    // the missing sign-in can be the reason for refusing it.
    for (const Headers& auth : {Headers{}, bearer(QStringLiteral("kirro_nope"))}) {
        EXPECT_EQ(request("GET", server->url(QStringLiteral("/v1/avatar/info")), {}, auth).status, 401);
        EXPECT_EQ(request("GET", server->url(QStringLiteral("/v1/avatar")), {}, auth).status, 401);
        EXPECT_EQ(request("POST", server->url(QStringLiteral("/v1/avatar")), photoBody(appPhoto()), auth).status, 401);
        EXPECT_EQ(request("DELETE", server->url(QStringLiteral("/v1/avatar")), {}, auth).status, 401);
    }
    EXPECT_EQ(left(), quota);
    EXPECT_EQ(call("GET", QStringLiteral("/v1/avatar")).status, 404);
}

INSTANTIATE_TEST_SUITE_P(Stores, AvatarOnServer, ::testing::Values(Backend::sqlite, Backend::postgres),
    [](const auto& info) { return info.param == Backend::sqlite ? std::string("SQLite") : std::string("PostgreSQL"); });

// ---- the drawing on its own -----------------------------------------------

TEST(AvatarDrawing, TheSquareFollowsTheFaceAndKeepsHeadAndShoulders)
{
    // A wide photo with a small face left of the middle.
    const QImage wide = portrait(1200, 800, 0.3, 0.4);
    // portrait() is given the face as fractions of the size: 0.3 of 1200 and 0.4 of 800 put it at
    // (360, 320). The square's side must lie between 320 and 800, with the face less than an
    // eighth of that side from its centre line.
    const QRect square = server::faceSquare(wide);
    const QPoint face(360, 320);
    EXPECT_TRUE(square.contains(face));
    EXPECT_LT(square.width(), 800); // closer than the whole height
    EXPECT_GT(square.width(), 2 * 0.2 * 800); // but wider than the face
    EXPECT_LT(std::abs(square.center().x() - face.x()), square.width() / 8);
    EXPECT_LT(face.y(), square.center().y()); // the face above the middle, shoulders below

    // A head-and-shoulders crop, as the app sends, is kept nearly whole.
    EXPECT_GE(server::faceSquare(portrait(192, 192, 0.5, 0.38, 0.36)).width(), 150);

    // No skin at all: the upper middle of a portrait photo.
    QImage wall(300, 500, QImage::Format_RGB32);
    // A plain blue without skin tones. The square takes the full width of 300, and of the 200 px
    // of height to spare leaves 20 above and 180 below.
    wall.fill(QColor(0x30, 0x60, 0xA0));
    EXPECT_EQ(server::faceSquare(wall), QRect(0, 20, 300, 300));
}

TEST(AvatarDrawing, UprightPngsWebpsAndTransparencyAreDrawn)
{
    for (const char* format : {"PNG", "WEBP"}) {
        const server::Sticker s = server::stickerFrom(encoded(portrait(320, 240), format));
        ASSERT_FALSE(s.problem) << format;
        expectSticker(decodedPng(s.png));
    }
    // A transparent photo is laid on white, not on black.
    QImage clear(200, 200, QImage::Format_ARGB32);
    // These pixels are black with zero alpha, so merely dropping the alpha would turn the photo
    // black.
    clear.fill(Qt::transparent);
    const QImage flat = server::readPhoto(encoded(clear, "PNG"), nullptr);
    EXPECT_EQ(flat.pixel(100, 100), qRgb(255, 255, 255));
}

// ---- the app's own client ------------------------------------------------

struct AppAvatars : AvatarOnServer {
    // dir is declared before settings because the settings path is built from it. An empty token
    // means signed out; the getter reads the member at each call, so a test signs in or changes
    // the token by assigning to it, with the same Avatars object.
    QTemporaryDir dir;
    Settings settings{QDir(dir.path()).filePath("settings.json")};
    std::optional<QString> token;

    void SetUp() override
    {
        AvatarOnServer::SetUp();
        settings.serverUrl = server->base();
        settings.tokenGetter = [this] { return token; };
    }
    // A missing file reads as empty, so comparing it with a served picture or tag fails instead of
    // crashing.
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Runs a call that answers through a callback and waits for it, returning its error text and
    // info. An empty error means success.
    template <class Op>
    std::pair<QString, AvatarInfo> wait(Op op)
    {
        return awaitAvatar(op);
    }
    QString waitDone(const std::function<void(Avatars::Done)>& op) { return awaitAvatarDone(op); }
};

// Takes one photo through the client: kept on disk, drawn once there is a token, refreshed, then
// reset. The client's files are compared with what the server itself answers at each stage.
TEST_P(AppAvatars, APhotoKeptBeforeSignInIsDrawnAfterItThenReset)
{
    Avatars avatars(settings);
    // Chosen while signed out: the full photo waits on disk.
    avatars.keep(encoded(portrait(1200, 1600), "JPEG"));
    // Without a token this is no error, and the photo must stay on disk for the next try.
    EXPECT_EQ(waitDone([&](auto cb) { avatars.drawWaiting(cb); }), QString());
    EXPECT_TRUE(QFile::exists(avatars.photoPath()));

    token = ann;
    EXPECT_EQ(waitDone([&](auto cb) { avatars.drawWaiting(cb); }), QString());
    EXPECT_FALSE(QFile::exists(avatars.photoPath()));
    const QByteArray sticker = read(avatars.stickerPath());
    expectSticker(decodedPng(sticker));
    EXPECT_EQ(sticker, call("GET", QStringLiteral("/v1/avatar")).body);
    // The tag is stored beside the sticker so that a later refresh can send it and be told that
    // nothing changed.
    EXPECT_EQ(read(avatars.etagPath()), call("GET", QStringLiteral("/v1/avatar")).header("etag"));

    const auto [error, info] = wait([&](auto cb) { avatars.info(cb); });
    EXPECT_EQ(error, QString());
    ASSERT_TRUE(info.at.has_value());
    EXPECT_LE(info.at->toMSecsSinceEpoch(), QDateTime::currentMSecsSinceEpoch());
    EXPECT_EQ(info.left, left());
    ASSERT_TRUE(info.next.has_value());

    // Asked again with the tag: not modified, the file stays as it is.
    const QDateTime written = QFileInfo(avatars.stickerPath()).lastModified();
    EXPECT_EQ(waitDone([&](auto cb) { avatars.refresh(cb); }), QString());
    EXPECT_EQ(QFileInfo(avatars.stickerPath()).lastModified(), written);

    // Resetting clears both sides: the server reports no sticker, and the picture and its tag
    // leave the disk together, so no tag remains for a file that is gone.
    const auto [resetError, after] = wait([&](auto cb) { avatars.reset(cb); });
    EXPECT_EQ(resetError, QString());
    EXPECT_FALSE(after.at.has_value());
    EXPECT_FALSE(QFile::exists(avatars.stickerPath()));
    EXPECT_FALSE(QFile::exists(avatars.etagPath()));
}

TEST_P(AppAvatars, TheServersRefusalsReachTheAppAsItsMessages)
{
    Avatars avatars(settings);
    token = ann;
    // Undecodable bytes go up as they are and come back as the server's text.
    EXPECT_EQ(wait([&](auto cb) { avatars.make("GIF89a but not really", QStringLiteral("image/jpeg"), cb); }).first,
        QStringLiteral("Couldn't read that photo; use a JPEG, PNG or WebP picture."));
    // Read after the unreadable photo, which costs no drawing. The loop then uses up the day with
    // one and the same photo, since repeats count too.
    const int quota = left();
    for (int i = 0; i < quota; ++i) ASSERT_EQ(wait([&](auto cb) { avatars.make(appPhoto(), QStringLiteral("image/jpeg"), cb); }).first, QString());
    EXPECT_EQ(wait([&](auto cb) { avatars.make(appPhoto(), QStringLiteral("image/jpeg"), cb); }).first,
        QStringLiteral("That's today's drawings; more tomorrow."));
    token = QStringLiteral("kirro_revoked");
    EXPECT_EQ(wait([&](auto cb) { avatars.info(cb); }).first, QStringLiteral("Sign in to Kirro again"));
}

// SQLite only. The base SetUp skips just for PostgreSQL, so server is set by the time
// AppAvatars::SetUp reads its address. The tests of AvatarOnServer are not run again for this
// fixture.
INSTANTIATE_TEST_SUITE_P(Sqlite, AppAvatars, ::testing::Values(Backend::sqlite));

} // namespace
