// A very small X session manager on libSM/libICE, for the end-to-end test of the session's end.
// It listens on a local ICE socket, takes clients as they register, and asks them to end the
// session when told so on standard input, one command a line:
//   logoff   a log-off that lets the clients ask the user (interaction style Any)
//   forced   a shut-down that lets nobody ask (interaction style None)
// What happens is written to standard output, one event a line, as the test reads it:
//   LISTENING <network ids>    (first, once: the value for SESSION_MANAGER)
//   REGISTERED                 a client registered
//   INTERACT_REQUEST           the client wants to ask the user; it is let at once
//   INTERACT_DONE <0|1>        it has asked; 1: it cancels the shut-down
//   SAVE_DONE <0|1>            it saved (1) or did not (0)
//   DIE                        the session ends: the client was told to die
//   CANCELLED                  the shut-down was cancelled: the client was told so
//   CLOSED                     the client closed its connection
// A client's "Nie" to the shut-down cancels it, as a real manager does; otherwise, once the
// client has saved, it is told to die.
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Client {
    SmsConn sms = nullptr;
    IceConn ice = nullptr;
    bool shuttingDown = false;
    bool cancelled = false;
};

std::vector<IceConn> g_connections;
Client g_client;

void Say(const char *event, int value = -1)
{
    if (value >= 0)
        std::printf("%s %d\n", event, value);
    else
        std::printf("%s\n", event);
    std::fflush(stdout);
}

Bool AcceptAnyHost(char *)
{
    // A private socket of the test: every local client is welcome without authentication.
    return True;
}

Status OnRegister(SmsConn sms, SmPointer, char *previousId)
{
    std::free(previousId);
    char *id = SmsGenerateClientID(sms);
    const Status status = SmsRegisterClientReply(sms, id);
    std::free(id);
    Say("REGISTERED");
    return status;
}

void OnInteractRequest(SmsConn sms, SmPointer, int)
{
    Say("INTERACT_REQUEST");
    SmsInteract(sms);
}

void OnInteractDone(SmsConn sms, SmPointer, Bool cancelShutdown)
{
    Say("INTERACT_DONE", cancelShutdown ? 1 : 0);
    if (cancelShutdown && g_client.shuttingDown) {
        g_client.cancelled = true;
        g_client.shuttingDown = false;
        SmsShutdownCancelled(sms);
        Say("CANCELLED");
    }
}

void OnSaveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}

void OnPhase2Request(SmsConn sms, SmPointer)
{
    SmsSaveYourselfPhase2(sms);
}

void OnSaveDone(SmsConn sms, SmPointer, Bool success)
{
    Say("SAVE_DONE", success ? 1 : 0);
    if (g_client.shuttingDown && !g_client.cancelled) {
        g_client.shuttingDown = false;
        SmsDie(sms);
        Say("DIE");
    } else {
        SmsSaveComplete(sms);
    }
}

void OnClose(SmsConn sms, SmPointer, int count, char **reasons)
{
    SmFreeReasons(count, reasons);
    if (sms == g_client.sms) {
        IceConn ice = g_client.ice;
        g_client = Client();
        std::erase(g_connections, ice);
        SmsCleanUp(sms);
        IceSetShutdownNegotiation(ice, False);
        IceCloseConnection(ice);
    }
    Say("CLOSED");
}

void OnSetProperties(SmsConn, SmPointer, int count, SmProp **properties)
{
    for (int i = 0; i < count; ++i)
        SmFreeProperty(properties[i]);
    std::free(properties);
}

void OnDeleteProperties(SmsConn, SmPointer, int count, char **names)
{
    for (int i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
}

void OnGetProperties(SmsConn sms, SmPointer)
{
    SmsReturnProperties(sms, 0, nullptr);
}

Status OnNewClient(SmsConn sms, SmPointer, unsigned long *mask, SmsCallbacks *callbacks, char **)
{
    g_client.sms = sms;
    g_client.ice = SmsGetIceConnection(sms);
    std::memset(callbacks, 0, sizeof *callbacks);
    callbacks->register_client.callback = OnRegister;
    callbacks->interact_request.callback = OnInteractRequest;
    callbacks->interact_done.callback = OnInteractDone;
    callbacks->save_yourself_request.callback = OnSaveYourselfRequest;
    callbacks->save_yourself_phase2_request.callback = OnPhase2Request;
    callbacks->save_yourself_done.callback = OnSaveDone;
    callbacks->close_connection.callback = OnClose;
    callbacks->set_properties.callback = OnSetProperties;
    callbacks->delete_properties.callback = OnDeleteProperties;
    callbacks->get_properties.callback = OnGetProperties;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
            SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
            SmsGetPropertiesProcMask;
    return 1;
}

void Command(const std::string &line)
{
    if (!g_client.sms) {
        std::fprintf(stderr, "session_manager: no client for %s\n", line.c_str());
        return;
    }
    const bool interactive = line == "logoff";
    if (!interactive && line != "forced") {
        std::fprintf(stderr, "session_manager: unknown command %s\n", line.c_str());
        return;
    }
    g_client.shuttingDown = true;
    g_client.cancelled = false;
    SmsSaveYourself(g_client.sms, SmSaveBoth, True, interactive ? SmInteractStyleAny : SmInteractStyleNone, False);
}

} // namespace

