// The account's avatar sticker: drawn from an uploaded photo within a daily
// number of drawings, served with an entity tag, removed; and its storage.

#include "avatar_drawing.h"
#include "server.h"
#include "server_answer.h"

#include "base/json_large.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHttpServerRequest>
#include <QSqlQuery>

namespace kirro::server {

namespace {

// Drawings an account may make per UTC day.
constexpr int kDrawingsPerDay = 3;
// The product is worked out in int before it widens: 86,400,000 fits, but a span of 25 days or
// more written this way would overflow.
constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;

// A stored count holds only for its own day, so no job has to reset it: with 2 drawn, 1 is left
// that day and 3 on any other. The floor of 0 covers a count above the limit.
int left(const AvatarState& s, qint64 today)
{
    return std::max(0, kDrawingsPerDay - (s.day == today ? s.drawn : 0));
}

// at: when the sticker was drawn; left: drawings left today; next: when the
// count starts afresh.
OJson info(const AvatarState& s, qint64 now)
{
    const qint64 today = now / kDayMs;
    // Days are whole multiples of kDayMs since the epoch, so now = 90,000,000 is day 1 and next is
    // 172,800,000. "at" is null without a sticker, while the count still shows.
    return OJson{{"at", s.png.isEmpty() ? OJson() : OJson(s.made)}, {"left", left(s, today)}, {"next", (today + 1) * kDayMs}};
}

// tag comes with its quotes, as the header carries them. For W/"a", "b" the pieces compared are
// "a" and "b"; an empty header yields one empty piece, which equals no quoted tag.
bool matches(const QByteArray& ifNoneMatch, const QByteArray& tag)
{
    for (QByteArray t : ifNoneMatch.split(',')) {
        t = t.trimmed();
        if (t.startsWith("W/")) t = t.mid(2);
        if (t == tag || t == "*") return true;
    }
    return false;
}

} // namespace

Server::Answer Server::avatar(const QHttpServerRequest& request, const QStringList& path, const QString& account)
{
    using M = QHttpServerRequest::Method;
    const auto method = request.method();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (path.size() == 2 && path[1] == u"info") {
        if (method != M::Get) return Answer::error(405, "use GET");
        return Answer::json(200, info(db_->avatar(account), now));
    }
    if (path.size() != 1) return Answer::error(404, "not found");

    if (method == M::Get) {
        AvatarState s = db_->avatar(account);
        if (s.png.isEmpty()) return Answer::error(404, "no sticker yet");
        const QByteArray tag = '"' + s.etag.toLatin1() + '"';
        if (matches(request.value("if-none-match"), tag)) return Answer{304, "image/png", {}, {{"ETag", tag}}};
        // no-cache lets a client store the picture but makes it ask again before each use, so a
        // new sticker shows at once and an unchanged one costs only a 304.
        return Answer{200, "image/png", std::move(s.png), {{"ETag", tag}, {"Cache-Control", "no-cache"}}};
    }
    if (method == M::Delete) {
        db_->dropAvatar(account);
        return Answer::json(200, info(db_->avatar(account), now));
    }
    if (method != M::Post) return Answer::error(405, "use GET, POST or DELETE");

    // The count is checked before the work and again when keeping it.
    const qint64 today = now / kDayMs;
    // Nothing is reserved here: two requests may both pass with one drawing left, and keepAvatar
    // then turns the later one away.
    if (left(db_->avatar(account), today) == 0) return Answer::error(429, "That's today's drawings; more tomorrow.");

    // Reading the body, decoding and drawing take up to a second for a large
    // photo: they run on the pool, and the sticker is kept when they are done.
    struct Drawing {
        QByteArray body;
        std::optional<std::string> refused;
        Sticker sticker;
        QString etag;
    };
    // Shared by both lambdas, so it lives until the last of them is gone. The work touches only
    // the job, neither the request nor the database.
    auto job = std::make_shared<Drawing>();
    job->body = request.body();
    const auto work = [job] {
        OJson parsed;
        try {
            parsed = parseLargeJson(job->body);
        } catch (const JsonError&) {
            job->refused = "the body is not JSON";
            return;
        }
        job->body = {};
        // Points into parsed, which must therefore stay whole until the base64 is decoded below.
        const OJson* data = nullptr;
        if (parsed.is_object())
            if (auto photo = parsed.find("photo"); photo != parsed.end() && photo->is_object())
                if (auto d = photo->find("data"); d != photo->end() && d->is_string()) data = &*d;
        if (!data) {
            job->refused = R"(the body needs {"photo": {"media_type": ..., "data": base64}})";
            return;
        }
        // Decoding stops at the first invalid character instead of skipping it. An empty string
        // decodes without error and is left to stickerFrom to judge.
        const auto bytes = QByteArray::fromBase64Encoding(QByteArray::fromStdString(data->get<std::string>()),
            QByteArray::AbortOnBase64DecodingErrors);
        if (!bytes) {
            job->refused = "the photo's data is not base64";
            return;
        }
        // The decoded bytes are a copy of their own, so the large JSON text can go before drawing
        // needs memory; data dangles from here on.
        parsed = OJson();
        job->sticker = stickerFrom(bytes.decoded);
        // The tag comes from the picture's bytes, so an identical sticker keeps its tag; 32 hex
        // digits are the first 128 bits of the hash.
        if (!job->sticker.problem)
            job->etag = QString::fromLatin1(QCryptographicHash::hash(job->sticker.png, QCryptographicHash::Sha256).toHex().left(32));
    };
    // now and today are those of the request's start, so a drawing that ends past midnight counts
    // for the day it was asked on.
    const auto then = [this, job, account, now, today](std::exception_ptr failure) -> Answer {
        if (failure) std::rethrow_exception(failure);
        // This goes before any look at the sticker, which is still a default one when the body was
        // refused.
        if (job->refused) return Answer::error(400, *job->refused);
        const Sticker& sticker = job->sticker;
        if (sticker.problem == PhotoProblem::tooLarge)
            return Answer::error(413, "That photo is too large; use one under " + std::to_string(kMaxPhotoPixels / 1'000'000) + " megapixels.");
        if (sticker.problem) return Answer::error(422, "Couldn't read that photo; use a JPEG, PNG or WebP picture.");
        if (!db_->keepAvatar(account, sticker.png, job->etag, now, today, kDrawingsPerDay))
            return Answer::error(429, "That's today's drawings; more tomorrow.");
        return Answer::json(200, info(db_->avatar(account), now));
    };
    Answer busy = Answer::error(503, "The server is busy; try again in a moment.");
    busy.headers.emplace_back("Retry-After", "1");
    return offload(work, then, std::move(busy));
}

// An account without a row gets the default state, which reads like a dropped sticker: png is
// empty.
AvatarState ServerDb::avatar(const QString& account)
{
    QSqlQuery& q = run("SELECT png, etag, made, day, drawn FROM avatars WHERE account = ?", {account}, "avatar");
    AvatarState s;
    if (q.next()) {
        // Kept as base64 text: one column type both stores know.
        s.png = QByteArray::fromBase64(q.value(0).toString().toLatin1());
        s.etag = q.value(1).toString();
        s.made = q.value(2).toLongLong();
        s.day = q.value(3).toLongLong();
        s.drawn = q.value(4).toInt();
    }
    q.finish();
    return s;
}

bool ServerDb::keepAvatar(const QString& account, const QByteArray& png, const QString& etag, qint64 made, qint64 day, int perDay)
{
    bool kept = false;
    transaction([&] {
        // A first drawing has no row yet, and the update below would then lock nothing.
        run("INSERT INTO avatars (account) VALUES (?) ON CONFLICT (account) DO NOTHING", {account}, "new avatar");
        // Taking the row first makes two drawings of one account queue up,
        // so both cannot pass the count.
        run("UPDATE avatars SET drawn = drawn WHERE account = ?", {account}, "lock avatar");
        QSqlQuery& q = run("SELECT day, drawn FROM avatars WHERE account = ?", {account}, "avatar count");
        const bool found = q.next();
        // A count from another day is taken as 0: 3 drawn on day 20000 lets a drawing on day 20001
        // through, stored as 1.
        const qint64 drawn = found && q.value(0).toLongLong() == day ? q.value(1).toLongLong() : 0;
        q.finish();
        if (!found || drawn >= perDay) return;
        // Picture and count change in one statement, so a drawing is counted exactly when its
        // sticker is kept.
        run("UPDATE avatars SET png = ?, etag = ?, made = ?, day = ?, drawn = ? WHERE account = ?",
            {QString::fromLatin1(png.toBase64()), etag, made, day, drawn + 1, account}, "keep avatar");
        kept = true;
    });
    return kept;
}

void ServerDb::dropAvatar(const QString& account)
{
    // day and drawn stay as they are, so removing a sticker gives no drawing back.
    run("UPDATE avatars SET png = '', etag = '', made = 0 WHERE account = ?", {account}, "drop avatar");
}

} // namespace kirro::server
