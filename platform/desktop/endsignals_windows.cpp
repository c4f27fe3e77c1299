#include "platform/desktop/endsignals.h"

#include <QMetaObject>
#include <QPointer>

#include <csignal>

#include <windows.h>

namespace {

// The object that reports, and the event its end sets: the console's handler runs on a thread
// of its own, and for a closed console or the session's end the system ends the process as
// soon as the handler returns, so the handler waits until the program has ended its run.
QPointer<EndSignals> g_receiver;
HANDLE g_ended = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    int signalNumber = SIGTERM;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        signalNumber = SIGINT;
        break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    EndSignals *receiver = g_receiver.data();
    if (!receiver)
        return FALSE;
    QMetaObject::invokeMethod(
        receiver, [receiver, signalNumber] { emit receiver->Received(signalNumber); }, Qt::QueuedConnection);
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        ::WaitForSingleObject(g_ended, 5000); // the system allows a closing console five seconds
    return TRUE;
}

} // namespace

EndSignals::EndSignals(QObject *parent) : QObject(parent)
{
    if (g_receiver || !::GetConsoleWindow())
        return;
    g_ended = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!g_ended)
        return;
    g_receiver = this;
    m_installed = ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
    if (!m_installed) {
        g_receiver = nullptr;
        ::CloseHandle(g_ended);
        g_ended = nullptr;
    }
}

EndSignals::~EndSignals()
{
    if (!m_installed)
        return;
    ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    g_receiver = nullptr;
    ::SetEvent(g_ended);
}

void EndSignals::ReadPipe() {}
