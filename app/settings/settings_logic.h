#pragma once
// What the Settings page decides without widgets: digits of number fields,
// language labels, badges, the name rule, import results, the delete
// question, the save timer and the version taps.

#include "base/clock.h"
#include "base/json.h"
#include "store/settings.h"
#include "sync/icloud.h"
#include "sync/sync.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QRgb>
#include <QString>
#include <optional>

namespace kirro {

// ---- number fields ----

// The decimal digits 0 to 9 of text, in order.
QString digitsOnly(const QString& text);
// The digits read as a decimal number; 0 when empty or past a signed 64-bit integer.
qint64 digitsValue(const QString& digits);

// Digits of a goal field ("" below 1).
QString goalText(int value);

// ---- language ----

// "auto" gives "System (<endonym>)" for the language it resolves to, a
// listed code its endonym, anything else "English".
QString languageLabel(const QString& code);
QString languageLabel(const QString& code, const QStringList& preferred);

// ---- badges ----

struct BadgeLook {
    QString text;
    QRgb fill = 0;
    QRgb ink = 0;
    bool operator==(const BadgeLook&) const = default;
};
namespace badge {
inline constexpr QRgb goodFill = 0xFFD7F5E5, goodInk = 0xFF0B5A35;
inline constexpr QRgb neutralFill = 0xFFEEE9FF, neutralInk = 0xFF5B5670;
inline constexpr QRgb badFill = 0xFFFFE3CF, badInk = 0xFF8A3300;
} // namespace badge

BadgeLook syncBadge(SyncState state, const std::optional<QDateTime>& lastSync);
BadgeLook icloudBadge(ICloudState state);

// ---- the assistant's connection test ----

// provider|model|base URL|key, each trimmed.
QString testSignature(const Settings& settings);

struct TestResult {
    std::optional<QString> error;
    QString signature;
};
// The last test of the process; it outlives the page.
std::optional<TestResult>& lastTestResult();

// The badge and the line beside "Test it".
struct TestStatus {
    BadgeLook badge;
    QString text;
    bool warning = false;
};
TestStatus testStatus(const Settings& settings, bool testing, const std::optional<TestResult>& last);

// ---- the account ----

// The e-mail's part before its first "@" ("" without an e-mail).
QString emailLocalPart(const std::optional<QString>& email);
QString shownName(const QString& stored, const std::optional<QString>& email);
// What the name field stores: the trimmed text, or "" when that equals the
// e-mail's local part (so the shown name goes on following the e-mail).
QString nameToStore(const QString& text, const std::optional<QString>& email);

// "since <date>" for a number of milliseconds since the epoch, "" otherwise.
QString sinceText(const OJson& created);

// The result of an import answer; throws ImportFailure with the text to show.
struct ImportFailure : std::runtime_error {
    explicit ImportFailure(const QString& text) : std::runtime_error(text.toStdString()), text(text) {}
    QString text;
};
// The dry run's verdict: throws when it lists errors or is not ok.
void checkImportAnswer(const OJson& answer);
// The outcome text of the real import's answer.
QString importOutcome(const OJson& answer);

// This device's word as the delete question needs it: upper-cased when it
// starts a sentence there, as it stands otherwise.
QString deleteConfirmText();
QString accountDeletedText();

// Texts that name a part of the desktop the app runs on: the keychain or
// keyring, the login items, the menu bar or system tray.
QString keyKeptText();
QString loginAddFailedText();
QString closeShortcutText();

// ---- the journal ----

// "Kirro <date>" or "Kirro <date> CSV".
QString exportFolderName(QDate date, bool csv);

// ---- page timing ----

// Saves 500 ms after the last change; flush() saves at once when pending.
class SaveSoon : public QObject {
    Q_OBJECT
public:
    static constexpr int kDelayMs = 500;
    explicit SaveSoon(std::function<void()> save, QObject* parent = nullptr);
    ~SaveSoon() override;
    void schedule();
    void cancel();
    void flush();
    bool pending() const;

private:
    std::function<void()> save_;
    Timer* timer_;
};

// Ten taps each less than 1.5 s after the one before.
class TapCounter {
public:
    static constexpr qint64 kGapUs = 1500000;
    static constexpr int kTaps = 10;
    // True when this tap completes the ten (the count starts again at 0).
    bool tap(qint64 nowUs);
    int count() const { return count_; }

private:
    int count_ = 0;
    std::optional<qint64> last_;
};

} // namespace kirro
