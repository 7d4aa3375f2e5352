#pragma once
// The update client: asks the update feed for a newer version, remembers the
// user's answers in updates.json, downloads an offered version, hands it to
// the installer inside the bundle and restarts into it. One per process.

#include "base/json.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace kirro {

class Timer;

enum class UpdateState { idle, checking, upToDate, available, downloading, ready, failed };

// < 0, 0 or > 0 as a is older than, equal to or newer than b.
int compareVersions(const QString& a, const QString& b);

struct ReleaseNote {
    QString notes;
    QString version;
    friend bool operator==(const ReleaseNote&, const ReleaseNote&) = default;
};

// Language code → that section's text, trimmed; a later section of the same
// code wins.
QMap<QString, QString> noteSections(const QString& text);
// The notes shipped with the app for current and older versions, newest
// first, at most ten; each in the UI language, else English, else whole.
// notesDir holds "<version>.md" files; empty current keeps every version.
QList<ReleaseNote> releaseNotes(const QString& notesDir, const QString& current);

class Updater : public QObject {
    Q_OBJECT
public:
    // Where this copy lives and what it trusts; the defaults come from the
    // running program and the build.
    struct Options {
        QString app;        // the bundle folder ("…/Kirro.app")
        QString feed;       // address of the update feed
        QString publicKey;  // base64 Ed25519 key handed to the installer
        QString notesDir;   // release notes among the assets
        QString version;    // the running version
        // Starts a detached process; the relaunch line goes through it.
        std::function<bool(const QString& program, const QStringList& args)> startDetached;
        // Ends the process at once.
        std::function<void(int status)> exitProcess;
        // Writes everything pending (journal, settings fields, keychain)
        // before a relaunch ends the process.
        std::function<void()> flush;
    };
    static Options defaultOptions();

    static Updater& instance();
    explicit Updater(Options options, QObject* parent = nullptr);
    ~Updater() override;

    UpdateState state() const { return state_; }
    const QString& current() const { return current_; }
    const std::optional<QString>& version() const { return version_; }
    const std::optional<QString>& notes() const { return notes_; }
    const std::optional<OJson>& manifest() const { return manifest_; }
    double progress() const { return progress_; }
    const std::optional<QString>& error() const { return error_; }
    const std::optional<QString>& skipped() const { return skipped_; }
    const std::optional<QString>& laterVersion() const { return laterVersion_; }
    const std::optional<QDateTime>& laterUntil() const { return laterUntil_; }
    const std::optional<QString>& statePath() const { return statePath_; }
    const std::optional<QDateTime>& lastCheck() const { return lastCheck_; }
    const std::optional<QString>& seen() const { return seen_; }
    const Options& options() const { return options_; }
    // What a relaunch writes out before the process ends.
    void setFlush(std::function<void()> flush) { options_.flush = std::move(flush); }
    // The installer inside the bundle.
    QString helper() const;
    // True while the installer runs: nothing may start another or cancel it.
    bool installing() const { return installing_; }

    // Reads updates.json in settingsDir, shows What's New after an upgrade
    // and, when this copy can update itself, starts the background checks.
    void start(const QString& settingsDir, std::function<void()> showUpdate, std::function<void()> showWhatsNew);
    void check(bool quiet = false);
    bool pending() const;
    void later();
    void skip();
    void install();
    void cancel();
    // Runs the hook (a false answer stops the relaunch), flushes, starts the
    // relaunch line and ends the process.
    void relaunch(std::function<bool()> beforeRelaunch = {});
    // Whether this copy may update itself; worked out once.
    bool enabled();

    // Limits, in milliseconds.
    static constexpr int kConnectMs = 15000;
    static constexpr int kHeadMs = 20000;
    // A body that stops flowing for this long has failed.
    static constexpr int kStallMs = 30000;
    static constexpr int kFirstCheckMs = 20000;
    static constexpr int kTickMs = 3600000;

    // The relaunch line's script for a process id and the bundle ($0).
    static QString relaunchScript(qint64 pid);

signals:
    void changed();

private:
    struct Fetch;
    void setState(UpdateState s);
    void save();
    void readState();
    void finishCheck(quint64 token, bool quiet, UpdateState before, const QByteArray* body, int status);
    void nextCandidate(quint64 token);
    void runInstaller(quint64 token);
    void installFailed(quint64 token, const QString& description);
    void endInstall(quint64 token);
    bool downloadAllowed(const QUrl& url) const;

    Options options_;
    UpdateState state_ = UpdateState::idle;
    QString current_;
    std::optional<QString> version_;
    std::optional<QString> notes_;
    std::optional<OJson> manifest_;
    double progress_ = 0;
    std::optional<QString> error_;
    std::optional<QString> skipped_;
    std::optional<QString> laterVersion_;
    std::optional<QDateTime> laterUntil_;
    std::optional<QString> statePath_;
    std::optional<QDateTime> lastCheck_;
    std::optional<bool> enabled_;
    std::optional<QString> seen_;

    bool started_ = false;
    Timer* firstCheck_ = nullptr;
    Timer* tick_ = nullptr;
    quint64 checks_ = 0;

    // One install at a time; its token tells late events of an earlier,
    // cancelled install apart.
    quint64 installToken_ = 0;
    bool installing_ = false;
    std::unique_ptr<Fetch> download_;
    struct Candidate {
        OJson file;
        QString kind;
    };
    QList<Candidate> candidates_;
    int candidate_ = 0;
    QString tempDir_;
    QString lastInstallerError_;
};

} // namespace kirro
