/*
 * Keeps the list of preferred languages, taken from QLocale at first and later from the locale
 * service on the system bus. After watch(), a change notice either carries the new assignments or
 * only names the property, which is then read from the service. Both ways end in setAssignments(),
 * which parses them and emits changed() if the list is new.
 */
#include "platform/system_languages.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QLocale>
#include <QVariantMap>

namespace kirro {

namespace {
const QString kService = QStringLiteral("org.freedesktop.locale1");
const QString kPath = QStringLiteral("/org/freedesktop/locale1");
} // namespace

QStringList languagesFromAssignments(const QStringList& assignments)
{
    auto value = [&](QLatin1String name) {
        for (const QString& a : assignments) {
            // The check for "=" keeps LANG from matching "LANGUAGE=fr:en".
            if (a.startsWith(name) && a.mid(name.size()).startsWith(QLatin1Char('=')))
                return a.mid(name.size() + 1).trimmed();
        }
        return QString();
    };
    QStringList out;
    auto add = [&out](QString tag) {
        // Cuts encoding and modifier: "de_DE.UTF-8" and "de_DE@euro" both become "de_DE".
        for (QChar stop : {QLatin1Char('.'), QLatin1Char('@')}) {
            const qsizetype at = tag.indexOf(stop);
            if (at >= 0) tag.truncate(at);
        }
        // Duplicates keep their first place: LANGUAGE=fr:de_DE with LANG=de_DE.UTF-8 gives fr,
        // de_DE.
        if (tag.isEmpty() || tag == QLatin1String("C") || tag == QLatin1String("POSIX") || out.contains(tag)) return;
        out << tag;
    };
    for (const QString& tag : value(QLatin1String("LANGUAGE")).split(QLatin1Char(':'), Qt::SkipEmptyParts)) add(tag);
    add(value(QLatin1String("LC_ALL")));
    add(value(QLatin1String("LC_MESSAGES")));
    add(value(QLatin1String("LANG")));
    return out;
}

SystemLanguages::SystemLanguages(QObject* parent) : QObject(parent), languages_(QLocale::system().uiLanguages()) {}

void SystemLanguages::watch()
{
    if (watching_) return;
    // Set before the bus is checked, so a later call does not try again even if there was no
    // connection.
    watching_ = true;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return;
    bus.connect(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("PropertiesChanged"), this,
                SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
}

void SystemLanguages::setAssignments(const QStringList& assignments)
{
    const QStringList next = languagesFromAssignments(assignments);
    // Assignments that name no language, such as LANG=C alone, keep the current list.
    if (next.isEmpty() || next == languages_) return;
    languages_ = next;
    emit changed();
}

void SystemLanguages::onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                          const QStringList& invalidated)
{
    if (interface != kService) return;
    if (changed.contains(QStringLiteral("Locale"))) {
        setAssignments(changed.value(QStringLiteral("Locale")).toStringList());
        return;
    }
    if (!invalidated.contains(QStringLiteral("Locale"))) return;
    // Only named as changed: read it.
    QDBusInterface locale(kService, kPath, kService,
                          QDBusConnection::systemBus());
    setAssignments(locale.property("Locale").toStringList());
}

} // namespace kirro
