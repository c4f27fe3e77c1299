#include "platform/desktop/endsignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's two ends: the handler writes, the event loop reads. -1 while no object lives.
volatile sig_atomic_t g_writeEnd = -1;
int g_readEnd = -1;

extern "C" void OnEndSignal(int signalNumber)
{
    const int savedErrno = errno;
    const auto number = static_cast<unsigned char>(signalNumber);
    if (g_writeEnd >= 0) {
        // A full pipe already holds an ending: losing this one loses nothing.
        const ssize_t written = ::write(g_writeEnd, &number, 1);
        static_cast<void>(written);
    }
    errno = savedErrno;
}

void SetHandler(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Calls the program is in when a signal comes go on, rather than fail with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : kEndSignals)
        sigaction(signalNumber, &action, nullptr);
}

} // namespace

EndSignals::EndSignals(QObject *parent) : QObject(parent)
{
    int ends[2];
    if (g_readEnd >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0)
        return;
    g_readEnd = ends[0];
    g_writeEnd = ends[1];
    m_notifier = new QSocketNotifier(g_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &EndSignals::ReadPipe);
    m_installed = true;
    // The sound library, loaded later, leaves alone the signals that already have a handler.
    SetHandler(OnEndSignal);
}

EndSignals::~EndSignals()
{
    if (!m_notifier)
        return;
    SetHandler(SIG_DFL);
    const int writeEnd = g_writeEnd;
    g_writeEnd = -1;
    ::close(writeEnd);
    ::close(g_readEnd);
    g_readEnd = -1;
}

void EndSignals::ReadPipe()
{
    unsigned char numbers[16];
    ssize_t count = 0;
    while ((count = ::read(g_readEnd, numbers, sizeof numbers)) > 0) {
        for (ssize_t i = 0; i < count; ++i)
            emit Received(numbers[i]);
    }
}
