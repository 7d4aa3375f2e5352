#pragma once
// The shared folder the settings name, handed to the host program, which
// answers the iCloud bridge's channel from it. Each change starts the bridge
// again (while no server account holds the sync), so a folder chosen or
// turned off takes effect at once.

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

namespace kirro {

class ICloud;
class Settings;
class Sync;

// The channel on which the app names the folder: method "use" with
// {"folder": the path, or null for none}.
inline const QString kFolderChannel = QStringLiteral("kirro/folder");

class SharedFolderFollower : public QObject {
    Q_OBJECT
public:
    SharedFolderFollower(Settings* settings, Sync* sync, ICloud* icloud, QObject* parent = nullptr);

    // Sends the setting to the host when it differs from the last one sent.
    void update();
    // The folder the host last took, once it answered.
    std::optional<QString> applied() const { return applied_; }

private:
    QPointer<Settings> settings_;
    QPointer<Sync> sync_;
    QPointer<ICloud> icloud_;
    // Nothing is named at start: the host starts without a folder.
    std::optional<QString> sent_ = QString();
    std::optional<QString> applied_;
};

} // namespace kirro
