#include "shell/exit_flush.h"

#include "base/guard.h"
#include "platform/keychain.h"

#include <QCoreApplication>

namespace kirro {

ExitFlush& ExitFlush::instance()
{
    static ExitFlush flush;
    return flush;
}

void ExitFlush::add(QObject* owner, std::function<void()> flush)
{
    entries_.push_back({QPointer<QObject>(owner), std::move(flush)});
}

void ExitFlush::run()
{
    // A flush may add entries (or drop its owner): walk a copy.
    const std::vector<Entry> entries = entries_;
    for (const Entry& e : entries) {
        if (e.owner && e.flush) guarded("flush at exit", e.flush);
    }
    std::erase_if(entries_, [](const Entry& e) { return !e.owner; });
    Keychain& k = keychain_ ? *keychain_ : Keychain::instance();
    guarded("keychain at exit", [&] { k.drain(kKeychainWaitMs); });
}

void flushOnQuit()
{
    static bool connected = false;
    if (connected || !QCoreApplication::instance()) return;
    connected = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { ExitFlush::instance().run(); });
}

void quitApp(int status)
{
    // Leaving the loop announces the quit, which runs the flush once.
    flushOnQuit();
    QCoreApplication::exit(status);
}

} // namespace kirro
