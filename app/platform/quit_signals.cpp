/*
 * Turns termination signals into a callback on the event loop: the handler writes a byte to one
 * end of a socket pair, and a notifier on the other end reads it and runs the stored callback.
 */
#include "platform/quit_signals.h"

#include "base/guard.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kirro {

namespace {

int g_pipe[2] = {-1, -1};

void onSignal(int)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &b, 1);
    errno = saved;
}

std::function<void()>& callback()
{
    static std::function<void()> f;
    return f;
}

} // namespace

bool routeQuitSignals(std::function<void()> f)
{
    callback() = std::move(f);
    if (g_pipe[0] >= 0) return true;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) return false;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char buf[16];
        // The socket does not block, so the loop ends once it is empty; signals that piled up give
        // one call.
        while (::read(g_pipe[0], buf, sizeof buf) > 0) {
        }
        if (callback()) guarded("quit signal", callback());
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(sig, &sa, nullptr);
    return true;
}

} // namespace kirro
