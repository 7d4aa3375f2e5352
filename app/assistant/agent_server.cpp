// The server provider: the maker's server runs the model and the tools on its
// own copy of the journal; the app sends the condensed conversation, shows the
// reply with its cards, and lets sync bring the changes down.
#include "assistant/agent.h"

#include "l10n/app_localizations.h"
#include "base/clock.h"
#include "store/journal.h"
#include "store/settings.h"

#include <QPointer>
#include <algorithm>

namespace kirro {

namespace {

constexpr int kServerRows = 20;
constexpr int kServerRowUnits = 4000;
constexpr int kServerPhotos = 4;

// A JSON value as the text a user would read: texts as they are, anything
// else in its JSON form; null and a missing value are no text.
QString plainText(const OJson& value)
{
    if (value.is_null()) return {};
    if (value.is_string()) return fromStd(value.get<std::string>());
    return fromStd(value.dump());
}

ChatMessage serverRow(const QString& text, bool isError)
{
    ChatMessage m;
    m.text = text;
    m.isError = isError;
    return m;
}

} // namespace

OJson condensedMessages(const QList<ChatMessage>& rows)
{
    // Errors and empty rows are dropped before the last rows are picked, so they don't use up
    // places among the 20.
    QList<OJson> turns;
    for (const ChatMessage& m : rows) {
        if (m.isError || m.text.isEmpty()) continue;
        QString content = m.text.left(kServerRowUnits);
        // The note is added after the cut, so it stays whole and the content can exceed the limit:
        // a reply of 5000 units becomes its first 4000 plus the note. Telling the model that a
        // change was undone keeps it from taking that change as still in the journal.
        if (!m.fromUser && !m.changes.isEmpty()) {
            QStringList texts;
            for (const Change& c : m.changes) texts.append(c.text());
            content += QStringLiteral("\n\n(")
                + (m.undone ? QStringLiteral("Saved, then undone by the user") : QStringLiteral("Saved"))
                + QStringLiteral(": ") + texts.join(QStringLiteral("; ")) + QStringLiteral(".)");
        }
        turns.append(OJson{{"role", m.fromUser ? "user" : "assistant"}, {"content", toStd(content)}});
    }
    OJson out = OJson::array();
    // With 23 turns the loop starts at 3 and sends the last 20; with 5 turns the difference is
    // -15, which max raises to 0. The explicit qsizetype keeps the subtraction signed and gives
    // both arguments of max one type.
    for (qsizetype i = std::max<qsizetype>(0, turns.size() - kServerRows); i < turns.size(); ++i)
        out.push_back(std::move(turns[i]));
    return out;
}

OJson serverChatBody(const QList<ChatMessage>& rows, const QList<Photo>& photos, const QDateTime& at,
    const std::optional<QString>& zone, const Viewing& viewing)
{
    OJson body = OJson::object();
    body["messages"] = condensedMessages(rows);
    if (!photos.isEmpty()) {
        OJson list = OJson::array();
        for (qsizetype i = 0; i < photos.size() && i < kServerPhotos; ++i)
            list.push_back(OJson{{"media_type", toStd(photos[i].mediaType)},
                {"data", photos[i].bytes.toBase64().toStdString()}});
        body["photos"] = std::move(list);
    }
    // The time goes without an offset, as the user's clock reads. The zone is a separate field,
    // left out when it isn't known.
    body["now"] = toStd(at.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm")));
    if (zone) body["timeZone"] = toStd(*zone);
    body["viewing"] = OJson{{"page", toStd(screenName(viewing.screen))}, {"date", toStd(isoDate(viewing.date))}};
    return body;
}

QString Chat::serverBase() const
{
    return trimUrl(settings_.serverUrl);
}

// Without a getter or a token the header still goes out, with nothing after "Bearer ".
AiHeaders Chat::bearer() const
{
    const auto token = settings_.tokenGetter ? settings_.tokenGetter() : std::nullopt;
    return {{"authorization", "Bearer " + token.value_or(QString()).toUtf8()}};
}

// The body is built from messages_, so the user's new row has to be there before this runs; photos
// come separately because the condensed rows carry only text. Anything thrown while the request is
// prepared ends the turn here, since no answer would arrive to end it.
void Chat::cloud(const QList<Photo>& photos)
{
    try {
        const QDateTime at = now();
        const Viewing v = viewing_ ? viewing_() : Viewing{at.date(), Screen::week};
        const OJson body = serverChatBody(messages_, photos, at, localTimeZone(), v);
        aiPost(this, serverBase() + QStringLiteral("/v1/chat"), bearer(), body, settings_,
            [this](AiPostResult r) { cloudAnswered(std::move(r)); });
    } catch (...) {
        endTurn(std::current_exception());
    }
}

// Turns the answer into one row and then ends the turn. The row has to be added first, because
// endTurn() closes the send. Failures the user can read become error rows; other exceptions reach
// the outer catch and go to the send's caller through endTurn().
void Chat::cloudAnswered(AiPostResult result)
{
    try {
        if (result.error) {
            // Rethrowing is the way to sort a stored exception by type. A type not caught here
            // leaves this inner try and lands in the outer catch.
            try {
                std::rethrow_exception(result.error);
            } catch (const AiError& e) {
                reply(serverRow(e.message(), true));
                return endTurn();
            } catch (const AiBodyNotUtf8&) {
                reply(serverRow(l10n().agentUnexpectedKirro(), true));
                return endTurn();
            }
        }
        const AiAnswer& answer = result.answer;
        OJson j;
        try {
            j = parseJson(answer.body.toUtf8());
        } catch (const JsonError&) {
            reply(serverRow(l10n().agentUnexpectedKirro(), true));
            return endTurn();
        }
        // Valid JSON such as a list or a number is treated as an object without fields. The
        // value() call below throws on anything but an object, which would turn a readable error
        // status into a failure passed to the caller.
        if (!j.is_object()) j = OJson::object();

        // The handle is read before the status is looked at, because an error answer can carry one
        // too: its row is then an error that can still be undone.
        std::optional<QString> handle;
        if (auto it = j.find("undo"); it != j.end() && it->is_string()) handle = fromStd(it->get<std::string>());
        QList<Change> cards;
        if (auto it = j.find("cards"); it != j.end() && it->is_array()) {
            // An entry that can't be a card is skipped, and the others still show.
            for (const OJson& card : *it)
                if (auto c = Change::fromJson(card)) cards.append(std::move(*c));
        }

        if (answer.status == 200) {
            // A reply with cards but no text gets a standard text, because condensedMessages()
            // leaves out rows with empty text and the note of what was saved would go with it.
            QString text = plainText(j.value("reply", OJson())).trimmed();
            if (text.isEmpty() && !cards.isEmpty()) text = l10n().agentDone();
            ChatMessage m = serverRow(text, false);
            m.changes = std::move(cards);
            m.undoToken = handle;
            reply(std::move(m));
        } else {
            ChatMessage m = serverRow(httpError(answer.status, answer.body, settings_).message(), true);
            m.undoToken = handle;
            reply(std::move(m));
        }
        // A 401 means the token is gone; the sync pass meets it too and signs
        // out, as every other request to the server does.
        if ((handle || answer.status == 401) && onServerChange_) onServerChange_();
        endTurn();
    } catch (...) {
        endTurn(std::current_exception());
    }
}

// `done` gets nullopt for success, otherwise the text to show. The QPointer is checked first in
// the callback, since settings and onServerChange_ are reached through the chat; if the chat is
// gone, `done` isn't called.
void Chat::cloudUndo(const QString& handle, std::function<void(std::optional<QString>)> done)
{
    const OJson body{{"undo", toStd(handle)}};
    QPointer<Chat> self(this);
    aiPost(this, serverBase() + QStringLiteral("/v1/chat/undo"), bearer(), body, settings_,
        [self, done = std::move(done)](AiPostResult r) {
            if (!self) return;
            int status = r.answer.status;
            QString bodyText = r.answer.body;
            if (r.error) {
                try {
                    std::rethrow_exception(r.error);
                } catch (const AiError& e) {
                    return done(e.message());
                } catch (const AiBodyNotUtf8& e) {
                    // The body of an undo answer is not read.
                    status = e.status;
                    bodyText.clear();
                } catch (const std::exception& e) {
                    return done(QString::fromUtf8(e.what()));
                }
            }
            // Only the status decides here, so an undo whose body was not UTF-8 still counts as
            // done when its status is 200.
            if (status == 200) return done(std::nullopt);
            if (status == 401 && self->onServerChange_) self->onServerChange_();
            done(httpError(status, bodyText, self->settings_).message());
        });
}

} // namespace kirro
