#pragma once
// Launch at login on a Linux desktop: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/kirro.desktop) that starts the running program.

#include <QString>
#include <stdexcept>

namespace kirro {

struct AutostartError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Autostart {
public:
    // folder: where the entry lives; program: the executable it starts.
    Autostart(QString folder, QString program);
    // The user's autostart folder and the running program.
    static Autostart forThisApp();
    // $XDG_CONFIG_HOME/autostart (an absolute XDG_CONFIG_HOME only), else
    // $HOME/.config/autostart.
    static QString defaultFolder();

    QString filePath() const;
    bool isEnabled() const;
    // Both throw AutostartError when the file cannot be written or removed.
    void enable() const;
    void disable() const;

    // The entry's text; the program is quoted for the Exec key so spaces,
    // quotes and field codes in its path stay part of the path.
    static QByteArray entryText(const QString& program);
    static QString execQuoted(const QString& program);

private:
    QString folder_;
    QString program_;
};

} // namespace kirro