int main()
{
    // A client gone in the middle of a message must not end the manager.
    std::signal(SIGPIPE, SIG_IGN);
    char error[256] = {};
    if (!SmsInitialize("grajnik-test", "1.0", OnNewClient, nullptr, AcceptAnyHost, sizeof error, error)) {
        std::fprintf(stderr, "session_manager: %s\n", error);
        return 1;
    }
    int all = 0;
    IceListenObj *every = nullptr;
    if (!IceListenForConnections(&all, &every, sizeof error, error) || all == 0) {
        std::fprintf(stderr, "session_manager: cannot listen: %s\n", error);
        return 1;
    }
    // Only the local sockets are offered and answered: the clients are on this machine.
    std::vector<IceListenObj> local;
    for (int i = 0; i < all; ++i) {
        char *id = IceGetListenConnectionString(every[i]);
        if (std::strncmp(id, "local/", 6) == 0) {
            IceSetHostBasedAuthProc(every[i], AcceptAnyHost);
            local.push_back(every[i]);
        }
        std::free(id);
    }
    const int count = static_cast<int>(local.size());
    IceListenObj *listeners = local.data();
    if (count == 0) {
        std::fprintf(stderr, "session_manager: no local socket to listen on\n");
        return 1;
    }
    char *ids = IceComposeNetworkIdList(count, listeners);
    std::printf("LISTENING %s\n", ids);
    std::fflush(stdout);
    std::free(ids);

    std::string pending;
    for (;;) {
        std::vector<pollfd> fds{{STDIN_FILENO, POLLIN, 0}};
        for (int i = 0; i < count; ++i)
            fds.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
        // The connections polled this time; those accepted below are polled from the next time on.
        const std::vector<IceConn> open = g_connections;
        for (IceConn ice : open)
            fds.push_back({IceConnectionNumber(ice), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents != 0) {
            char buffer[256];
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0)
                break; // the test is gone: so is the session
            pending.append(buffer, static_cast<size_t>(got));
            for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                Command(pending.substr(0, end));
        }
        for (int i = 0; i < count; ++i) {
            if (fds[1 + static_cast<size_t>(i)].revents == 0)
                continue;
            IceAcceptStatus status;
            IceConn ice = IceAcceptConnection(listeners[i], &status);
            if (!ice || status != IceAcceptSuccess)
                continue;
            // The connection's set-up is finished by the messages that follow.
            IceConnectStatus state;
            while ((state = IceConnectionStatus(ice)) == IceConnectPending)
                if (IceProcessMessages(ice, nullptr, nullptr) == IceProcessMessagesIOError)
                    break;
            if (IceConnectionStatus(ice) == IceConnectAccepted)
                g_connections.push_back(ice);
            else
                IceCloseConnection(ice);
        }
        for (size_t i = 0; i < open.size(); ++i) {
            if (fds[1 + static_cast<size_t>(count) + i].revents == 0)
                continue;
            const IceProcessMessagesStatus status = IceProcessMessages(open[i], nullptr, nullptr);
            if (status == IceProcessMessagesConnectionClosed) {
                // Closed by the client's own farewell (OnClose) and freed by ICE.
                std::erase(g_connections, open[i]);
            } else if (status == IceProcessMessagesIOError) {
                std::erase(g_connections, open[i]);
                if (g_client.ice == open[i]) {
                    SmsCleanUp(g_client.sms);
                    g_client = Client();
                    Say("CLOSED");
                }
                IceSetShutdownNegotiation(open[i], False);
                IceCloseConnection(open[i]);
            }
        }
    }
    IceFreeListenObjs(all, every);
    return 0;
}
