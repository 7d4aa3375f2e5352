/*
 * Turns settings, sync states and JSON answers into the texts, badge colours and verdicts a page
 * shows, mostly with free functions that read the current language's texts through l10n(). A
 * connection test is tied to the settings it ran with by a signature, and the last result is kept
 * in a static shared across the process. Both import functions pass the answer through one error
 * check that throws before a verdict or a count is read. SaveSoon and TapCounter keep state of
 * their own between calls: a restartable delay and a run of taps.
 */
#include "settings/settings_logic.h"

#include "l10n/app_localizations.h"
#include "platform/platform.h"
#include "store/i18n.h"
#include "store/settings.h"

#include <limits>

namespace kirro {

QString digitsOnly(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // The range test admits ASCII digits alone, so signs, separators and digits of other scripts
    // drop out: "-1,200" gives "1200".
    for (const QChar c : text)
        if (c >= u'0' && c <= u'9') out += c;
    return out;
}

qint64 digitsValue(const QString& digits)
{
    qint64 v = 0;
    for (const QChar c : digits) {
        // One foreign character voids the whole number: "12a" gives 0, not 12.
        if (c < u'0' || c > u'9') return 0;
        const int d = c.unicode() - u'0';
        // Tested before multiplying, because signed overflow is undefined. The division rounds
        // down, so the limit is exact: with v at 922337203685477580 a last digit of 7 still fits
        // and 8 returns 0.
        if (v > (std::numeric_limits<qint64>::max() - d) / 10) return 0;
        v = v * 10 + d;
    }
    return v;
}

QString goalText(int value) { return value < 1 ? QString() : QString::number(value); }

QString languageLabel(const QString& code, const QStringList& preferred)
{
    if (code == u"auto") return l10n().settingsLanguageSystem(resolveLanguage(code, preferred).endonym);
    for (const Language& l : languages())
        if (l.code == code) return l.endonym;
    return englishLanguage().endonym;
}

QString languageLabel(const QString& code)
{
    if (code == u"auto") return l10n().settingsLanguageSystem(resolveLanguage(code).endonym);
    // The empty list is never consulted: "auto" has returned above, and the other overload uses
    // preferred for "auto" alone.
    return languageLabel(code, {});
}

BadgeLook syncBadge(SyncState state, const std::optional<QDateTime>& lastSync)
{
    const auto& m = l10n();
    switch (state) {
    case SyncState::signedOut: return {m.settingsNotSignedIn(), badge::neutralFill, badge::neutralInk};
    case SyncState::idle:
        // Without a time of the last sync the badge says just that it synced; with one, the time
        // is converted to local time before it is formatted.
        return {lastSync ? m.settingsSyncedAt(clockTime(lastSync->toLocalTime())) : m.settingsSynced(), badge::goodFill,
                badge::goodInk};
    case SyncState::syncing: return {m.settingsSyncing(), badge::neutralFill, badge::neutralInk};
    case SyncState::offline: return {m.settingsOffline(), badge::badFill, badge::badInk};
    case SyncState::failed: return {m.settingsDidntSync(), badge::badFill, badge::badInk};
    }
    // Reached only by a value outside the enumerators; the badge then has no text and transparent
    // colours. With no default case, compilers can warn about a state that was left out.
    return {};
}

BadgeLook icloudBadge(ICloudState state)
{
    const auto& m = l10n();
    switch (state) {
    case ICloudState::off: return {m.settingsOff(), badge::neutralFill, badge::neutralInk};
    case ICloudState::idle: return {m.settingsSynced(), badge::goodFill, badge::goodInk};
    case ICloudState::syncing: return {m.settingsSyncing(), badge::neutralFill, badge::neutralInk};
    case ICloudState::offline: return {m.settingsOffline(), badge::badFill, badge::badInk};
    case ICloudState::failed: return {m.settingsDidntSync(), badge::badFill, badge::badInk};
    case ICloudState::noAccount:
        return {hostSystem() == HostSystem::mac ? m.settingsNoICloud() : m.settingsFolderUnreachable(), badge::badFill,
                badge::badInk};
    }
    return {};
}

QString testSignature(const Settings& s)
{
    // Changing one of the four parts makes an earlier test stop counting, while spaces around the
    // model, URL or key do not.
    return providerName(s.provider) + u'|' + s.model.trimmed() + u'|' + s.baseURL.trimmed() + u'|' + s.apiKey.trimmed();
}

std::optional<TestResult>& lastTestResult()
{
    // Handed out by reference, so callers replace the result as well as read it; it is empty until
    // one is assigned.
    static std::optional<TestResult> last;
    return last;
}

TestStatus testStatus(const Settings& s, bool testing, const std::optional<TestResult>& last)
{
    const auto& m = l10n();
    // A result speaks only for the settings it was made with: edit the model after a good test and
    // the badge falls back to "not tested". When counts is true, last is known to hold a value,
    // which the branches below rely on before they read last->error.
    const bool counts = last && last->signature == testSignature(s);
    const bool ready = s.connected();
    TestStatus out;
    if (testing) out.badge = {m.settingsTesting(), badge::neutralFill, badge::neutralInk};
    else if (!counts) out.badge = {ready ? m.settingsNotTested() : m.settingsOffUntilSetUp(), badge::neutralFill, badge::neutralInk};
    else if (!last->error) out.badge = {m.settingsConnected(), badge::goodFill, badge::goodInk};
    else out.badge = {m.settingsDidntConnect(), badge::badFill, badge::badInk};

    // The error text needs a matching, failed test and no test running; otherwise the line tells
    // whether chat is ready. !counts must stay first, since it keeps an empty last from being
    // read.
    if (!counts || !last->error || testing) {
        if (ready) out.text = s.provider == Provider::kirro ? m.settingsChatKirro() : m.settingsChatOther();
        else out.text = s.notReadyToChat().value_or(QString());
    } else {
        out.text = *last->error;
        out.warning = true;
    }
    return out;
}

QString emailLocalPart(const std::optional<QString>& email)
{
    if (!email) return {};
    const qsizetype at = email->indexOf(u'@');
    return at < 0 ? *email : email->left(at);
}

QString shownName(const QString& stored, const std::optional<QString>& email)
{
    // Counterpart of nameToStore(): an empty stored name means "use the e-mail's local part".
    return stored.isEmpty() ? emailLocalPart(email) : stored;
}

QString nameToStore(const QString& text, const std::optional<QString>& email)
{
    const QString trimmed = text.trimmed();
    // With the e-mail "ana@host", " ana " stores "" but "Ana" is kept, as the comparison minds
    // case. Without an e-mail the local part is empty, so blank text also stores "".
    return trimmed == emailLocalPart(email) ? QString() : trimmed;
}

QString sinceText(const OJson& created)
{
    if (!created.is_number()) return {};
    const auto ms = created.get<double>();
    // The date is taken in local time, so a moment near midnight UTC can fall on a different day
    // from one time zone to another.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(ms)).toLocalTime();
    return l10n().settingsSince(dayMonthYearShort(at.date()));
}

namespace {

QStringList errorsOf(const OJson& answer)
{
    QStringList out;
    if (!answer.is_object()) return out;
    auto it = answer.find("errors");
    if (it == answer.end() || !it->is_array()) return out;
    // An entry that is not a string is shown as its JSON text, so an error of unexpected shape
    // still counts and stops the import.
    for (const OJson& e : *it) out << (e.is_string() ? fromStd(e.get<std::string>()) : fromStd(e.dump()));
    return out;
}

qint64 countOf(const OJson& answer, const char* group, const char* kind)
{
    // Each level is checked before it is entered, so a missing or misshapen group counts as 0
    // instead of throwing.
    if (!answer.is_object()) return 0;
    auto g = answer.find(group);
    if (g == answer.end() || !g->is_object()) return 0;
    auto k = g->find(kind);
    if (k == g->end() || !k->is_number()) return 0;
    return qint64(k->get<double>());
}

void throwErrors(const OJson& answer)
{
    const QStringList errors = errorsOf(answer);
    if (errors.isEmpty()) return;
    const QString joined = errors.mid(0, 5).join(QStringLiteral("; "));
    // Up to five errors are listed in full. Seven give the first five and a remainder of 2.
    if (errors.size() < 6) throw ImportFailure(l10n().settingsImportFailed(joined));
    throw ImportFailure(l10n().settingsImportFailedMore(joined, int(errors.size() - 5)));
}

} // namespace

void checkImportAnswer(const OJson& answer)
{
    throwErrors(answer);
    // is_object() goes first because value() throws on other kinds of JSON.
    const bool ok = answer.is_object() && answer.value("ok", false) == true;
    // Not importable and no reason given: still a failure, never "already imported".
    if (!ok) throw ImportFailure(l10n().settingsImportFailed(QString()).trimmed());
}

QString importOutcome(const OJson& answer)
{
    throwErrors(answer);
    const auto& m = l10n();
    struct Kind {
        const char* key;
        QString (AppLocalizations::*text)(int) const;
    };
    // The order here is the order of the parts in the sentence.
    const Kind kinds[] = {{"todos", &AppLocalizations::settingsImportedTodos},
                          {"food", &AppLocalizations::settingsImportedFood},
                          {"training", &AppLocalizations::settingsImportedTraining},
                          {"notes", &AppLocalizations::settingsImportedNotes}};
    QStringList parts;
    for (const Kind& k : kinds) {
        // Replaced entries count as imported too: 3 added and 2 replaced read as 5. Kinds with a
        // sum of 0 are left out.
        const qint64 n = countOf(answer, "added", k.key) + countOf(answer, "replaced", k.key);
        if (n > 0) parts << (m.*k.text)(int(n));
    }
    if (parts.isEmpty()) return m.settingsImportedNone();
    return m.settingsImported(parts.join(QStringLiteral(", ")));
}

QString deleteConfirmText()
{
    // Where the word stands first in its sentence it takes a capital; in the
    // middle of one (as in Russian, Polish or Ukrainian) it stays as it is.
    const QString marker = QStringLiteral("\u0001");
    // The text is built once with a marker to find where the translation puts the word, and again
    // below with the word itself.
    const QString shape = l10n().settingsDeleteConfirm(marker);
    const qsizetype at = shape.indexOf(marker);
    // Trimmed so that a space after the full stop does not hide the end of the sentence.
    QString before = at < 0 ? QString() : shape.left(at).trimmed();
    const bool startsSentence = before.isEmpty() || before.endsWith(u'.') || before.endsWith(u'?') ||
                                before.endsWith(u'!') || before.endsWith(u'。') || before.endsWith(u'？') ||
                                before.endsWith(u'！');
    QString word = thisDevice();
    if (startsSentence && !word.isEmpty()) word = word.left(1).toUpper() + word.mid(1);
    return l10n().settingsDeleteConfirm(word);
}

QString accountDeletedText() { return l10n().settingsAccountDeleted(thisDevice()); }

QString keyKeptText()
{
    const auto& m = l10n();
    return hostSystem() == HostSystem::mac ? m.settingsKeyKeptMac() : m.settingsKeyKeptKeyring();
}

QString loginAddFailedText()
{
    const auto& m = l10n();
    return hostSystem() == HostSystem::mac ? m.settingsLoginAddFailedMac() : m.settingsLoginAddFailedLinux();
}

QString closeShortcutText()
{
    const auto& m = l10n();
    return hostSystem() == HostSystem::mac ? m.settingsShortcutCloseMenuBar() : m.settingsShortcutCloseTray();
}

QString exportFolderName(QDate date, bool csv)
{
    return QStringLiteral("Kirro ") + date.toString(Qt::ISODate) + (csv ? QStringLiteral(" CSV") : QString());
}

SaveSoon::SaveSoon(std::function<void()> save, QObject* parent)
    : QObject(parent), save_(std::move(save)), timer_(new Timer(kDelayMs, true, {}, this))
{
    timer_->setCallback([this] {
        // Checked because calling an empty std::function throws.
        if (save_) save_();
    });
}

// No save is made here; an owner that needs the pending one must call flush() first.
SaveSoon::~SaveSoon() = default;

void SaveSoon::schedule()
{
    // Each call starts the full delay over: changes at 0 and 400 ms give one save at 900 ms.
    timer_->stop();
    timer_->start(kDelayMs);
}

void SaveSoon::cancel() { timer_->stop(); }

void SaveSoon::flush()
{
    if (!timer_->isActive()) return;
    // Stopped before saving, so the timer does not save the same change a second time.
    timer_->stop();
    if (save_) save_();
}

bool SaveSoon::pending() const { return timer_->isActive(); }

bool TapCounter::tap(qint64 nowUs)
{
    // A gap of exactly 1.5 s already starts a new run, with this tap as its first.
    if (!last_ || nowUs - *last_ >= kGapUs) count_ = 1;
    else ++count_;
    // Updated on each tap, so the gap is measured between neighbours and not from the start of the
    // run.
    last_ = nowUs;
    if (count_ >= kTaps) {
        count_ = 0;
        return true;
    }
    return false;
}

} // namespace kirro
