#include "server_chat.h"
#include "server.h"
#include "server_answer.h"

#include "assistant/agent.h"
#include "assistant/ai.h" // Photo and the app's photo limits
#include "assistant/ai_http.h"
#include "base/clock.h"
#include "store/journal.h"
#include "store/nav.h"
#include "store/store.h"

#include <QBuffer>
#include <QImageReader>
#include <QPointer>
#include <QTcpSocket>
#include <algorithm>
#include <limits>
#include <map>
#include <set>

namespace kirro::server {

namespace {

const QStringList kJournalTables{QStringLiteral("items"), QStringLiteral("food"), QStringLiteral("training")};

// The image types the providers take, by the reader's name for them.
const std::map<QString, QByteArray> kPhotoTypes{{QStringLiteral("image/jpeg"), "jpeg"},
    {QStringLiteral("image/png"), "png"}, {QStringLiteral("image/gif"), "gif"}, {QStringLiteral("image/webp"), "webp"}};

QString rowKey(const QString& table, const QString& id)
{
    return table + u'\n' + id;
}

QString rowKey(const OJson& row)
{
    return rowKey(jsonString(row, "table"), jsonString(row, "id"));
}

OJson problem(const std::string& text)
{
    return OJson{{"error", text}};
}

// A request's failure, answered as 400 with its text.
struct Refused {
    std::string text;
};

QString unitsOf(const OJson& v)
{
    return v.is_string() ? fromStd(v.get<std::string>()) : QString();
}

// An assistant row's text may carry the note of what it saved after it;
// the text before the note is the one the app cuts.
bool withinLimit(const QString& content, bool fromUser)
{
    if (fromUser) return content.size() <= kChatMessageUnits;
    const qsizetype note = content.lastIndexOf(QStringLiteral("\n\n(Saved"));
    const qsizetype text = note < 0 ? content.size() : note;
    return text <= kChatMessageUnits && content.size() <= kChatMessageUnits * 5;
}

QList<ChatMessage> readMessages(const OJson& body)
{
    auto it = body.find("messages");
    if (it == body.end() || !it->is_array() || it->empty()) throw Refused{"the body needs the conversation in messages"};
    if (it->size() > size_t(kChatMessages))
        throw Refused{"a conversation may send at most " + std::to_string(kChatMessages) + " messages"};
    QList<ChatMessage> rows;
    for (const OJson& m : *it) {
        if (!m.is_object() || !m.contains("content") || !m["content"].is_string())
            throw Refused{"every message needs a role and a text content"};
        const QString role = jsonString(m, "role");
        if (role != u"user" && role != u"assistant") throw Refused{"a message's role is user or assistant"};
        ChatMessage row;
        row.fromUser = role == u"user";
        row.text = unitsOf(m["content"]);
        if (!withinLimit(row.text, row.fromUser))
            throw Refused{"a message may hold at most " + std::to_string(kChatMessageUnits) + " characters"};
        rows.append(std::move(row));
    }
    if (!rows.last().fromUser) throw Refused{"the last message must be the user's"};
    return rows;
}

QList<Photo> readPhotos(const OJson& body)
{
    QList<Photo> photos;
    auto it = body.find("photos");
    if (it == body.end() || it->is_null()) return photos;
    if (!it->is_array()) throw Refused{"photos must be a list"};
    if (it->size() > size_t(kChatPhotos)) throw Refused{"a message may carry at most " + std::to_string(kChatPhotos) + " photos"};
    for (const OJson& p : *it) {
        if (!p.is_object()) throw Refused{"every photo needs media_type and data"};
        const QString type = jsonString(p, "media_type");
        const auto known = kPhotoTypes.find(type);
        if (known == kPhotoTypes.end()) throw Refused{"a photo must be a JPEG, PNG, GIF or WebP image"};
        const auto decoded = QByteArray::fromBase64Encoding(jsonString(p, "data").toLatin1(),
            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.isEmpty()) throw Refused{"a photo's data must be base64"};
        QBuffer buffer;
        buffer.setData(*decoded);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        const QSize size = reader.size();
        if (!reader.canRead() || reader.format() != known->second || !size.isValid())
            throw Refused{"a photo is not the image its media_type says"};
        if (std::max(size.width(), size.height()) > kPhotoMaxSide)
            throw Refused{"a photo may be at most " + std::to_string(kPhotoMaxSide) + " pixels on its longer side"};
        photos.append(Photo{*decoded, type});
    }
    return photos;
}

// "YYYY-MM-DDTHH:mm" as the user's wall clock; its fields are kept as they
// are, whatever this machine's zone.
QDateTime readNow(const OJson& body)
{
    const QString text = jsonString(body, "now");
    const QDate date = dateFromIso(text.left(10));
    const QTime time = QTime::fromString(text.mid(11), QStringLiteral("HH:mm"));
    if (text.size() != 16 || text[10] != u'T' || !date.isValid() || !time.isValid())
        throw Refused{"now must be the local time as YYYY-MM-DDTHH:mm"};
    return QDateTime(date, time, Qt::UTC);
}

std::optional<QString> readZone(const OJson& body)
{
    auto it = body.find("timeZone");
    if (it == body.end() || it->is_null()) return std::nullopt;
    const QString zone = unitsOf(*it);
    const bool plain = std::all_of(zone.begin(), zone.end(), [](QChar c) { return c.isLetterOrNumber() || QStringLiteral("/_+-").contains(c); });
    if (!it->is_string() || zone.isEmpty() || zone.size() > 64 || !plain) throw Refused{"timeZone must be a time-zone name"};
    return zone;
}

Viewing readViewing(const OJson& body, QDate today)
{
    auto it = body.find("viewing");
    if (it == body.end() || it->is_null()) return Viewing{today, Screen::week};
    const auto screen = it->is_object() ? screenFromName(jsonString(*it, "page")) : std::nullopt;
    const QDate date = it->is_object() ? dateFromIso(jsonString(*it, "date")) : QDate();
    if (!screen || !date.isValid()) throw Refused{"viewing needs a page and a date"};
    return Viewing{date, *screen};
}

// A positive number of milliseconds in the variable shortens ms.
int shortened(const char* variable, int ms)
{
    bool ok = false;
    const int value = qEnvironmentVariable(variable).trimmed().toInt(&ok);
    return ok && value > 0 ? std::min(value, ms) : ms;
}

// Whether the search shows a stored row of table for text: a column it
// reads holds text, ASCII letters in any case, and the row is not deleted.
// Unsure is no.
bool shows(const OJson& row, const QString& table, const QString& text)
{
    if (!row.is_object()) return false;
    const auto deleted = row.find("deleted");
    if (deleted != row.end() && !(deleted->is_null() || (deleted->is_number() && deleted->get<double>() == 0))) return false;
    const auto folded = [](QString s) {
        for (QChar& c : s)
            if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
        return s;
    };
    const QString wanted = folded(text);
    const auto holds = [&](const char* column) {
        const auto it = row.find(column);
        return it != row.end() && it->is_string() && folded(fromStd(it->get<std::string>())).contains(wanted);
    };
    return table == u"food" ? holds("name") || holds("qty") : holds("text");
}

QString listOfDays(const std::set<QString>& days)
{
    QStringList list(days.begin(), days.end());
    if (list.size() < 2) return list.join(QString());
    const QString last = list.takeLast();
    return list.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

} // namespace

std::optional<AiSetup> AiSetup::fromEnvironment()
{
    const QString name = qEnvironmentVariable("KIRRO_SERVER_AI_PROVIDER").trimmed().toLower();
    AiSetup s;
    if (name == u"openai")
        s.provider = Provider::openai;
    else if (name == u"anthropic")
        s.provider = Provider::claude;
    else
        return std::nullopt;
    s.baseUrl = qEnvironmentVariable("KIRRO_SERVER_AI_BASE_URL").trimmed();
    if (s.baseUrl.isEmpty() && s.provider == Provider::openai) s.baseUrl = defaultBaseUrl(s.provider);
    s.key = qEnvironmentVariable("KIRRO_SERVER_AI_KEY").trimmed();
    s.model = qEnvironmentVariable("KIRRO_SERVER_AI_MODEL").trimmed();
    if (s.model.isEmpty()) s.model = defaultModel(s.provider);
    s.turnMs = shortened("KIRRO_SERVER_AI_TURN_MS", kChatTurnMs);
    s.requestMs = shortened("KIRRO_SERVER_AI_REQUEST_MS", AiLimits::exchangeMs(s.provider));
    return s;
}

// One request's journal: the account's rows are put into an in-memory
// database as the tools reach their weeks, and what the turn changed is read
// back from it as dirty rows.
struct ChatDesk::Turn : QObject {
    Turn(ServerDb& db, const Device& device, ChatDesk::Done done, std::function<bool()> listening, QObject* parent)
        : QObject(parent), db(db), account(device.account), device(device.id), done(std::move(done)),
          listening(std::move(listening)), settings(QString()), store(QString())
    {
        // The store's cache is filled here only; nothing else writes under it.
        store.db().onPulled = nullptr;
        store.fetch = [this](std::optional<WeekId> week) { fetch(week); };
        store.fetchContaining = [this](const QString& text, int limit) { fetchContaining(text, limit); };
    }

