#pragma once
// The whole app in a child process (the host program of the shell tests) on
// its own home and data folder, with KIRRO_TYPE as the to-do it types.

#include <QProcess>
#include <QString>
#include <memory>

namespace kirro::test {

inline std::unique_ptr<QProcess> startAppHost(const QString& program, const QString& home, const QString& data,
                                              const QString& typed, const QProcessEnvironment& extra = {},
                                              QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel)
{
    auto host = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.remove("XDG_DATA_HOME");
    env.remove("XDG_CONFIG_HOME");
    env.insert("TAVELIN_DIR", data);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KIRRO_KEYCHAIN_TEST", "1");
    env.insert("KIRRO_TYPE", typed);
    env.insert(extra);
    host->setProcessEnvironment(env);
    host->setProcessChannelMode(channels);
    host->start(program, {});
    return host;
}

} // namespace kirro::test
