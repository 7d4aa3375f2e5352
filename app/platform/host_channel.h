#pragma once
// Named channels between the app and its host program. Each side registers a
// handler per channel; calls are always delivered on a later turn of the
// event loop, and a channel nobody answers replies "not implemented".

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>

namespace kirro {

struct ChannelReply {
    QVariant value;
    QString error; // empty on success; "notImplemented" when nobody answers
    bool ok() const { return error.isEmpty(); }
};

inline const QString kNotImplemented = QStringLiteral("notImplemented");

using ChannelResult = std::function<void(ChannelReply)>;
using ChannelHandler = std::function<void(const QString& method, const QVariant& args, ChannelResult reply)>;

class HostChannels {
public:
    enum class Side { app, host };
    static HostChannels& instance();

    // Who answers calls on a channel on that side; an empty handler removes it.
    void setHandler(Side side, const QString& channel, ChannelHandler handler);
    // Sends a call to the other side. reply runs once, asynchronously, unless
    // context is gone by then.
    void send(Side from, const QString& channel, const QString& method, const QVariant& args, QObject* context,
              ChannelResult reply);

private:
    QHash<QString, ChannelHandler> handlers_[2];
};

// The app's end of one channel.
class HostChannel {
public:
    explicit HostChannel(QString name) : name_(std::move(name)) {}
    const QString& name() const { return name_; }
    void invoke(const QString& method, const QVariant& args, QObject* context, ChannelResult reply) const
    {
        HostChannels::instance().send(HostChannels::Side::app, name_, method, args, context, std::move(reply));
    }
    void setMethodCallHandler(ChannelHandler h) const
    {
        HostChannels::instance().setHandler(HostChannels::Side::app, name_, std::move(h));
    }

private:
    QString name_;
};

inline const QString kICloudChannel = QStringLiteral("kirro/icloud");
inline const QString kUpdatesChannel = QStringLiteral("kirro/updates");

} // namespace kirro
