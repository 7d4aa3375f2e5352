#pragma once
// The assistant on the server: a turn runs the app's own agent loop and
// journal tools on a journal filled from the account's rows for the days the
// tools touch, and what they change goes back as rows through the same
// last-writer-wins path a push takes. An undo puts the turn's rows back as
// they were, once, unless their days changed since.

#include "server_db.h"
#include "store/ids.h"
#include "store/settings.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

namespace kirro::server {

class Server;

// A whole turn, all of its model requests included, ends before the app
// gives up on its request (180 s), so the app reads why.
inline constexpr int kChatTurnMs = 170 * 1000;

// The model the server runs, from KIRRO_SERVER_AI_PROVIDER ("openai" or
// "anthropic"), KIRRO_SERVER_AI_BASE_URL, KIRRO_SERVER_AI_KEY and
// KIRRO_SERVER_AI_MODEL; none without a known provider.
struct AiSetup {
    Provider provider = Provider::openai;
    QString baseUrl;
    QString key;
    QString model;
    // The time limits of a turn and of each model request in it.
    // KIRRO_SERVER_AI_TURN_MS and KIRRO_SERVER_AI_REQUEST_MS may only make
    // them shorter: tests of a stalled model need not wait minutes.
    int turnMs = kChatTurnMs;
    int requestMs = 0;

    static std::optional<AiSetup> fromEnvironment();
};

// The limits of a chat request, as the app sends it.
inline constexpr int kChatMessages = 20;
inline constexpr int kChatMessageUnits = 4000;
inline constexpr int kChatPhotos = 4;

class ChatDesk : public QObject {
public:
    using Done = std::function<void(int status, const OJson& body)>;

    // keep: the push path (stores rows, tells the account's other sockets);
    // alongside writes in the rows' own transaction, as ServerDb::push's.
    using Keep = std::function<int(const QString& account, const std::vector<OJson>& rows, const QString& exceptDevice,
        const std::function<void(qint64 lastSeq)>& alongside)>;
    ChatDesk(ServerDb& db, Keep keep, QObject* parent = nullptr);
    ~ChatDesk() override;

    // POST /v1/chat; `done` runs once, at once for a refused request. When
    // `listening` says the asker has gone, the turn's changes are dropped.
    void turn(const Device& device, const OJson& body, Done done, std::function<bool()> listening = {});
    // POST /v1/chat/undo.
    std::pair<int, OJson> undo(const Device& device, const OJson& body);

private:
    struct Turn;
    void finish(Turn& turn, std::exception_ptr failure);

    ServerDb& db_;
    Keep keep_;
    std::optional<AiSetup> ai_;
    Hlc clock_;
};

} // namespace kirro::server
