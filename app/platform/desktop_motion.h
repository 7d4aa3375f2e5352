#pragma once
// The desktop's own animation setting, read through the XDG desktop portal's
// Settings interface on the session bus: the portal's reduced-motion
// preference, GNOME's enable-animations and KDE's animation speed. Without a
// portal (or a session bus) the desktop says nothing.

#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

namespace kirro {

// What one portal setting says about motion: true to reduce it, false to
// allow it, nothing when the setting is not about motion or unreadable.
std::optional<bool> reducedMotionFrom(const QString& ns, const QString& key, const QVariant& value);

// The desktop's answer so far: nothing until a portal answered.
std::optional<bool> desktopReducedMotion();

// Asks the portal once and follows its SettingChanged signal; changed runs
// on the event loop whenever the answer changes. Later calls do nothing.
void watchDesktopMotion(std::function<void()> changed = {});

// Records one setting as if the portal had sent it (tests).
void noteDesktopSetting(const QString& ns, const QString& key, const QVariant& value);
// Forgets every reading (tests).
void resetDesktopMotion();

} // namespace kirro
