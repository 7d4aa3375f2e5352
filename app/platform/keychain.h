#pragma once
// Secrets (API keys, the sync token) live in the desktop's Secret Service,
// reached through `secret-tool`. A secret only ever travels on the tool's
// standard input or output, never on a command line, and is never logged.

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>

class QProcess;

namespace kirro {

inline const QString kKeychainAiService = QStringLiteral("Tavelin AI");
inline const QString kKeychainSyncService = QStringLiteral("Kirro");

// Set by the test main: every keychain operation then does nothing.
inline constexpr const char* kKeychainTestVar = "KIRRO_KEYCHAIN_TEST";

struct KeychainEntry {
    QString service;
    QString account;
};

// The tool could not be started at all.
struct KeychainError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One read: `known` is false when the tool failed, hung or crashed, so the
// answer says nothing about what the keychain holds.
struct KeychainRead {
    bool known = false;
    std::optional<QString> value;
};

class Keychain : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString tool = QStringLiteral("secret-tool");
        bool testMode = false;
        int timeoutMs = 5000;
    };

    explicit Keychain(Options options, QObject* parent = nullptr);
    ~Keychain() override;

    // The process-wide keychain; test mode when KIRRO_KEYCHAIN_TEST is set.
    static Keychain& instance();

    // Reads every entry in parallel into the cache; done runs once all reads
    // finished or gave up (each after timeoutMs on the process clock).
    void load(const QList<KeychainEntry>& entries, std::function<void()> done);
    // The cached value, else a synchronous read (bounded by timeoutMs) whose
    // answer is cached when the tool gave one.
    std::optional<QString> get(const QString& account, const QString& service = kKeychainAiService);
    // Like get, but says whether the answer is real.
    KeychainRead read(const QString& account, const QString& service = kKeychainAiService);
    // Updates the cache at once and queues the write; empty deletes.
    void set(const QString& account, const QString& value, const QString& service = kKeychainAiService);

    bool isCached(const QString& service, const QString& account) const;
    // False once the tool said it cannot reach a keyring (no Secret Service
    // runs, or there is no tool): secrets set from then on live only in
    // this process's cache. True again after the tool answers.
    bool reachable() const { return reachable_; }
    bool testMode() const { return options_.testMode; }
    // No write queued or running.
    bool idle() const;
    // Runs every queued write to its end, waiting at most ms in all.
    void drain(int ms);

    static QString entryKey(const QString& service, const QString& account);

signals:
    void reachableChanged();

private:
    struct Write {
        QString service;
        QString account;
        QString value;
    };
    struct Pending;

    KeychainRead readNow(const QString& service, const QString& account);
    void startNextWrite();
    void writeEnded(QProcess* p);
    QProcess* startWrite(const Write& w);
    // The tool answered, or said why it could not (why empty: it answered).
    void heard(const QString& why);

    Options options_;
    QHash<QString, std::optional<QString>> cache_;
    std::deque<Write> writes_;
    QProcess* writing_ = nullptr;
    bool reachable_ = true;
};

// The process-wide keychain's operations.
void keychainLoad(const QList<KeychainEntry>& entries, std::function<void()> done);
std::optional<QString> keychainGet(const QString& account, const QString& service = kKeychainAiService);
void keychainSet(const QString& account, const QString& value, const QString& service = kKeychainAiService);

// The sync token's entry: account "sync", or "sync:" and TAVELIN_DIR when set.
KeychainEntry syncTokenEntry();

} // namespace kirro
