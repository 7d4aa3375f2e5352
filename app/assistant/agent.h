#pragma once
// The app's one assistant conversation: the rows the user sees, and the
// history in the provider's own format that goes to the model. With the
// Anthropic and OpenAI-compatible providers the app runs the model loop and
// the journal tools itself, at most 16 requests per send.

#include "assistant/agent_tools.h"
#include "assistant/ai.h"
#include "assistant/ai_http.h"
#include "store/nav.h"
#include "base/json.h"
#include "store/settings.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

namespace kirro {

class Store;

// What the app shows now.
struct Viewing {
    QDate date;
    Screen screen = Screen::week;
};

// "The app is showing the week of Tuesday 2026-10-13; ..." for the prompt.
QString viewingText(Screen screen, QDate date);
// Every think block removed, then trimmed.
QString stripThinking(const QString& text);
// A tool call's input as an argument map: an object, or a text holding one;
// anything else is an empty map.
OJson toolArgs(const OJson& value);
// The history as sent: only the four newest images stay, older ones leave a
// note in their turn.
QList<OJson> withPhotos(const QList<OJson>& history);

// The conversation as the server sees it: the rows that are not errors and
// not empty, each text cut to 4000 UTF-16 units, replies followed by a note of
// what they saved; only the last 20.
OJson condensedMessages(const QList<ChatMessage>& rows);
// The body of a server turn: the condensed rows, the first four photos, the
// local time and zone, and what the app shows.
OJson serverChatBody(const QList<ChatMessage>& rows, const QList<Photo>& photos, const QDateTime& at,
    const std::optional<QString>& zone, const Viewing& viewing);

class Chat : public QObject {
    Q_OBJECT
public:
    // Ends a send: no failure, or one that is not the user's to read.
    using SendDone = std::function<void(std::exception_ptr)>;

    Chat(std::function<void()> onServerChange, Settings& settings, Store& store, std::function<Viewing()> viewing,
        QObject* parent = nullptr);

    const QList<ChatMessage>& messages() const { return messages_; }
    bool busy() const { return busy_; }
    // Milliseconds since the current send began.
    qint64 elapsedMs() const;
    const QList<OJson>& history() const { return history_; }
    std::optional<Provider> historyProvider() const { return historyProvider_; }
    JournalTools& tools() { return tools_; }
    Settings& settings() const { return settings_; }
    // Changes with every clear(), so rows of an earlier chat are told apart.
    quint64 generation() const { return generation_; }

    // One user turn; `done` runs when the turn has ended.
    void send(const QString& text, QList<Photo> photos = {}, SendDone done = {});
    // Starts a new chat; nothing while a send runs.
    void clear();
    // Goes on from an earlier conversation's rows (the server gets them with
    // every request); nothing while a send runs.
    void seed(QList<ChatMessage> rows);
    // For a user elsewhere (the server runs turns for every zone): their
    // local time, its zone name, and with them their today.
    void setLocalTime(std::function<QDateTime()> localNow, std::optional<QString> zone);
    // Undoes the changes of the reply row at `index`.
    void undo(int index);

    // The server provider plugs in here (the maker's server by default): it
    // runs the turn with `busy` set, adds its row through reply() and calls
    // endTurn() at its end.
    std::function<void(const QList<Photo>& photos)> serverTurn;
    // Asks the server to undo a reply; `done` gets a failure text or none.
    std::function<void(const QString& handle, std::function<void(std::optional<QString>)> done)> serverUndo;
    // Sets the row's time and appends it.
    void reply(ChatMessage row);
    // A failure that is not the user's to read goes to the send's caller.
    void endTurn(std::exception_ptr failure = nullptr);

    // The user turn and system prompt for the current provider and clock.
    OJson userTurn(const QString& text, const QList<Photo>& photos) const;
    QString system() const;

signals:
    void changed();

private:
    struct Run;
    void notify() { emit changed(); }
    void request(std::shared_ptr<Run> run);
    void answered(std::shared_ptr<Run> run, AiPostResult result);
    // False when the loop is over.
    bool claudeAnswer(Run& run, const AiAnswer& answer);
    bool openAIAnswer(Run& run, const AiAnswer& answer);
    void succeed(Run& run);
    void fail(Run& run, std::exception_ptr error);
    void finish(Run& run, std::exception_ptr passOn);
    // The turn and undo through the maker's server.
    void cloud(const QList<Photo>& photos);
    void cloudAnswered(AiPostResult result);
    void cloudUndo(const QString& handle, std::function<void(std::optional<QString>)> done);
    QString serverBase() const;
    AiHeaders bearer() const;

    std::function<void()> onServerChange_;
    Settings& settings_;
    Store& store_;
    JournalTools tools_;
    std::function<Viewing()> viewing_;
    QList<ChatMessage> messages_;
    bool busy_ = false;
    qint64 started_ = 0;
    QList<OJson> history_;
    std::optional<Provider> historyProvider_;
    SendDone done_;
    // Bumped by clear(), so a server undo that ends after it marks nothing.
    quint64 generation_ = 0;
    std::function<QDateTime()> localNow_;
    std::optional<std::optional<QString>> zone_;
};

} // namespace kirro