    void put(std::vector<SeqRow> rows)
    {
        QList<WireRow> fresh;
        for (SeqRow& r : rows) {
            const QString key = rowKey(r.table, r.id);
            if (before.contains(key)) continue;
            fresh.append(r.row);
            before.insert(key, std::move(r.row));
        }
        if (!fresh.isEmpty()) store.db().pull(fresh);
    }

    void fetch(std::optional<WeekId> week)
    {
        if (everything) return;
        if (!week) {
            everything = true;
            put(db.tableRows(account, kJournalTables + QStringList{QStringLiteral("notes")}));
            return;
        }
        if (weeks.contains(*week)) return;
        weeks.insert(*week);
        QStringList dates;
        for (int i = 0; i < 7; ++i) dates << isoDate(addDays(week->monday(), i));
        std::vector<SeqRow> rows = db.datedRows(account, dates);
        if (auto note = db.seqRow(account, QStringLiteral("notes"), week->toString())) rows.push_back(std::move(*note));
        put(std::move(rows));
    }

    // Of each table, the stored rows that may hold text, newest first, until
    // `limit` of them show it (and the rest of that last one's day): the
    // search shows no more than the newest `limit` of all tables. A row the
    // turn holds already counts for nothing, as the turn may have changed it.
    void fetchContaining(const QString& text, int limit)
    {
        if (everything) return;
        std::vector<SeqRow> rows;
        for (const QString& table : kJournalTables + QStringList{QStringLiteral("notes")}) {
            const bool notes = table == u"notes";
            int shown = 0;
            QString last;
            db.rowsContaining(account, table, text, [&](SeqRow&& r) {
                const QString key = notes ? r.id : jsonString(r.row, "date");
                if (!last.isNull() && key != last) return false;
                if (!before.contains(rowKey(r.table, r.id)) && shows(r.row, table, text) && ++shown == limit) last = key;
                rows.push_back(std::move(r));
                return true;
            });
        }
        put(std::move(rows));
    }

