// What a browser sees (the sign-in page), the failed sign-in limits, and the
// CSV import with its guide.

#include "server.h"
#include "server_answer.h"

#include "base/js_regex.h"
#include "store/ids.h"
#include "store/journal.h"
#include "store/kept_rows.h"
#include "store/store.h"

#include <QDateTime>
#include <QHttpServerRequest>
#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>
#include <cmath>
#include <limits>
#include <sodium.h>

namespace kirro::server {

namespace {

constexpr qint64 kWindowMs = 15 * 60 * 1000;
constexpr qint64 kFirstLockMs = 60 * 1000;
constexpr qint64 kLongestLockMs = 60 * 60 * 1000;
constexpr int kMinPassword = 8;

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

QString escaped(const QString& text) { return text.toHtmlEscaped().replace(u'\'', QStringLiteral("&#39;")); }

struct Texts {
    const char* lang;
    const char* title;
    const char* lead; // %1: the device's name
    const char* email;
    const char* password;
    const char* signIn;
    const char* signUp;
    const char* wrong;
    const char* taken;
    const char* incomplete;
    const char* tooMany; // %1: minutes
    const char* tooManyAccounts; // %1: minutes
    const char* busy;
    const char* noApp;
    const char* expired;
};

const Texts kEnglish{"en", "Sign in to Kirro", "Sign in to sync %1 with your journal.", "E-mail address", "Password",
    "Sign in", "Create account", "Wrong e-mail address or password.", "An account with this e-mail address already exists.",
    "Enter an e-mail address and a password of at least 8 characters.", "Too many failed tries. Try again in %1 minutes.",
    "Too many new accounts from this address. Try again in %1 minutes.", "The server is busy. Try again in a moment.",
    "This page was opened without the app. Sign in from Kirro's settings.",
    "The form has expired. Reload the page and try again."};

const Texts kGerman{"de", "Bei Kirro anmelden", "Melde dich an, um %1 mit deinem Journal zu synchronisieren.",
    "E-Mail-Adresse", "Passwort", "Anmelden", "Konto erstellen", "Falsche E-Mail-Adresse oder falsches Passwort.",
    "Es gibt schon ein Konto mit dieser E-Mail-Adresse.",
    "Gib eine E-Mail-Adresse und ein Passwort mit mindestens 8 Zeichen ein.",
    "Zu viele Fehlversuche. Versuche es in %1 Minuten wieder.",
    "Zu viele neue Konten von dieser Adresse. Versuche es in %1 Minuten wieder.",
    "Der Server ist ausgelastet. Versuche es gleich noch einmal.",
    "Diese Seite wurde ohne die App geöffnet. Melde dich in den Einstellungen von Kirro an.",
    "Das Formular ist abgelaufen. Lade die Seite neu und versuche es noch einmal."};

// German when the browser's first language is German, else English.
const Texts& textsFor(const QHttpServerRequest& request)
{
    const QByteArray first = request.value("accept-language").split(',').value(0).trimmed().toLower();
    return first.startsWith("de") ? kGerman : kEnglish;
}

QString tr(const char* text) { return QString::fromUtf8(text); }

// What the page carries from the app to the callback.
struct Callback {
    int port = 0;
    QString name;
    QString state;
};

std::optional<Callback> callbackOf(const QUrlQuery& q)
{
    Callback c;
    bool ok = false;
    c.port = q.queryItemValue(QStringLiteral("port")).toInt(&ok);
    c.name = q.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded).left(200);
    c.state = q.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    if (!ok || c.port < 1 || c.port > 65535 || c.state.isEmpty() || c.state.size() > 200) return std::nullopt;
    return c;
}

QString newCsrf()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

QString cookie(const QHttpServerRequest& request, const QByteArray& name)
{
    for (const QByteArray& part : request.value("cookie").split(';')) {
        const QByteArray p = part.trimmed();
        if (p.startsWith(name + '=')) return QString::fromLatin1(p.mid(name.size() + 1));
    }
    return {};
}

bool sameText(const QString& a, const QString& b)
{
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    return !x.isEmpty() && x.size() == y.size() && sodium_memcmp(x.constData(), y.constData(), size_t(x.size())) == 0;
}

QByteArray page(const Texts& t, const std::optional<Callback>& cb, const QString& csrf, const QString& email,
    const QString& problem)
{
    QString body;
    if (cb) {
        body = QStringLiteral(R"(<p class="lead">%1</p>
%2<form method="post" action="/auth/app">
<input type="hidden" name="csrf" value="%3">
<input type="hidden" name="port" value="%4">
<input type="hidden" name="name" value="%5">
<input type="hidden" name="state" value="%6">
<label>%7<input type="email" name="email" autocomplete="username" required value="%8"></label>
<label>%9<input type="password" name="password" autocomplete="current-password" required minlength="8"></label>
<div class="buttons"><button type="submit" name="action" value="signin">%10</button>
<button type="submit" name="action" value="signup" class="second">%11</button></div>
</form>)")
                   .arg(escaped(tr(t.lead).arg(cb->name.isEmpty() ? QStringLiteral("Kirro") : cb->name)),
                       problem.isEmpty() ? QString() : QStringLiteral("<p class=\"problem\" role=\"alert\">%1</p>\n").arg(escaped(problem)),
                       escaped(csrf), QString::number(cb->port), escaped(cb->name), escaped(cb->state), escaped(tr(t.email)),
                       escaped(email), escaped(tr(t.password)), escaped(tr(t.signIn)), escaped(tr(t.signUp)));
    } else {
        body = QStringLiteral("<p class=\"problem\" role=\"alert\">%1</p>").arg(escaped(problem.isEmpty() ? tr(t.noApp) : problem));
    }
    // The app's look: violet ground, a white card with an ink ring and a
    // hard shadow, sticker buttons.
    const QString html = QStringLiteral(R"(<!DOCTYPE html>
<html lang="%1"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>%2</title><style>
body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;background:#6D4AFF;
font-family:system-ui,-apple-system,"Segoe UI",sans-serif;color:#1E1B2E}
main{background:#fff;border:3px solid #1E1B2E;border-radius:22px;box-shadow:6px 6px 0 #1E1B2E;padding:32px 36px;width:min(380px,86vw)}
h1{margin:0 0 8px;font-size:28px;font-weight:900;letter-spacing:-0.5px}
.lead{margin:0 0 20px;color:#5B5670;font-size:15px}
label{display:block;font-weight:800;font-size:14px;margin:0 0 14px}
input{display:block;box-sizing:border-box;width:100%;margin-top:6px;padding:10px 12px;font-size:16px;border:2.5px solid #1E1B2E;
border-radius:12px;background:#F4F1FF;color:#1E1B2E}
input:focus{outline:3px solid #FFD43B}
.buttons{display:flex;gap:12px;margin-top:20px;flex-wrap:wrap}
button{font:inherit;font-weight:900;font-size:15px;padding:10px 18px;border:2.5px solid #1E1B2E;border-radius:14px;
background:#FFD43B;color:#1E1B2E;box-shadow:3px 3px 0 #1E1B2E;cursor:pointer;transform:rotate(-1.5deg)}
button.second{background:#EEE9FF;transform:rotate(1.5deg)}
button:active{box-shadow:1px 1px 0 #1E1B2E;translate:2px 2px}
.problem{background:#FFE3CF;color:#8A3300;border:2px solid #8A3300;border-radius:12px;padding:10px 12px;font-weight:700}
</style></head><body><main><h1>%3</h1>
%4
</main></body></html>
)")
                             .arg(QString::fromLatin1(t.lang), escaped(tr(t.title)), escaped(tr(t.title)), body);
    return html.toUtf8();
}

} // namespace

namespace {

using Table = QHash<QString, Server::Failures>;

std::optional<qint64> lockedIn(const Table& table, const QStringList& keys)
{
    const qint64 now = nowMs();
    qint64 longest = 0;
    for (const QString& k : keys) {
        auto it = table.find(k);
        if (it != table.end() && it->lockedUntil > now) longest = std::max(longest, it->lockedUntil - now);
    }
    if (!longest) return std::nullopt;
    return longest;
}

// Counts one more try of each key; past the allowance each one doubles the
// wait.
void countIn(Table& table, const QStringList& keys, int allowed)
{
    const qint64 now = nowMs();
    // Old entries go, so the table stays as small as the recent tries.
    if (table.size() > 10000)
        table.removeIf([now](const auto& e) { return now - e.value().since > kWindowMs && e.value().lockedUntil < now; });
    for (const QString& k : keys) {
        Server::Failures& f = table[k];
        if (now - f.since > kWindowMs && f.lockedUntil < now) f = Server::Failures{0, now, 0};
        ++f.count;
        if (f.count >= allowed) f.lockedUntil = now + std::min(kLongestLockMs, kFirstLockMs << std::min(f.count - allowed, 10));
    }
}

int minutes(qint64 ms) { return int((ms + 59999) / 60000); }

// Checked against when the e-mail address has no password, so that an
// unknown address costs the time a wrong password costs.
const QByteArray& stranger()
{
    static const QByteArray hash = [] {
        char out[crypto_pwhash_STRBYTES];
        const QByteArray secret = newCsrf().toLatin1();
        if (crypto_pwhash_str(out, secret.constData(), size_t(secret.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                crypto_pwhash_MEMLIMIT_INTERACTIVE)
            != 0)
            throw std::runtime_error("out of memory while hashing a password");
        return QByteArray(out);
    }();
    return hash;
}

} // namespace

std::optional<qint64> Server::lockedFor(const QStringList& keys) { return lockedIn(failures_, keys); }

void Server::failed(const QStringList& keys) { countIn(failures_, keys, kFailuresAllowed); }

bool Server::guessing(const QStringList& keys)
{
    const qint64 now = nowMs();
    for (const QString& k : keys) {
        const auto f = failures_.constFind(k);
        const int recent = f != failures_.constEnd() && now - f->since <= kWindowMs ? f->count : 0;
        if (recent + checking_.value(k) >= kFailuresAllowed) return true;
    }
    return false;
}

Server::Answer Server::signInPage(const QHttpServerRequest& request)
{
    const Texts& t = textsFor(request);
    const auto cb = callbackOf(request.query());
    const QString csrf = newCsrf();
    Answer a = Answer::html(cb ? 200 : 400, page(t, cb, csrf, {}, {}));
    // Only a page served here can post the form: a cross-site post carries
    // neither this strict cookie nor the value it must match.
    a.headers.emplace_back("Set-Cookie", "kirro_csrf=" + csrf.toLatin1() + "; Path=/auth/app; HttpOnly; SameSite=Strict");
    return a;
}

Server::Answer Server::signInPost(const QHttpServerRequest& request)
{
    const Texts& t = textsFor(request);
    const QUrlQuery form(QString::fromUtf8(request.body()).replace(u'+', u' '));
    const auto field = [&](const char* name) { return form.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded); };
    const auto cb = callbackOf(form);
    const QString email = field("email").trimmed().toLower();
    const QString password = field("password");
    const QString csrf = field("csrf");
    const Texts* texts = &t;
    // Made on this thread only, now or when the password's hash is done.
    const auto again = [texts, cb, email](int status, const QString& problem) {
        const QString fresh = newCsrf();
        Answer a = Answer::html(status, page(*texts, cb, fresh, email, problem));
        a.headers.emplace_back("Set-Cookie", "kirro_csrf=" + fresh.toLatin1() + "; Path=/auth/app; HttpOnly; SameSite=Strict");
        return a;
    };
    if (!cb) return Answer::html(400, page(t, std::nullopt, {}, {}, {}));
    const QByteArray origin = request.value("origin");
    const QByteArray host = request.value("host");
    const bool sameOrigin = origin.isEmpty() || QUrl(QString::fromLatin1(origin)).authority() == QString::fromLatin1(host);
    if (!sameOrigin || !sameText(csrf, cookie(request, "kirro_csrf"))) return again(403, tr(t.expired));

    const QString ip = QStringLiteral("ip:") + request.remoteAddress().toString();
    const QStringList keys{ip, QStringLiteral("email:") + email};
    const bool signUp = field("action") == u"signup";
    if (const auto wait = lockedFor(keys)) return again(429, tr(t.tooMany).arg(minutes(*wait)));
    if (signUp)
        if (const auto wait = lockedIn(signUps_, {ip})) return again(429, tr(t.tooManyAccounts).arg(minutes(*wait)));
    if (email.isEmpty() || !email.contains(u'@') || email.size() > 254 || password.size() < kMinPassword || password.size() > 1024)
        return again(400, tr(t.incomplete));

    const std::optional<Account> account = db_->accountByEmail(email);
    if (signUp && account) {
        failed(keys);
        return again(409, tr(t.taken));
    }
    // Tries still being checked count as failures until they are known, so
    // that sending many at once gets no more guesses than one by one.
    if (!signUp && guessing(keys)) return again(429, tr(t.tooMany).arg(1));

    // The hash takes tens of milliseconds and much memory: it runs on the
    // pool, and the answer is made when it is done.
    struct Hashing {
        QByteArray secret;
        QByteArray stored; // sign-in: the account's hash, else a stranger's
        QByteArray made;   // sign-up: the new hash
        bool matches = false;
    };
    auto job = std::make_shared<Hashing>();
    job->secret = password.toUtf8();
    if (!signUp) job->stored = account ? account->password.toLatin1() : QByteArray();
    for (const QString& k : keys) ++checking_[k];
    const auto work = [job, signUp] {
        if (signUp) {
            char hash[crypto_pwhash_STRBYTES];
            if (crypto_pwhash_str(hash, job->secret.constData(), size_t(job->secret.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                    crypto_pwhash_MEMLIMIT_INTERACTIVE)
                != 0)
                throw std::runtime_error("out of memory while hashing a password");
            job->made = QByteArray(hash);
            return;
        }
        const bool known = !job->stored.isEmpty();
        const bool ok = crypto_pwhash_str_verify(known ? job->stored.constData() : stranger().constData(), job->secret.constData(),
                            size_t(job->secret.size()))
            == 0;
        job->matches = known && ok;
    };
    const auto then = [this, job, signUp, keys, email, again, cb, texts](std::exception_ptr failure) -> Answer {
        for (const QString& k : keys)
            if (auto it = checking_.find(k); it != checking_.end() && --*it <= 0) checking_.erase(it);
        if (failure) std::rethrow_exception(failure);
        std::optional<Account> who;
        if (signUp) {
            // Another sign-up of the address may have finished meanwhile.
            if (db_->accountByEmail(email)) return again(409, tr(texts->taken));
            who = db_->createAccount(email, QString::fromLatin1(job->made));
        } else {
            if (!job->matches) {
                failed(keys);
                if (const auto wait = lockedFor(keys)) return again(429, tr(texts->tooMany).arg(minutes(*wait)));
                return again(401, tr(texts->wrong));
            }
            who = db_->accountByEmail(email);
            if (!who) return again(401, tr(texts->wrong));
        }
        for (const QString& k : keys) failures_.remove(k);

        const IssuedToken token = db_->issueToken(who->id, cb->name.isEmpty() ? QStringLiteral("Kirro") : cb->name);
        // Only ever back to the app's listener on this machine.
        QUrl back;
        back.setScheme(QStringLiteral("http"));
        back.setHost(QStringLiteral("127.0.0.1"));
        back.setPort(cb->port);
        back.setPath(QStringLiteral("/callback"));
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("token"), QString::fromLatin1(QUrl::toPercentEncoding(token.secret)));
        q.addQueryItem(QStringLiteral("state"), QString::fromLatin1(QUrl::toPercentEncoding(cb->state)));
        back.setQuery(q);
        Answer a = Answer::html(303, {});
        a.headers.emplace_back("Location", back.toEncoded());
        return a;
    };
    Answer busy = again(503, tr(t.busy));
    busy.headers.emplace_back("Retry-After", "1");
    const Answer answer = offload(work, then, std::move(busy));
    if (answer.status) {
        // Not queued: nothing is being checked.
        for (const QString& k : keys)
            if (auto it = checking_.find(k); it != checking_.end() && --*it <= 0) checking_.erase(it);
    } else if (signUp) {
        countIn(signUps_, {ip}, limits_.signUps);
    }
    return answer;
}

// ---- CSV import -------------------------------------------------------------

namespace {

// RFC 4180 records: quoted fields may hold commas, quotes ("") and line
// breaks; lines end in CRLF or LF. Returns nothing for an open quote.
std::optional<std::vector<QStringList>> parseCsv(const QString& text)
{
    std::vector<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == u'"' && field.isEmpty()) {
            quoted = true;
            any = true;
        } else if (c == u',') {
            record << field;
            field.clear();
            any = true;
        } else if (c == u'\n' || c == u'\r') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            if (any || !field.isEmpty()) {
                record << field;
                records.push_back(record);
            }
            record.clear();
            field.clear();
            any = false;
        } else {
            field += c;
        }
    }
    if (quoted) return std::nullopt;
    if (any || !field.isEmpty()) {
        record << field;
        records.push_back(record);
    }
    return records;
}

struct ImportKind {
    const char* file;
    const char* table;
    const char* kind; // the answer's counting key
    QStringList required;
    QStringList optional;
};

const std::vector<ImportKind>& importKinds()
{
    static const std::vector<ImportKind> kinds{
        {"todos.csv", "items", "todos", {"date", "text"}, {"depth", "done", "note", "id"}},
        {"food.csv", "food", "food", {"date", "name"}, {"meal", "qty", "kcal", "protein", "carbs", "fat", "fiber", "id"}},
        {"training.csv", "training", "training", {"date", "text"}, {"id"}},
        {"notes.csv", "notes", "notes", {"week", "text"}, {}},
    };
    return kinds;
}

// One row the import is to store, and the CSV line it came from.
struct Incoming {
    OJson row;
    std::optional<StoredRow> stored; // what its id named, deleted or not
    bool known = false;              // stored and live: replaced, not added
    std::string where;               // "food.csv line 3: "
    const char* kind = "";
};

QString keyOf(const OJson& row)
{
    return jsonString(row, "table") + u'\n' + jsonString(row, "id");
}

QVariant variantOf(const OJson& v)
{
    if (v.is_number_integer()) return QVariant(v.get<qint64>());
    if (v.is_number()) return QVariant(v.get<double>());
    if (v.is_string()) return QVariant(fromStd(v.get<std::string>()));
    return {};
}

OJson jsonOf(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) return nullptr;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong: return OJson(v.toLongLong());
    case QMetaType::Double: return OJson(v.toDouble());
    default: return OJson(toStd(v.toString()));
    }
}

const char* const kFoodValues[] = {"meal", "qty", "name", "kcal", "protein", "carbs", "fat", "fiber"};

std::string tooLong(const char* column, int max)
{
    return std::string(column) + " is longer than the journal keeps (" + std::to_string(max) + " characters)";
}

bool longer(const OJson& row, const char* column, int max)
{
    return row[column].is_string() && fromStd(row[column].get<std::string>()).size() > max;
}

// A food line as the journal keeps it: the item line a day's text holds for
// the row, read back as a save reads it. Why not, when that would lose part
// of what the line gives.
std::optional<std::string> keepFood(OJson& row)
{
    for (const char* g : {"protein", "carbs", "fat", "fiber"})
        if (!row[g].is_null() && !(std::isfinite(row[g].get<double>()) && row[g].get<double>() >= 0))
            return "protein, carbs, fat and fiber must be grams of 0 or more";
    const int macros = int(!row["protein"].is_null()) + int(!row["carbs"].is_null()) + int(!row["fat"].is_null());
    // The line writes grams as one group of all three, or none.
    if (macros != 0 && macros != 3) return "protein, carbs and fat go together: give all three or none";
    if (macros == 0 && !row["fiber"].is_null()) return "fiber goes with protein, carbs and fat";
    for (const char* c : {"meal", "qty", "name"})
        if (longer(row, c, kMaxRowText)) return tooLong(c, kMaxRowText);

    Row given;
    for (const char* c : kFoodValues) given.insert(QString::fromLatin1(c), variantOf(row[c]));
    const std::optional<KeptFood> kept = keptFood(given);
    if (!kept) return "the line names no food";
    if (kept->lost.contains(u"meal")) return "meal must be empty or a meal's name, such as Breakfast, Lunch, Dinner or Snack";
    if (kept->lost.contains(u"kcal")) return "kcal must be a whole number from 0 to 99999";
    if (!kept->lost.isEmpty())
        return "the journal's food line cannot keep " + toStd(kept->lost.join(QStringLiteral(", "))) + " with this name";
    for (const char* c : kFoodValues) row[c] = jsonOf(kept->row.value(QString::fromLatin1(c)));
    return std::nullopt;
}

// The weeks a save must write for the incoming rows: each one's own, and the
// one a moved row leaves.
QSet<WeekId> weeksOf(const std::vector<Incoming>& incoming)
{
    QSet<WeekId> weeks;
    for (const Incoming& in : incoming) {
        if (jsonString(in.row, "table") == u"notes") {
            if (const auto w = WeekId::tryParse(jsonString(in.row, "id"))) weeks.insert(*w);
            continue;
        }
        weeks.insert(WeekId::of(dateFromIso(jsonString(in.row, "date"))));
        if (in.known) {
            const QDate was = dateFromIso(jsonString(in.stored->row, "date"));
            if (was.isValid()) weeks.insert(WeekId::of(was));
        }
    }
    return weeks;
}

// The incoming rows as a save of their weeks leaves them. The weeks are put
// into a journal in memory, the incoming rows over them, and the app's own
// save writes what it would change: an incoming row takes that (its place on
// its day, its outline level), and a stored row the save moves because of it
// goes along in `alongside`. An incoming row the save would replace is one
// the journal cannot keep, reported in errors.
void settle(ServerDb& db, const QString& account, std::vector<Incoming>& incoming, std::vector<OJson>& alongside, OJson& errors)
{
    const QSet<WeekId> weeks = weeksOf(incoming);
    const std::string before = toStd(Hlc::format(1, 0, QStringLiteral("0000000000")));
    const std::string after = toStd(Hlc::format(2, 0, QStringLiteral("0000000000")));
    QList<WireRow> rows;
    QHash<QString, OJson> live;
    for (const WeekId& w : weeks) {
        QStringList dates;
        for (int i = 0; i < 7; ++i) dates << isoDate(addDays(w.monday(), i));
        std::vector<SeqRow> stored = db.datedRows(account, dates);
        if (auto note = db.seqRow(account, QStringLiteral("notes"), w.toString())) stored.push_back(std::move(*note));
        for (SeqRow& r : stored) {
            if (!r.row.is_object()) continue;
            if (r.row.value("deleted", 0) == 0) live.insert(keyOf(r.row), r.row);
            OJson row = std::move(r.row);
            row["hlc"] = before;
            rows.append(std::move(row));
        }
    }
    QHash<QString, size_t> byKey;
    for (size_t i = 0; i < incoming.size(); ++i) {
        OJson row = incoming[i].row;
        row["hlc"] = after;
        byKey.insert(keyOf(row), i);
        rows.append(std::move(row));
    }

    Store store{QString()};
    store.db().onPulled = nullptr;
    store.db().pull(rows);
    for (const WeekId& w : weeks) {
        store.week(w);
        store.changed(w);
    }
    store.save();
    for (WireRow& r : store.db().dirty(std::numeric_limits<int>::max())) {
        const QString key = keyOf(r);
        const bool gone = r.value("deleted", 0) != 0;
        const QStringList* columns = Db::columnsOf(jsonString(r, "table"));
        if (!columns) continue;
        if (auto at = byKey.constFind(key); at != byKey.constEnd()) {
            Incoming& in = incoming[*at];
            if (gone) {
                errors.push_back(in.where + "the journal cannot keep this line as it is written");
                continue;
            }
            for (const QString& c : *columns) in.row[toStd(c)] = r[toStd(c)];
        } else if (auto was = live.constFind(key); !gone && was != live.constEnd()) {
            OJson row = *was;
            for (const QString& c : *columns) row[toStd(c)] = r[toStd(c)];
            alongside.push_back(std::move(row));
        }
    }
}

} // namespace

Server::Answer Server::Answer::importGuide()
{
    static const char* const guide = R"(# Importing CSV files into Kirro

Settings › Account › "Import…" sends CSV files to the server, which checks
them all first and imports nothing when any line is wrong. The files are the
ones Kirro's own CSV export writes: UTF-8, a header line naming the columns
(in any order), one record per line, fields with commas, quotes or line
breaks in double quotes (a quote inside doubled). The file name says what it
holds:

| file | required columns | optional columns |
| --- | --- | --- |
| `todos.csv` | `date`, `text` | `depth` (outline level, 0 to 1000), `done` (0 or 1), `note` (1 for a note, 0 for a to-do), `id` |
| `food.csv` | `date`, `name` | `meal`, `qty`, `kcal` (whole number), `protein`, `carbs`, `fat`, `fiber` (grams), `id` |
| `training.csv` | `date`, `text` | `id` |
| `notes.csv` | `week` (such as 2024-W03), `text` | |

Dates are written `YYYY-MM-DD`. An empty number field means "not known".

Each line is kept as Kirro keeps the same words when you type them, so that
its next save changes nothing:

- `food.csv`: `meal` is empty or a meal's name (Breakfast, Lunch, Dinner,
  Snack, or the same in another of Kirro's languages). `qty` is one word:
  "1 cup" becomes `1cup`, and a quantity Kirro cannot read as one ("1 glass")
  stays at the front of the name. `kcal` runs from 0 to 99999. `protein`,
  `carbs` and `fat` go together, all three or none, and `fiber` only with
  them; grams are kept as Kirro writes them (whole from 10 up, else one
  decimal).
- `todos.csv`: a row is never more than one level below the row before it,
  nor deeper than 12; a deeper `depth` is placed there.
- `training.csv`: each line of a `text` is a row of its own, without the
  spaces at its end.
- `notes.csv`: the note is kept without white space at either end.

A line that would lose a value this way (a meal Kirro does not know, only
some of the grams, a food line with nothing in it, a blank training text, a
week its year does not have, a text over 4000 characters or a week note over
100000) is refused with its line number.

A line whose `id` names a row of your journal replaces that row; a line
without an `id`, or with one the journal does not know, adds a row at the
end of its day (food outside any meal goes before the day's first meal, as
Kirro shows it). A line equal to the row it names changes nothing, so
importing an export again changes nothing. A week note replaces the note of
its week.
)";
    return Answer{200, "text/markdown; charset=utf-8", QByteArray(guide), {}};
}

Server::Answer Server::importCsv(const QHttpServerRequest& request, const Device& device, const OJson& body)
{
    const bool dry = QUrlQuery(request.url()).queryItemValue(QStringLiteral("dry_run")) == u"1";
    if (!body.is_object() || !body.contains("files") || !body["files"].is_array())
        return Answer::error(400, "the body needs a list of files");
    static Hlc clock(ulid().right(10).toLower());
    OJson errors = OJson::array();
    std::vector<Incoming> incoming;
    for (const OJson& f : body["files"]) {
        if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("csv") || !f["csv"].is_string())
            return Answer::error(400, "each file needs a name and its csv text");
        const QString name = fromStd(f["name"].get<std::string>());
        const auto kind = std::find_if(importKinds().begin(), importKinds().end(),
            [&](const ImportKind& k) { return name == QLatin1String(k.file); });
        if (kind == importKinds().end()) {
            errors.push_back(toStd(name) + ": unknown file; name it todos.csv, food.csv, training.csv or notes.csv");
            continue;
        }
        const auto records = parseCsv(fromStd(f["csv"].get<std::string>()));
        if (!records) {
            errors.push_back(toStd(name) + ": a quoted field never ends");
            continue;
        }
        if (records->empty()) continue;
        QStringList header = records->front();
        if (!header.isEmpty() && header[0].startsWith(QChar(0xFEFF))) header[0].remove(0, 1);
        QStringList missing;
        for (const QString& c : kind->required)
            if (!header.contains(c)) missing << c;
        if (!missing.isEmpty()) {
            errors.push_back(toStd(name) + ": the header lacks " + toStd(missing.join(QStringLiteral(", "))));
            continue;
        }
        for (size_t line = 1; line < records->size(); ++line) {
            const QStringList& fields = (*records)[line];
            const std::string where = toStd(name) + " line " + std::to_string(line + 1) + ": ";
            if (fields.size() != header.size()) {
                errors.push_back(where + "expected " + std::to_string(header.size()) + " fields");
                continue;
            }
            const auto value = [&](const QString& column) {
                const qsizetype at = header.indexOf(column);
                return at < 0 ? QString() : fields[at];
            };
            const QString table = QString::fromLatin1(kind->table);
            OJson row{{"table", kind->table}};
            QString id = table == u"notes" ? value(QStringLiteral("week")).trimmed() : value(QStringLiteral("id")).trimmed();
            if (table == u"notes") {
                // The journal reads a week's note under its week's own name,
                // and only for a week its year has.
                const std::optional<WeekId> week = WeekId::tryParse(id);
                if (!week || week->week < 1 || week->week > WeekId::weeksIn(week->year)) {
                    errors.push_back(where + "week must be a week of its year, such as 2024-W03");
                    continue;
                }
                id = week->toString();
            }
            std::optional<StoredRow> stored;
            if (!id.isEmpty()) stored = db_->row(device.account, table, id);
            const bool known = stored && stored->row.value("deleted", 0) == 0;
            if (!known && table != u"notes") id = ulid();
            row["id"] = toStd(id);
            const QString date = value(QStringLiteral("date")).trimmed();
            bool numbersOk = true;
            const auto number = [&](const char* column, bool whole) -> OJson {
                const QString text = value(QString::fromLatin1(column)).trimmed();
                if (text.isEmpty()) return nullptr;
                bool ok = false;
                const double d = text.toDouble(&ok);
                // Whole numbers past 2^53 are no counts, and no double holds them.
                if (!ok || !std::isfinite(d) || (whole && (d != std::trunc(d) || std::abs(d) > 9e15))) {
                    numbersOk = false;
                    return nullptr;
                }
                return whole ? OJson(qint64(d)) : OJson(d);
            };
            if (table != u"notes") row["date"] = toStd(date);
            if (table == u"items") {
                row["sort"] = "";
                row["depth"] = number("depth", true).is_null() ? OJson(0) : number("depth", true);
                row["text"] = toStd(value(QStringLiteral("text")));
                row["done"] = value(QStringLiteral("done")).trimmed() == u"1" ? 1 : 0;
                row["note"] = value(QStringLiteral("note")).trimmed() == u"1" ? 1 : 0;
            } else if (table == u"food") {
                row["meal"] = toStd(value(QStringLiteral("meal")));
                row["sort"] = "";
                row["qty"] = toStd(value(QStringLiteral("qty")));
                row["name"] = toStd(value(QStringLiteral("name")));
                row["kcal"] = number("kcal", true);
                for (const char* c : {"protein", "carbs", "fat", "fiber"}) row[c] = number(c, false);
            } else if (table == u"training") {
                row["sort"] = "";
                row["text"] = toStd(value(QStringLiteral("text")));
            } else {
                // A save keeps a week's note without white space at its ends.
                row["text"] = toStd(jsTrim(value(QStringLiteral("text"))));
            }
            if (!numbersOk) {
                errors.push_back(where + "a number field holds something else");
                continue;
            }
            // A known row stays where it was on its day; new ones get their
            // places at the end of their day below.
            if (known && row.contains("sort") && stored->row.value("date", std::string()) == toStd(date))
                row["sort"] = stored->row["sort"];
            row["hlc"] = stored ? toStd(stored->hlc) : std::string("0000000000000-0000-0000000000");
            row["deleted"] = 0;
            if (auto problem = checkRow(row)) {
                errors.push_back(where + *problem);
                continue;
            }
            // Each row as the journal keeps it from the same words, so that
            // the app's next save of the week finds nothing to change.
            std::vector<OJson> rows;
            if (table == u"items") {
                // A device holds no deeper level; it would write this one back.
                row["depth"] = std::min<qint64>(row["depth"].get<qint64>(), kMaxDepth);
                if (longer(row, "text", kMaxRowText)) {
                    errors.push_back(where + tooLong("text", kMaxRowText));
                    continue;
                }
            } else if (table == u"food") {
                if (auto problem = keepFood(row)) {
                    errors.push_back(where + *problem);
                    continue;
                }
            } else if (table == u"notes") {
                if (longer(row, "text", kMaxNotesText)) {
                    errors.push_back(where + tooLong("text", kMaxNotesText));
                    continue;
                }
            }
            if (table == u"training") {
                // One row for each line of the text, as the day's text holds it.
                const QList<Row> lines = trainingRows(jsonString(row, "text"));
                if (lines.isEmpty()) {
                    errors.push_back(where + "the text is blank; the journal keeps no blank training line");
                    continue;
                }
                bool fits = true;
                for (const Row& l : lines) fits = fits && l.value(QStringLiteral("text")).toString().size() <= kMaxRowText;
                if (!fits) {
                    errors.push_back(where + tooLong("text", kMaxRowText));
                    continue;
                }
                for (qsizetype i = 0; i < lines.size(); ++i) {
                    OJson r = row;
                    r["text"] = toStd(lines[i].value(QStringLiteral("text")).toString());
                    if (i > 0) {
                        r["id"] = toStd(ulid());
                        r["sort"] = "";
                        r["hlc"] = "0000000000000-0000-0000000000";
                    }
                    rows.push_back(std::move(r));
                }
            } else {
                rows.push_back(std::move(row));
            }
            for (size_t i = 0; i < rows.size(); ++i) {
                const bool first = i == 0;
                if (first && known && rows[i] == stored->row) continue;
                incoming.push_back(Incoming{std::move(rows[i]), first ? stored : std::optional<StoredRow>(), first && known, where, kind->kind});
            }
        }
    }
    if (!errors.empty()) return Answer::json(400, OJson{{"ok", false}, {"errors", errors}});

    std::map<std::pair<std::string, std::string>, std::vector<size_t>> placeless; // (table, date) -> rows
    for (size_t i = 0; i < incoming.size(); ++i) {
        const OJson& r = incoming[i].row;
        if (r.contains("sort") && r["sort"] == "") placeless[{r["table"].get<std::string>(), r["date"].get<std::string>()}].push_back(i);
    }
    for (const auto& [day, at] : placeless) {
        const QStringList keys = keysBetween(QStringLiteral("z"), std::nullopt, int(at.size()));
        for (size_t i = 0; i < at.size(); ++i) incoming[at[i]].row["sort"] = toStd(keys[qsizetype(i)]);
    }
    std::vector<OJson> alongside;
    if (!incoming.empty()) settle(*db_, device.account, incoming, alongside, errors);
    if (!errors.empty()) return Answer::json(400, OJson{{"ok", false}, {"errors", errors}});

    std::map<std::string, int> added, replaced;
    std::vector<OJson> rows;
    for (Incoming& in : incoming) {
        // A line the save brings back to the row it names changes nothing.
        if (in.known && in.row == in.stored->row) continue;
        ++(in.known ? replaced : added)[in.kind];
        rows.push_back(std::move(in.row));
    }
    if (!dry && !rows.empty()) {
        for (OJson& r : alongside) rows.push_back(std::move(r));
        // A replacement must carry a newer stamp than the row it replaces,
        // even one a device with its clock ahead wrote.
        for (OJson& r : rows) {
            clock.raise(Hlc::parse(jsonString(r, "hlc")));
            r["hlc"] = toStd(clock.next());
        }
        if (db_->push(device.account, rows, process_ + u'|' + device.account + u'|' + device.id))
            tell(device.account, device.id);
    }
    OJson a = OJson::object(), r = OJson::object();
    for (const ImportKind& k : importKinds()) {
        a[k.kind] = added[k.kind];
        r[k.kind] = replaced[k.kind];
    }
    return Answer::json(200, OJson{{"ok", true}, {"errors", OJson::array()}, {"added", a}, {"replaced", r}});
}

} // namespace kirro::server
