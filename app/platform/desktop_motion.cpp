/*
 * Collects up to three desktop settings about animation and reduces them to one optional answer.
 * Initial replies and later change signals both pass through record, which lets reducedMotionFrom
 * interpret the value, stores the result under its namespace and key, and runs the callback only
 * if the combined answer moved. All of this shares a single process-wide State without a lock.
 * Watching is set up once, and requests are asynchronous, so the answer is empty at first and may
 * change as replies arrive.
 */
#include "platform/desktop_motion.h"

#include "base/guard.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QMap>
#include <QObject>
#include <QPair>

namespace kirro {

namespace {

const char* const kService = "org.freedesktop.portal.Desktop";
const char* const kPath = "/org/freedesktop/portal/desktop";
const char* const kInterface = "org.freedesktop.portal.Settings";

const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kGnome = QStringLiteral("org.gnome.desktop.interface");
const QString kKde = QStringLiteral("org.kde.kdeglobals.KDE");

// The settings asked for, in the order they are asked.
const QPair<QString, QString> kAsked[] = {
    {kAppearance, QStringLiteral("reduced-motion")},
    {kGnome, QStringLiteral("enable-animations")},
    {kKde, QStringLiteral("AnimationDurationFactor")},
};

// Portal values arrive wrapped in one or two D-Bus variants.
QVariant unwrap(QVariant v)
{
    // The bound of four layers ends the loop even on deeper nesting; what is left then fails the
    // type checks of the caller.
    for (int i = 0; i < 4 && v.metaType() == QMetaType::fromType<QDBusVariant>(); ++i)
        v = v.value<QDBusVariant>().variant();
    return v;
}

struct State {
    // Holds only settings that gave a usable answer, so an empty map means the desktop has said
    // nothing.
    QMap<QString, bool> readings; // "ns/key" -> reduce
    std::function<void()> changed;
    bool watching = false;
};

State& state()
{
    static State s;
    return s;
}

std::optional<bool> combined()
{
    const State& s = state();
    if (s.readings.isEmpty()) return std::nullopt;
    // Any source that asks for less motion wins: the others may only be
    // their defaults.
    for (bool reduce : s.readings) if (reduce) return true;
    return false;
}

void record(const QString& ns, const QString& key, const QVariant& value)
{
    const std::optional<bool> r = reducedMotionFrom(ns, key, value);
    // An unusable value leaves the earlier reading of that setting in place.
    if (!r) return;
    // Taken before the insert for comparison. A first reading of false counts as a change, from
    // nothing to false; a second source that also says false does not.
    const std::optional<bool> before = combined();
    state().readings.insert(ns + QLatin1Char('/') + key, *r);
    if (combined() != before && state().changed) guarded("desktop motion", state().changed);
}

// Receives the portal's SettingChanged signal.
class PortalListener : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
public Q_SLOTS:
    void settingChanged(const QDBusMessage& m)
    {
        guarded("desktop motion", [&] {
            const QVariantList a = m.arguments();
            if (a.size() == 3) record(a[0].toString(), a[1].toString(), a[2]);
        });
    }
};

} // namespace

std::optional<bool> reducedMotionFrom(const QString& ns, const QString& key, const QVariant& raw)
{
    const QVariant value = unwrap(raw);
    if (!value.isValid()) return std::nullopt;
    bool ok = false;
    if (ns == kAppearance && key == QLatin1String("reduced-motion")) {
        // 0 no preference, 1 reduce.
        const uint v = value.toUInt(&ok);
        if (!ok || v > 1) return std::nullopt;
        return v == 1;
    }
    if (ns == kGnome && key == QLatin1String("enable-animations")) {
        // The type is checked strictly because toBool would also convert strings and numbers.
        if (value.metaType() != QMetaType::fromType<bool>()) return std::nullopt;
        return !value.toBool();
    }
    if (ns == kKde && key == QLatin1String("AnimationDurationFactor")) {
        // KDE's "animation speed" slider at "instant" writes 0.
        const double f = value.toDouble(&ok);
        // Any positive factor, even 0.1, still allows motion; only exactly 0 reduces it.
        if (!ok || f < 0) return std::nullopt;
        return f == 0;
    }
    return std::nullopt;
}

std::optional<bool> desktopReducedMotion() { return combined(); }

void noteDesktopSetting(const QString& ns, const QString& key, const QVariant& value) { record(ns, key, value); }

void resetDesktopMotion()
{
    // The watching flag is kept, so once watching has begun, a later watchDesktopMotion installs
    // its callback without asking the portal again.
    state().readings.clear();
    state().changed = {};
}

void watchDesktopMotion(std::function<void()> changed)
{
    State& s = state();
    // Replaced on every call, even when watching has already begun; a call without an argument
    // removes the callback.
    s.changed = std::move(changed);
    if (s.watching) return;
    // Set before the bus is checked, so a missing session bus is not tried again.
    s.watching = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    static auto* listener = new PortalListener;
    // Subscribed before the reads are sent, so a change made while they are pending is not missed.
    bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                QStringLiteral("SettingChanged"), listener,
                SLOT(settingChanged(QDBusMessage)));
    // Asked without waiting: a missing portal must not hold up start-up.
    for (const auto& [ns, key] : kAsked) {
        QDBusMessage m = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                        QString::fromLatin1(kInterface), QStringLiteral("Read"));
        m << ns << key;
        // Each read gives up after 2000 ms, and its error reply is then ignored below.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(m, 2000), listener);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, listener,
                         [ns = ns, key = key](QDBusPendingCallWatcher* w) {
                             guarded("desktop motion", [&] {
                                 const QDBusMessage reply = w->reply();
                                 // A desktop that lacks the setting answers with an error, which
                                 // leaves no reading for it.
                                 if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                                     record(ns, key, reply.arguments().first());
                             });
                             w->deleteLater();
                         });
    }
}

} // namespace kirro

#include "desktop_motion.moc"
