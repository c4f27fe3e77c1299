// Reading and preparing a timed song text of 10,000 lines: its bytes decoded as a song text and
// read into the lines, words and changes of the model (target: under 20 ms), and, for the
// record, the same text shown in a text view of the program's kind.
//   build/bench/bench/timedtext_bench [LINES]
#include "common/u_controls.h"
#include "common/u_timedview.h"
#include "platform/text/codepage.h"
#include "platform/text/songtext.h"
#include "platform/text/timedtext.h"

#include <QApplication>
#include <QTextEdit>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr double kTargetMs = 20.0;
constexpr int kRounds = 30;

// A long song text as lyric editors write it, in windows-1250 with CR LF: tags, one stamp a
// line, a repeated chorus line with three stamps every tenth line, word stamps every fourth.
QByteArray TimedSongText(int lines)
{
    QString text = QStringLiteral(u"[ti:Długa piosenka]\r\n[ar:Zespół]\r\n[offset:+120]\r\n");
    for (int i = 0; i < lines; ++i) {
        const qint64 cs = qint64(i) * 231;
        auto stamp = [](qint64 centis, char16_t open, char16_t close) {
            return QString(QChar(open)) +
                   QStringLiteral(u"%1:%2.%3")
                       .arg(centis / 6000, 2, 10, QChar(u'0'))
                       .arg(centis / 100 % 60, 2, 10, QChar(u'0'))
                       .arg(centis % 100, 2, 10, QChar(u'0')) +
                   QChar(close);
        };
        if (i % 10 == 0)
            text += stamp(cs, u'[', u']') + stamp(cs + 90000, u'[', u']') + stamp(cs + 180000, u'[', u']') +
                    QStringLiteral(u"Refren: gęślą jaźń, zażółć, hej!\r\n");
        else if (i % 4 == 0)
            text += stamp(cs, u'[', u']') + stamp(cs, u'<', u'>') + QStringLiteral(u"Pójdźże ") +
                    stamp(cs + 60, u'<', u'>') + QStringLiteral(u"kiń tę ") + stamp(cs + 120, u'<', u'>') +
                    QStringLiteral(u"chmurność w głąb flaszy\r\n");
        else
            text += stamp(cs, u'[', u']') + QStringLiteral(u"Linia %1 zwrotki, słowa śpiewane po polsku\r\n").arg(i);
    }
    QByteArray bytes;
    EncodeCp1250(text, &bytes);
    return bytes;
}

template <typename Run> std::vector<double> Time(Run run)
{
    std::vector<double> ms;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        run();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int lines = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10000;
    const QByteArray bytes = TimedSongText(lines);

    size_t shown = 0;
    const std::vector<double> read = Time([&] {
        const std::optional<TimedText> text = TimedText::Read(DecodeSongText(bytes));
        shown = text ? text->Lines().size() : 0;
    });
    if (shown == 0) {
        std::fprintf(stderr, "the text was not read as timed\n");
        return 1;
    }
    const double median = read[read.size() / 2];
    const double worst = read.back();
    std::printf("timed text: %d lines (%lld bytes, windows-1250), %zu lines shown\n", lines,
                static_cast<long long>(bytes.size()), shown);
    std::printf("read and prepare: median %.2f ms, worst %.2f ms of %d (target < %.0f ms): %s\n", median, worst,
                kRounds, kTargetMs, worst < kTargetMs ? "met" : "NOT MET");

    const std::vector<double> decode = Time([&] { shown = size_t(DecodeSongText(bytes).size()) > 0 ? shown : 0; });
    std::printf("  of which decoding the bytes: median %.2f ms\n", decode[decode.size() / 2]);

    QTextEdit view;
    view.resize(600, 400);
    StyleTextView(&view);
    TimedTextView timed(&view, [] { return qint64(0); });
    const std::vector<double> show = Time([&] { timed.ShowSongText(bytes); });
    std::printf("shown in a text view (for the record): median %.2f ms, worst %.2f ms\n", show[show.size() / 2],
                show.back());
    return 0;
}
