#pragma once
// Sync through iCloud while no one is signed in to the server. The app holds
// no iCloud code: every step is a call on the host channel "kirro/icloud",
// with wire rows pushed as maps and pulled as JSON texts, and a change token
// in place of the server's cursor.
//
// A failing host call answers with error set to its code and, as value, a
// map with "message" (text or null) and "details" (for "retry", seconds).

#include "base/clock.h"
#include "base/json.h"
#include "sync/sync_bridge.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace kirro {

class SyncJournal;
struct ChannelReply;

enum class ICloudState { off, idle, syncing, offline, failed, noAccount };

// Wire rows cross the channel as plain maps, lists and scalars.
QVariant toVariant(const OJson& json);
OJson fromVariant(const QVariant& value);

class ICloud : public QObject, public SyncBridge {
    Q_OBJECT
public:
    using Done = std::function<void()>;

    // channel is "kirro/icloud" in the app; tests give each machine its own.
    explicit ICloud(SyncJournal* journal, QObject* parent = nullptr, QString channel = {});
    ~ICloud() override;

    ICloudState state() const { return state_; }
    const std::optional<QDateTime>& lastSync() const { return lastSync_; }
    const std::optional<QString>& error() const { return error_; }
    // What the last pass that left anything out skipped, in plain words
    // (which device's file, and why); kept until a later pass skips again.
    const std::optional<QString>& skipped() const { return skipped_; }
    bool enabled() const { return enabled_; }
    bool prepared() const { return prepared_; }
    const QString& channel() const { return channel_; }

    void start() override;
    void stop() override;
    void soon() override;
    void now(Done done = {}) override;

    static constexpr int kPushLimit = 200;
    static constexpr int kMaxPushRounds = 1000;

signals:
    void changed();

private:
    struct Pass;
    using Next = std::function<void(QVariant)>;

    void setState(ICloudState state);
    void run(bool retried, Done finished);
    void step(const std::shared_ptr<Pass>& pass);
    void afterStatus(const std::shared_ptr<Pass>& pass, const QVariant& answer);
    void pushRound(const std::shared_ptr<Pass>& pass, int round);
    void pullPage(const std::shared_ptr<Pass>& pass);
    // Notes the files and rows a pulled page left out.
    void noteSkipped(const std::shared_ptr<Pass>& pass, const QVariantMap& page, const QList<qsizetype>& rowsLeft);
    void succeed(const std::shared_ptr<Pass>& pass);
    void hostError(const std::shared_ptr<Pass>& pass, const ChannelReply& reply);
    void otherError(const std::shared_ptr<Pass>& pass, std::exception_ptr error);
    void call(const std::shared_ptr<Pass>& pass, const QString& method, const QVariant& args, Next next);
    void passEnded();

    SyncJournal* journal_;
    QString channel_;
    ICloudState state_ = ICloudState::off;
    std::optional<QDateTime> lastSync_;
    std::optional<QString> error_;
    std::optional<QString> skipped_;
    bool enabled_ = false;
    bool prepared_ = false;
    bool handlerInstalled_ = false;

    Timer* soonTimer_;
    Timer* periodicTimer_;
    Timer* retryTimer_;

    bool running_ = false;
    std::vector<Done> runWaiters_;
    bool queued_ = false;
    std::vector<Done> queuedWaiters_;
};

} // namespace kirro
