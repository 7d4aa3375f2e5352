// The desktop's animation setting: what each portal setting means, and the
// whole road over a private session bus with a stand-in portal.
#include "platform/desktop_motion.h"
#include "kit/motion.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

using namespace kirro;

namespace {

QVariant wrapped(const QVariant& v, int times)
{
    QVariant out = v;
    for (int i = 0; i < times; ++i) out = QVariant::fromValue(QDBusVariant(out));
    return out;
}

const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kGnome = QStringLiteral("org.gnome.desktop.interface");
const QString kKde = QStringLiteral("org.kde.kdeglobals.KDE");

// Answers Read from a table, the way the portal does.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    QMap<QString, QVariant> values; // "ns/key"
public Q_SLOTS:
    QDBusVariant Read(const QString& ns, const QString& key)
    {
        const QString k = ns + '/' + key;
        if (!values.contains(k)) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("no such setting"));
            return {};
        }
        // Older portals wrap the value once more.
        return QDBusVariant(wrapped(values.value(k), 1));
    }
Q_SIGNALS:
    void SettingChanged(const QString& ns, const QString& key, const QDBusVariant& value);
};

} // namespace

// First in this file: the session bus of the process is the private one.
TEST(DesktopMotion, ReadsThePortalAndFollowsItsChanges)
{
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                  QStringLiteral("--print-address")});
    if (!daemon.waitForStarted(30000)) GTEST_SKIP() << "no dbus-daemon";
    ASSERT_TRUE(daemon.waitForReadyRead(30000));
    const QByteArray address = daemon.readLine().trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    resetDesktopMotion();

    QDBusConnection portalBus = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("portal"));
    ASSERT_TRUE(portalBus.isConnected());
    FakePortal portal;
    portal.values.insert(kGnome + "/enable-animations", false); // a GNOME desktop with animations off
    ASSERT_TRUE(portalBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                         QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    ASSERT_TRUE(portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    int changes = 0;
    watchDesktopMotion([&] { ++changes; });
    EXPECT_TRUE(QTest::qWaitFor([] { return desktopReducedMotion().has_value(); }, 30000));
    EXPECT_EQ(desktopReducedMotion(), true);

    // The user turns animations back on: the portal says so at once.
    emit portal.SettingChanged(kGnome, "enable-animations", QDBusVariant(true));
    EXPECT_TRUE(QTest::qWaitFor([] { return desktopReducedMotion() == false; }, 30000));
    EXPECT_EQ(changes, 2);

    portalBus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    resetDesktopMotion();
    daemon.terminate();
    daemon.waitForFinished(30000);
}

TEST(DesktopMotion, WhatEachPortalSettingSays)
{
    struct Case {
        const char* name;
        QString ns, key;
        QVariant value;
        std::optional<bool> reduce;
    };
    const Case cases[] = {
        {"appearance: reduce", kAppearance, "reduced-motion", QVariant(1u), true},
        {"appearance: no preference", kAppearance, "reduced-motion", QVariant(0u), false},
        {"appearance: unknown value", kAppearance, "reduced-motion", QVariant(7u), std::nullopt},
        {"GNOME: animations off", kGnome, "enable-animations", QVariant(false), true},
        {"GNOME: animations on", kGnome, "enable-animations", QVariant(true), false},
        {"GNOME: not a boolean", kGnome, "enable-animations", QVariant(QStringLiteral("no")), std::nullopt},
        {"KDE: instant", kKde, "AnimationDurationFactor", QVariant(0.0), true},
        {"KDE: slower", kKde, "AnimationDurationFactor", QVariant(2.5), false},
        {"KDE: written as text", kKde, "AnimationDurationFactor", QVariant(QStringLiteral("0")), true},
        {"KDE: garbage", kKde, "AnimationDurationFactor", QVariant(QStringLiteral("fast")), std::nullopt},
        {"another key", kGnome, "cursor-size", QVariant(24), std::nullopt},
        {"another namespace", QStringLiteral("org.example"), "enable-animations", QVariant(false), std::nullopt},
        {"nothing", kGnome, "enable-animations", QVariant(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Portals answer with the value inside one or two variants.
        for (int wraps : {0, 1, 2}) EXPECT_EQ(reducedMotionFrom(c.ns, c.key, wrapped(c.value, wraps)), c.reduce);
    }
}

TEST(DesktopMotion, AnySourceAskingForLessMotionWinsAndTheVariableStillDecides)
{
    resetDesktopMotion();
    const QByteArray env = qgetenv("KIRRO_REDUCED_MOTION");
    qunsetenv("KIRRO_REDUCED_MOTION");
    EXPECT_EQ(desktopReducedMotion(), std::nullopt);
    EXPECT_FALSE(reducedMotion());

    int changes = 0;
    watchDesktopMotion([&] { ++changes; }); // no session bus here: only the callback
    noteDesktopSetting(kAppearance, "reduced-motion", 0u);
    EXPECT_EQ(desktopReducedMotion(), false);
    noteDesktopSetting(kGnome, "enable-animations", false);
    EXPECT_EQ(desktopReducedMotion(), true);
    EXPECT_TRUE(reducedMotion());
    noteDesktopSetting(kGnome, "enable-animations", true);
    EXPECT_FALSE(reducedMotion());
    EXPECT_EQ(changes, 3);
    noteDesktopSetting(kGnome, "cursor-size", 24); // not about motion: no change
    EXPECT_EQ(changes, 3);

    noteDesktopSetting(kKde, "AnimationDurationFactor", 0.0);
    qputenv("KIRRO_REDUCED_MOTION", "0");
    EXPECT_FALSE(reducedMotion());
    qputenv("KIRRO_REDUCED_MOTION", env);
    resetDesktopMotion();
}

#include "desktop_motion_test.moc"
