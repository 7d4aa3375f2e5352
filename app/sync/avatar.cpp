/*
 * Keeps a local copy of the server's avatar picture, with its entity tag, and a photo still
 * waiting to go up. Each request runs in an Exchange, which has its own network client and timers
 * and deletes itself once it has reported. A photo takes a longer way: it is shrunk on a worker
 * thread, queued behind the other uploads of the process and posted, and refresh() then updates
 * the local picture before the caller hears of success. Callbacks carry an exception pointer, null
 * on success, beside their value. The upload queue and the drawing flag are process-wide and have
 * no lock, so they belong to one thread.
 */
#include "sync/avatar.h"

#include "base/ai_error.h"
#include "l10n/app_localizations.h"
#include "base/clock.h"
#include "base/guard.h"
#include "store/settings.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QImage>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPointer>
#include <QSaveFile>
#include <QtConcurrent>
#include <deque>

namespace kirro {

namespace {

// Wraps a message as the error half of a callback, so a failure travels through the asynchronous
// steps without being thrown.
std::exception_ptr failure(const QString& message)
{
    return std::make_exception_ptr(AiError(message));
}

// Uploads of every Avatars in the process go up one after another, and one
// waiting photo is drawn at a time.
struct Uploads {
    // True from the moment a job is taken until next() finds the queue empty.
    bool running = false;
    std::deque<std::function<void()>> waiting;
    // Set by drawWaiting() alone and independent of running, so a direct make() does not turn
    // busy() on.
    bool drawing = false;

    // With nothing running the job starts inside this call. After that the queue moves only
    // through next(), so a job gives up its turn by calling it.
    void add(std::function<void()> job)
    {
        waiting.push_back(std::move(job));
        if (!running) next();
    }
    void next()
    {
        running = !waiting.empty();
        if (!running) return;
        std::function<void()> job = std::move(waiting.front());
        // Taken out before it runs, because a job may call next() straight away and would
        // otherwise find itself at the front again.
        waiting.pop_front();
        job();
    }
};

Uploads& uploads()
{
    static Uploads u;
    return u;
}

// QSaveFile replaces the target only in commit(), and the && chain skips that after a short write,
// so a failure leaves the previous file as it was.
bool writeWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
}

// Reads milliseconds since the epoch. A missing key, null, text or fractional number gives no time
// instead of an error.
std::optional<QDateTime> timeOf(const OJson& answer, const char* key)
{
    auto it = answer.find(key);
    if (it == answer.end() || !it->is_number_integer()) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(it->get<qint64>());
}

// One request on a client of its own; closed with force on every way out.
class Exchange : public QObject {
public:
    Exchange(QObject* parent, Avatars::AnswerResult done) : QObject(parent), done_(std::move(done)) {}
    ~Exchange() override
    {
        // A reply is still here only when the owner goes before the answer. Disconnecting comes
        // first because abort() emits finished(), which would call into a half-destroyed object;
        // the callback is not called in this case.
        if (reply_) {
            reply_->disconnect(this);
            reply_->abort();
        }
    }

    void start(const QByteArray& method, const QUrl& url, const QByteArray& authorization, const Avatars::Headers& headers,
        const std::optional<QByteArray>& body, int headMs)
    {
        manager_ = new QNetworkAccessManager(this);
        // The connect limit ends at the first sign that bytes went out or came back. The head
        // limit starts at the same moment, so it includes connecting, and ends when the answer's
        // headers arrive; the time the body takes is not counted.
        connectTimer_ = new Timer(Avatars::kConnectMs, true, [this] { timedOut(); }, this);
        headTimer_ = new Timer(headMs, true, [this] { timedOut(); }, this);

        QNetworkRequest request(url);
        // The bearer header must not travel to another address.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setRawHeader("authorization", authorization);
        for (const auto& [name, value] : headers) request.setRawHeader(name, value);
        if (body) request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));

