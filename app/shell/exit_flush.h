#pragma once
// Work the app writes lazily (the journal 600 ms after an edit, typed
// settings fields 500 ms after a keystroke, keychain writes in a child
// process) must reach disk before the process ends, whichever way it ends:
// the Quit command, a relaunch after an update, or the application being
// asked to quit.

#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

namespace kirro {

class Keychain;

class ExitFlush {
public:
    static ExitFlush& instance();

    // flush runs at exit while owner lives, after those added before it.
    void add(QObject* owner, std::function<void()> flush);
    // Runs every flush (a failing one does not stop the rest), then waits for
    // the keychain's queued writes, which the flushes may have added to.
    void run();
    // The keychain drained by run(); null means the process-wide one.
    void setKeychain(Keychain* keychain) { keychain_ = keychain; }
    // Longest wait for keychain writes in run().
    static constexpr int kKeychainWaitMs = 5000;

private:
    struct Entry {
        QPointer<QObject> owner;
        std::function<void()> flush;
    };
    std::vector<Entry> entries_;
    Keychain* keychain_ = nullptr;
};

// Flushes everything pending whenever the application is about to quit.
void flushOnQuit();
// Flushes everything pending, then ends the event loop with status.
void quitApp(int status = 0);

} // namespace kirro
