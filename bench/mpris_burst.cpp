// A burst of MPRIS calls against the running program: Play and Stop in turn, each call sent as
// soon as the one before is answered, on one connection to the session bus. Printed: the worst
// and median reply time, the total and the calls that failed. Target: every reply within 20 ms.
//
//   mpris_burst [CALLS]      (bench/mpris_burst.sh runs it beside the program)
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int calls = argc > 1 ? std::atoi(argv[1]) : 2000;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "no session bus\n");
        return 1;
    }
    std::vector<double> replies; // ms
    int failed = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral(u"org.mpris.MediaPlayer2.grajnik"), QStringLiteral(u"/org/mpris/MediaPlayer2"),
            QStringLiteral(u"org.mpris.MediaPlayer2.Player"),
            i % 2 == 0 ? QStringLiteral(u"Play") : QStringLiteral(u"Stop"));
        const auto sent = std::chrono::steady_clock::now();
        const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
        replies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
        if (reply.type() != QDBusMessage::ReplyMessage)
            ++failed;
    }
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<double> sorted = replies;
    std::sort(sorted.begin(), sorted.end());
    const double worst = sorted.back();
    std::printf("%d calls (Play, Stop in turn): total %.2f s, reply median %.2f ms, 99th %.2f ms, worst %.2f ms "
                "(target 20 ms: %s); %d failed\n",
                calls, total, sorted[sorted.size() / 2], sorted[sorted.size() * 99 / 100], worst,
                worst <= 20 && failed == 0 ? "met" : "MISSED", failed);
    return 0;
}