        connectTimer_->start();
        headTimer_->start();
        reply_ = body ? manager_->sendCustomRequest(request, method, *body) : manager_->sendCustomRequest(request, method);
        connect(reply_, &QNetworkReply::requestSent, this, [this] { connectTimer_->stop(); });
        connect(reply_, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
            // A progress report of zero bytes does not prove that a connection exists.
            if (sent > 0) connectTimer_->stop();
        });
        connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
            connectTimer_->stop();
            headTimer_->stop();
        });
        connect(reply_, &QNetworkReply::finished, this, [this] {
            guarded("avatar request", [this] {
                QNetworkReply* r = reply_;
                if (!r || finished_) return;
                const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                // No status code means that no HTTP answer came, as with a failed host lookup. A
                // status such as 500 is still an answer and goes on to the caller, who judges it.
                if (!status.isValid()) {
                    finish(failure(l10n().avatarUnreachable()), {});
                    return;
                }
                AvatarAnswer a;
                a.status = status.toInt();
                a.body = r->readAll();
                if (r->hasRawHeader("etag")) a.etag = r->rawHeader("etag");
                finish(nullptr, std::move(a));
            });
        });
    }

private:
    void timedOut()
    {
        if (!finished_) finish(failure(l10n().avatarTimeout()), {});
    }
    // The one exit for answers, failures and time-outs. The finished_ flag and the disconnect keep
    // a late signal from reporting a second time.
    void finish(std::exception_ptr error, AvatarAnswer answer)
    {
        finished_ = true;
        connectTimer_->stop();
        headTimer_->stop();
        if (reply_) {
            reply_->disconnect(this);
            reply_->abort();
            reply_->deleteLater();
            reply_ = nullptr;
        }
        // The callback is moved out and deletion is scheduled before the call, so an exception
        // from the callback cannot keep this object alive, and no member is used afterwards.
        Avatars::AnswerResult done = std::move(done_);
        deleteLater();
        if (done) done(std::move(error), std::move(answer));
    }

    Avatars::AnswerResult done_;
    QNetworkAccessManager* manager_ = nullptr;
    QPointer<QNetworkReply> reply_;
    Timer* connectTimer_ = nullptr;
    Timer* headTimer_ = nullptr;
    bool finished_ = false;
};

} // namespace

// Missing or wrongly typed fields are not errors: the times stay unset and left stays 0, so an
// empty object gives a default AvatarInfo.
AvatarInfo AvatarInfo::from(const OJson& answer)
{
    AvatarInfo info;
    info.at = timeOf(answer, "at");
    info.next = timeOf(answer, "next");
    auto it = answer.find("left");
    if (it != answer.end() && it->is_number_integer()) info.left = it->get<qint64>();
    return info;
}

Avatars::Avatars(Settings& settings, QObject* parent) : QObject(parent), settings_(settings) {}

Avatars::~Avatars()
{
    // The callback in drawWaiting() returns early once this object is gone, so the shared flag is
    // released here. Testing drawing_ keeps the claim of another Avatars intact.
    if (drawing_) uploads().drawing = false;
}

// Asked anew for each use, so a sign-in or sign-out counts from the next request on. Without a
// getter there is no token.
std::optional<QString> Avatars::token() const
{
    return settings_.tokenGetter ? settings_.tokenGetter() : std::nullopt;
}

bool Avatars::available() const
{
    const std::optional<QString> t = token();
    return t && !t->isEmpty();
}

bool Avatars::busy() const
{
    return uploads().drawing;
}

// Request paths start with a slash, so trailing ones are dropped here: "host//" and "/v1/avatar"
// join to "host/v1/avatar".
QString Avatars::base() const
{
    QString b = settings_.serverUrl.trimmed();
    while (b.endsWith(QLatin1Char('/'))) b.chop(1);
    return b;
}

QString Avatars::stickerPath() const
{
    return settings_.avatar();
}

QString Avatars::etagPath() const
{
    return settings_.avatar() + QStringLiteral(".etag");
}

QString Avatars::photoPath() const
{
    return settings_.avatarPhoto();
}

void Avatars::send(const QByteArray& method, const QString& path, const Headers& headers, const std::optional<OJson>& json,
    AnswerResult done)
{
    sendFrom(this, method, path, headers, json, std::move(done));
}

// The owner decides how long the request lives: when it is destroyed, the Exchange goes with it
// and done is not called.
void Avatars::sendFrom(QObject* owner, const QByteArray& method, const QString& path, const Headers& headers,
    const std::optional<OJson>& json, AnswerResult done)
{
    const QByteArray authorization = "Bearer " + token().value_or(QString()).toUtf8();
    auto* x = new Exchange(owner, std::move(done));
    // A POST may wait 240 s for the answer's head, as the server draws the picture in that time;
    // other methods get 30 s.
    x->start(method, QUrl(base() + path), authorization, headers,
        json ? std::optional<QByteArray>(dumpJson(*json)) : std::nullopt, method == "POST" ? kPostHeadMs : kHeadMs);
}