    void answer(int status, const OJson& body)
    {
        ChatDesk::Done d = std::move(done);
        done = {};
        deleteLater();
        if (d) d(status, body);
    }

    ServerDb& db;
    QString account;
    QString device;
    ChatDesk::Done done;
    std::function<bool()> listening;
    Settings settings;
    Store store;
    Chat* chat = nullptr;
    QSet<WeekId> weeks;
    bool everything = false;
    // Each row as it was fetched, by table and id.
    QHash<QString, OJson> before;
};

ChatDesk::ChatDesk(ServerDb& db, Keep keep, QObject* parent)
    : QObject(parent), db_(db), keep_(std::move(keep)), ai_(AiSetup::fromEnvironment()),
      clock_(ulid().right(10).toLower())
{
    // The turn's requests go through the app's provider code, which keeps
    // its limit per process.
    if (ai_) AiLimits::capExchange(ai_->requestMs);
}

ChatDesk::~ChatDesk() = default;

void ChatDesk::turn(const Device& device, const OJson& body, Done done, std::function<bool()> listening)
{
    if (!ai_) return done(503, problem("The assistant is not set up on this server yet"));
    QList<ChatMessage> rows;
    QList<Photo> photos;
    QDateTime localNow;
    std::optional<QString> zone;
    Viewing viewing;
    try {
        if (!body.is_object()) throw Refused{"the body must be an object"};
        rows = readMessages(body);
        photos = readPhotos(body);
        localNow = readNow(body);
        zone = readZone(body);
        viewing = readViewing(body, localNow.date());
    } catch (const Refused& r) {
        return done(400, problem(r.text));
    }
    if (rows.last().text.trimmed().isEmpty() && photos.isEmpty()) return done(400, problem("the last message is empty"));

    auto* t = new Turn(db_, device, std::move(done), std::move(listening), this);
    t->settings.provider = ai_->provider;
    t->settings.model = ai_->model;
    t->settings.baseURL = ai_->baseUrl;
    t->settings.apiKey = ai_->key;
    if (t->settings.notReady()) return t->answer(503, problem("The assistant is not set up on this server yet"));
    try {
        // The user's goals come with the account's settings rows.
        t->put(db_.tableRows(device.account, {QStringLiteral("settings")}));
        t->settings.attach(&t->store.db());
    } catch (...) {
        t->done = {};
        t->deleteLater();
        throw;
    }

    const ChatMessage asked = rows.takeLast();
    t->chat = new Chat({}, t->settings, t->store, [viewing] { return viewing; }, t);
    t->chat->setLocalTime([localNow] { return localNow; }, zone);
    t->chat->seed(std::move(rows));
    QPointer<Turn> guard(t);
    later(t, ai_->turnMs, [guard] {
        if (guard) guard->answer(504, problem("The AI took too long to answer; try again"));
    });
    t->chat->send(asked.text, photos, [this, guard](std::exception_ptr failure) {
        if (guard) finish(*guard, failure);
    });
}

void ChatDesk::finish(Turn& t, std::exception_ptr failure)
{
    // Answered already: the turn ran out of time.
    if (!t.done) return;
    // Nothing of a failed turn reaches the journal: its rows stay in the
    // turn's own database, which goes with it.
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            qWarning("kirro-server: chat turn failed: %s", e.what());
        } catch (...) {
        }
        return t.answer(500, problem("The assistant failed; nothing was saved"));
    }
    const QList<ChatMessage>& messages = t.chat->messages();
    if (messages.isEmpty() || messages.last().fromUser)
        return t.answer(500, problem("The assistant failed; nothing was saved"));
    const ChatMessage& last = messages.last();
    if (last.isError) return t.answer(502, problem(toStd(last.text)));
    // A reply nobody reads would leave changes without their undo.
    if (t.listening && !t.listening()) return t.answer(500, problem("The app left before the reply; nothing was saved"));

