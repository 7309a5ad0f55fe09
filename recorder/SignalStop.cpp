/*
 * Carries a signal from its handler into the event loop over a non-blocking socket pair, which the
 * handler reaches through a file-level array since it is given no object. Pair and notifier are
 * set up before the handlers.
 */
#include "SignalStop.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int pipeFds[2] = {-1, -1};

extern "C" void onStopSignal(int sig)
{
    const int saved = errno;
    const char byte = static_cast<char>(sig);
    // A full pipe means a stop is already pending: nothing is lost by a failed write.
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &byte, 1);
    errno = saved;
}

} // namespace

SignalStop::SignalStop(QObject *parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeFds) != 0)
        return;
    notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &SignalStop::readPipe);

    struct sigaction sa = {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | SA_RESETHAND;
    installed = ::sigaction(SIGINT, &sa, nullptr) == 0 && ::sigaction(SIGTERM, &sa, nullptr) == 0;
}

SignalStop::~SignalStop()
{
    // The handlers go first, so that no signal writes to a descriptor already closed below.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    delete notifier;
    for (int &fd : pipeFds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void SignalStop::readPipe()
{
    char byte = 0;
    int last = 0;
    // Empties the pair, so that several pending signals give one stopRequested() with the latest
    // number.
    while (::read(pipeFds[0], &byte, 1) == 1)
        last = static_cast<unsigned char>(byte);
    if (last != 0)
        emit stopRequested(last);
}