OJson Avatars::json(const QByteArray& bytes)
{
    try {
        OJson j = parseJson(bytes);
        if (j.is_object()) return j;
    } catch (const JsonError&) {
    }
    return OJson::object();
}

// A 401 gets the sign-in message whatever the body says. Otherwise the server's own text wins, and
// the status number serves when that text is missing or empty.
QString Avatars::errorText(int status, const QByteArray& bytes)
{
    if (status == 401) return l10n().avatarSignIn();
    const QString text = jsonString(json(bytes), "error");
    if (!text.isEmpty()) return text;
    return l10n().avatarError(status);
}

// Looks at no more than the first twelve bytes: 89 50 at the start means PNG, "WEBP" at offset 8
// means WebP. Anything else, including input too short to tell, is called JPEG.
QString Avatars::type(const QByteArray& bytes)
{
    if (bytes.size() >= 4 && uchar(bytes[0]) == 0x89 && uchar(bytes[1]) == 0x50) return QStringLiteral("image/png");
    if (bytes.size() < 12) return QStringLiteral("image/jpeg");
    if (bytes.mid(8, 4) == "WEBP") return QStringLiteral("image/webp");
    return QStringLiteral("image/jpeg");
}

std::optional<QByteArray> Avatars::shrink(const QByteArray& bytes, int maxSide)
{
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in);
    reader.setAutoTransform(true); // bake in the EXIF orientation
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    // With maxSide 192, a 4000 x 3000 photo becomes 192 x 144. A 100 x 80 one keeps its size but
    // is still encoded again.
    if (std::max(image.width(), image.height()) > maxSide)
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // JPEG has no transparency: lay the picture on white.
    QImage flat(image.size(), QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, which would show through transparent areas.
    flat.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is saved.
        QPainter p(&flat);
        p.drawImage(0, 0, image);
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!flat.save(&buffer, "JPEG", 80)) return std::nullopt;
    return out;
}

void Avatars::info(InfoResult done)
{
    send("GET", QStringLiteral("/v1/avatar/info"), {}, std::nullopt, [done](std::exception_ptr e, AvatarAnswer a) {
        if (e) return done(e, {});
        if (a.status != 200) return done(failure(errorText(a.status, a.body)), {});
        done(nullptr, AvatarInfo::from(json(a.body)));
    });
}

void Avatars::make(const QByteArray& bytes, const QString& mediaType, InfoResult done)
{
    // Decoding a full-size photo never runs on the UI thread.
    auto* watcher = new QFutureWatcher<std::optional<QByteArray>>(this);
    // The watcher is a child of this object, so if the object goes while the photo is being
    // shrunk, nothing is uploaded and done is not called.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, bytes, mediaType, done] {
        watcher->deleteLater();
        guarded("avatar shrink", [&] {
            const std::optional<QByteArray> small = watcher->result();
            // Bytes that could not be decoded go up unchanged under the caller's media type.
            if (small)
                upload(*small, QStringLiteral("image/jpeg"), done);
            else
                upload(bytes, mediaType, done);
        });
    });
    // Set after connecting, so that a quick task cannot finish unheard. The worker holds its own
    // copy of the bytes and not this, so it may outlive the object.
    watcher->setFuture(QtConcurrent::run([bytes] { return shrink(bytes, kStickerSide); }));
}

void Avatars::upload(const QByteArray& bytes, const QString& mediaType, InfoResult done)
{
    const OJson body{{"photo", {{"media_type", toStd(mediaType)}, {"data", bytes.toBase64().toStdString()}}}};
    QPointer<Avatars> self(this);
    uploads().add([self, body, done] {
        // The queue moves on before the caller is told, so an exception from done cannot hold up
        // the next upload.
        auto finished = [done](std::exception_ptr e, AvatarInfo info) {
            uploads().next();
            done(e, info);
        };
        // The object went while its job was waiting: the turn is passed on without a request, and
        // done is not called.
        if (!self) {
            uploads().next();
            return;
        }
        // Owned by the application, so the queue moves on even when this
        // object goes first.
        self->sendFrom(QCoreApplication::instance(), "POST", QStringLiteral("/v1/avatar"), {}, body, [self, finished](std::exception_ptr e, AvatarAnswer a) {
            if (e) return finished(e, {});
            if (a.status != 200) return finished(failure(errorText(a.status, a.body)), {});
            const AvatarInfo info = AvatarInfo::from(json(a.body));
            // The server has taken the photo, but no object is left to update the files; the
            // upload still counts as a success.
            if (!self) return finished(nullptr, info);
            // A failed refresh reports its error with an empty info, even though the upload itself
            // went through.
            self->refresh([finished, info](std::exception_ptr e) { finished(e, e ? AvatarInfo{} : info); });
        });
    });
}

