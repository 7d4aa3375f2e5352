#pragma once
// The avatar sticker the server draws from a photo: upload, download into
// avatar.png beside the settings file, removal, and a photo chosen before
// sign-in kept in avatar-photo until it can go up. Every failure reaches the
// caller as an AiError with a message ready to show.

#include "base/json.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace kirro {

class Settings;

struct AvatarInfo {
    std::optional<QDateTime> at;
    qint64 left = 0;
    std::optional<QDateTime> next;
    static AvatarInfo from(const OJson& answer);
};

struct AvatarAnswer {
    QByteArray body;
    std::optional<QByteArray> etag;
    int status = 0;
};

class Avatars : public QObject {
    Q_OBJECT
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;
    using InfoResult = std::function<void(std::exception_ptr, AvatarInfo)>;
    using Done = std::function<void(std::exception_ptr)>;
    using AnswerResult = std::function<void(std::exception_ptr, AvatarAnswer)>;

    explicit Avatars(Settings& settings, QObject* parent = nullptr);
    ~Avatars() override;

    // Signed in to the server.
    bool available() const;
    // A waiting photo is being uploaded (by any Avatars of this process).
    bool busy() const;

    void info(InfoResult done);
    // Uploads a photo, shrunk to 192 px JPEG when it can be decoded.
    void make(const QByteArray& bytes, const QString& mediaType, InfoResult done);
    // Brings avatar.png in line with the server.
    void refresh(Done done);
    void reset(InfoResult done);
    // Stores a photo for upload after sign-in. Throws when it cannot be written.
    void keep(const QByteArray& bytes);
    // Uploads the waiting photo when signed in and none is going up already.
    void drawWaiting(Done done);

    void send(const QByteArray& method, const QString& path, const Headers& headers, const std::optional<OJson>& json,
        AnswerResult done);

    // An answer's object; anything else is an empty object.
    static OJson json(const QByteArray& bytes);
    // The message for an error answer.
    static QString errorText(int status, const QByteArray& bytes);
    // The media type the first bytes of an image suggest.
    static QString type(const QByteArray& bytes);
    // The photo at most maxSide px on its longer side as JPEG; none when the
    // bytes are no image. Safe to run in a worker.
    static std::optional<QByteArray> shrink(const QByteArray& bytes, int maxSide);

    QString stickerPath() const;
    QString etagPath() const;
    QString photoPath() const;

    static constexpr int kConnectMs = 10000;
    static constexpr int kPostHeadMs = 240000;
    static constexpr int kHeadMs = 30000;
    static constexpr int kStickerSide = 192;

private:
    std::optional<QString> token() const;
    QString base() const;
    void upload(const QByteArray& bytes, const QString& mediaType, InfoResult done);
    void sendFrom(QObject* owner, const QByteArray& method, const QString& path, const Headers& headers,
        const std::optional<OJson>& json, AnswerResult done);

    Settings& settings_;
    bool drawing_ = false;
};

} // namespace kirro