    OJson cards = OJson::array();
    for (const Change& c : last.changes) cards.push_back(c.toJson());
    OJson answer{{"reply", toStd(last.text)}, {"cards", cards}};

    try {
        t.store.save();
        std::vector<OJson> rows;
        for (WireRow& r : t.store.db().dirty(std::numeric_limits<int>::max())) {
            if (!kJournalTables.contains(jsonString(r, "table"))) continue;
            if (auto why = checkRow(r)) throw std::runtime_error("a turn wrote a row the server refuses: " + *why);
            rows.push_back(std::move(r));
        }
        if (rows.empty()) return t.answer(200, answer);

        // Rows another device changed while the model worked would be
        // overwritten by a turn that never saw them: then nothing is kept.
        for (const OJson& r : rows) {
            const auto stored = db_.seqRow(t.account, jsonString(r, "table"), jsonString(r, "id"));
            const auto was = t.before.constFind(rowKey(r));
            const QString wasHlc = was == t.before.constEnd() ? QString() : jsonString(*was, "hlc");
            if ((stored ? stored->hlc : QString()) != wasHlc)
                return t.answer(409, problem("Your journal changed while the assistant worked, so nothing was saved; try again"));
        }
        // The undo record commits with the rows: one synced commit, and a
        // failure keeps neither.
        OJson undo = OJson::array();
        for (const OJson& r : rows) {
            const auto was = t.before.constFind(rowKey(r));
            undo.push_back(OJson{{"before", was == t.before.constEnd() ? OJson() : *was}, {"after", r}});
        }
        const QString handle = ulid();
        keep_(t.account, rows, t.device, [&](qint64 seq) { db_.keepUndo(t.account, handle, seq, OJson{{"rows", std::move(undo)}}); });
        answer["undo"] = toStd(handle);
    } catch (const std::exception& e) {
        qWarning("kirro-server: keeping a chat turn failed: %s", e.what());
        return t.answer(500, problem("The assistant failed; nothing was saved"));
    }
    t.answer(200, answer);
}