void Avatars::refresh(Done done)
{
    // Being signed out is no error here: the local files stay as they are.
    if (!available()) return done(nullptr);
    Headers headers;
    // The tag is sent only when its picture is on disk too. With the tag alone the server could
    // answer 304, and the missing picture would not come back.
    if (QFileInfo::exists(stickerPath()) && QFileInfo::exists(etagPath())) {
        QFile tag(etagPath());
        if (tag.open(QIODevice::ReadOnly)) headers.append({"If-None-Match", tag.readAll().trimmed()});
    }
    send("GET", QStringLiteral("/v1/avatar"), headers, std::nullopt, [this, done](std::exception_ptr e, AvatarAnswer a) {
        if (e) return done(e);
        try {
            // A 304 passes both branches: the picture on disk is current, so nothing is written
            // and notify() is not called.
            if (a.status == 200) {
                // The picture goes before its tag. If the tag cannot be written, the old one no
                // longer matches and the next refresh fetches the picture again.
                if (!writeWhole(stickerPath(), a.body)) throw std::runtime_error("cannot write " + toStd(stickerPath()));
                // An answer without a tag keeps the old one.
                if (a.etag && !writeWhole(etagPath(), *a.etag)) throw std::runtime_error("cannot write " + toStd(etagPath()));
                settings_.notify();
            } else if (a.status == 404 && QFileInfo::exists(stickerPath())) {
                QFile::remove(stickerPath());
                QFile::remove(etagPath());
                settings_.notify();
            }
        } catch (...) {
            return done(std::current_exception());
        }
        // Called outside the try block, so an exception from done is not caught above and reported
        // to done a second time.
        done(nullptr);
    });
}

void Avatars::reset(InfoResult done)
{
    send("DELETE", QStringLiteral("/v1/avatar"), {}, std::nullopt, [this, done](std::exception_ptr e, AvatarAnswer a) {
        if (e) return done(e, {});
        if (a.status != 200) return done(failure(errorText(a.status, a.body)), {});
        const AvatarInfo info = AvatarInfo::from(json(a.body));
        // When the server answers 404 after the removal, this deletes the local picture and its
        // tag.
        refresh([done, info](std::exception_ptr e) { done(e, e ? AvatarInfo{} : info); });
    });
}

// Replaces an earlier waiting photo, so the latest choice is the one that goes up.
void Avatars::keep(const QByteArray& bytes)
{
    if (!writeWhole(photoPath(), bytes)) throw std::runtime_error("cannot write " + toStd(photoPath()));
    settings_.notify();
}

void Avatars::drawWaiting(Done done)
{
    if (!available() || busy() || !QFileInfo::exists(photoPath())) return done(nullptr);
    QFile file(photoPath());
    if (!file.open(QIODevice::ReadOnly)) return done(std::make_exception_ptr(std::runtime_error("cannot read " + toStd(photoPath()))));
    const QByteArray bytes = file.readAll();
    file.close();
    // Set before make(), which returns while the photo is still being shrunk; a second call in
    // that time must find busy() true.
    uploads().drawing = drawing_ = true;
    QPointer<Avatars> self(this);
    make(bytes, type(bytes.left(12)), [self, done](std::exception_ptr e, AvatarInfo) {
        // The destructor has already released the shared flag, and another Avatars may have
        // claimed it since, so it is not touched here.
        if (!self) return;
        uploads().drawing = self->drawing_ = false;
        if (e) return done(e); // the photo stays for a later try
        QFile::remove(self->photoPath());
        self->settings_.notify();
        done(nullptr);
    });
}

} // namespace kirro
