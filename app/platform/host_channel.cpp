/*
 * Carries a call to the handler registered on the opposite side through two zero-delay timers, one
 * for the call and one for its reply, so neither runs inside send().
 */
#include "platform/host_channel.h"

#include "base/guard.h"

#include <QCoreApplication>
#include <QTimer>
#include <memory>

namespace kirro {

HostChannels& HostChannels::instance()
{
    static HostChannels c;
    return c;
}

void HostChannels::setHandler(Side side, const QString& channel, ChannelHandler handler)
{
    auto& map = handlers_[int(side)];
    if (handler) map.insert(channel, std::move(handler));
    else map.remove(channel);
}

void HostChannels::send(Side from, const QString& channel, const QString& method, const QVariant& args, QObject* context,
                        ChannelResult reply)
{
    const Side to = from == Side::app ? Side::host : Side::app;
    QPointer<QObject> guard(context);
    // A guard whose object died reads as null, just like no context at all; this tells them apart.
    const bool hasContext = context != nullptr;
    // The reply runs at most once, on a later turn, and only while the caller lives.
    auto once = std::make_shared<bool>(false);
    ChannelResult deliver = [guard, hasContext, once, reply = std::move(reply)](ChannelReply r) {
        if (*once) return;
        *once = true;
        if (!reply || (hasContext && !guard)) return;
        QTimer::singleShot(0, QCoreApplication::instance(), [guard, hasContext, reply, r] {
            // The context can die between the answer and this turn.
            if (hasContext && !guard) return;
            guarded("host channel reply", [&] { reply(r); });
        });
    };
    QTimer::singleShot(0, QCoreApplication::instance(), [this, to, channel, method, args, deliver] {
        // Looked up on delivery, so a handler set after send() still answers; the copy survives a
        // handler that replaces itself.
        const ChannelHandler h = handlers_[int(to)].value(channel);
        if (!h) {
            deliver({QVariant(), kNotImplemented});
            return;
        }
        guarded("host channel call", [&] { h(method, args, deliver); });
    });
}

} // namespace kirro
