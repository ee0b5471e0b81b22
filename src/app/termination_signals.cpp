/*
 * Carries SIGTERM and SIGINT out of the signal handler into the Qt event loop. The handler writes
 * one byte to the first socket of a pair, a notifier watches the second, and the slot behind it
 * emits the Qt signal.
 */
#include "app/termination_signals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Shared by the whole process, since a signal handler gets no object to work on; -1 means no pair
// is open.
int g_fds[2] = {-1, -1};

extern "C" void on_termination(int signal_number) {
    const unsigned char b = static_cast<unsigned char>(signal_number);
    // Only async-signal-safe calls here; a full pipe means a close is already pending.
    [[maybe_unused]] const ssize_t n = ::write(g_fds[0], &b, 1);
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    // A second object made while one is active stays without a notifier, and its destructor then
    // leaves the shared sockets alone.
    if (g_fds[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) != 0)
        return;
    ::fcntl(g_fds[0], F_SETFL, O_NONBLOCK);
    ::fcntl(g_fds[1], F_SETFL, O_NONBLOCK);
    notifier_ = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::read_signal);
    struct sigaction sa = {};
    sa.sa_handler = on_termination;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

TerminationSignals::~TerminationSignals() {
    if (!notifier_)
        return;
    // The default actions come back before the sockets close, so the handler cannot write to a
    // closed descriptor.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    ::close(g_fds[0]);
    ::close(g_fds[1]);
    g_fds[0] = g_fds[1] = -1;
}

void TerminationSignals::read_signal() {
    unsigned char b = 0;
    // Empties the socket, one signal per byte; being non-blocking, it ends the loop when nothing
    // is left.
    while (::read(g_fds[1], &b, 1) == 1)
        Q_EMIT termination_requested(b);
}