std::pair<int, OJson> ChatDesk::undo(const Device& device, const OJson& body)
{
    const QString handle = body.is_object() ? jsonString(body, "undo") : QString();
    if (handle.isEmpty()) return {400, problem("the body needs the undo handle")};
    const std::optional<ChatUndo> record = db_.undoOf(device.account, handle);
    if (!record || !record->body.contains("rows") || !record->body["rows"].is_array())
        return {410, problem("This reply can no longer be undone")};

    // A day counts as changed since when one of the turn's rows is no longer
    // the turn's, or when another row of the same day and kind came later.
    std::set<QString> changed;
    std::set<std::pair<QString, QString>> parts;
    for (const OJson& entry : record->body["rows"]) {
        const OJson& after = entry["after"];
        const QString table = jsonString(after, "table");
        const QString date = jsonString(after, "date");
        const auto stored = db_.seqRow(device.account, table, jsonString(after, "id"));
        if (!stored || stored->hlc != jsonString(after, "hlc")) changed.insert(date);
        parts.insert({table, date});
        if (entry["before"].is_object()) parts.insert({table, jsonString(entry["before"], "date")});
    }
    for (const auto& [table, date] : parts)
        if (!changed.contains(date) && db_.changedAfter(device.account, table, date, record->seq)) changed.insert(date);
    if (!changed.empty())
        return {409, problem(toStd(QStringLiteral("Nothing was undone: ") + listOfDays(changed)
                                   + QStringLiteral(" changed after this reply")))};
    if (!db_.dropUndo(device.account, handle)) return {410, problem("This reply can no longer be undone")};

    std::vector<OJson> rows;
    for (const OJson& entry : record->body["rows"]) {
        OJson row = entry["before"].is_object() ? entry["before"] : entry["after"];
        if (!entry["before"].is_object()) row["deleted"] = 1;
        clock_.raise(Hlc::parse(jsonString(entry["after"], "hlc")));
        row["hlc"] = toStd(clock_.next());
        rows.push_back(std::move(row));
    }
    keep_(device.account, rows, device.id, {});
    return {200, OJson{{"ok", true}}};
}

Server::Answer Server::chat(const QStringList& path, const Device& device, const OJson& body)
{
    if (path.size() == 2 && path[1] == u"undo") {
        auto [status, out] = chat_->undo(device, body);
        return Answer::json(status, out);
    }
    if (path.size() != 1) return Answer::error(404, "not found");

    // A refused request is answered here; a turn writes its answer to the
    // socket when the model is done, unless the client left meanwhile.
    struct Pending {
        bool routing = true;
        std::optional<Answer> now;
    };
    auto pending = std::make_shared<Pending>();
    QPointer<QTcpSocket> socket = asking_;
    auto listening = [socket] { return socket && socket->state() == QAbstractSocket::ConnectedState; };
    chat_->turn(device, body, [this, pending, socket](int status, const OJson& out) {
        Answer a = Answer::json(status, out);
        if (pending->routing) {
            pending->now = std::move(a);
            return;
        }
        sendLater(socket, a);
    }, listening);
    pending->routing = false;
    if (pending->now) return *pending->now;
    return Answer::later();
}

} // namespace kirro::server
