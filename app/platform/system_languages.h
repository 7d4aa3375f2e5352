#pragma once
// The system's preferred languages while the app runs. The process's own
// environment names them at start; when the system's locale settings change
// (systemd's locale service announces it on the system bus), the new list
// takes their place and changed() fires.

#include <QObject>
#include <QStringList>

namespace kirro {

// The preferred languages that locale assignments name ("LANG=de_DE.UTF-8",
// "LANGUAGE=fr:en"): LANGUAGE's list first, then LC_ALL, LC_MESSAGES and
// LANG; "C" and "POSIX" name none. Tags as "de_DE", without encoding.
QStringList languagesFromAssignments(const QStringList& assignments);

class SystemLanguages : public QObject {
    Q_OBJECT
public:
    explicit SystemLanguages(QObject* parent = nullptr);
    // Listens for the locale service's changes from here on; the bus is not
    // reached before (it costs a connection, which a start may do later).
    void watch();

    QStringList languages() const { return languages_; }
    // Takes the assignments of the system's locale settings.
    void setAssignments(const QStringList& assignments);

signals:
    void changed();

private slots:
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    QStringList languages_;
    bool watching_ = false;
};

} // namespace kirro
