// A timed song text's line changes against the sound at the sound server: the real main window
// and the real player on the sound server named by the environment (bench/timed_lines.sh starts
// a private PulseAudio with a null sink and Xvfb), and beside it, in a child process, a recording
// of the null sink's monitor with the time of every block on the same clock.
//
// The song is a 2 kHz tone whose loudness changes at each stamp of its text (loud under the even
// lines, soft under the odd ones and before the first), so the monitor tells when each stamp is
// heard; the view's viewport notes the moment it paints a newly marked line. The run: Play,
// PLAIN seconds, Pause for 3 s, Resume, 15 s, then three seeks with 12 s after each. Printed:
// painted minus heard for each line change (median and worst; from Play, early and late in the
// plain part, after the resume, after the seeks), and line changes heard that were never painted.
// Targets: a median within 30 ms, the worst within 60 ms.
//
//   timed_lines_bench song WAV TXT SECONDS      writes the song and its timed text
//   timed_lines_bench PROGRAMDIR OUTDIR [PLAIN] plays the first song of PROGRAMDIR/utwory
#include "app/Unit1.h"
#include "app/u_opc.h"
#include "bench/sink_recorder.h"
#include "common/u_paths.h"
#include "common/u_timedview.h"
#include "platform/sound/mediaplayer.h"
#include "tools/wavwriter.h"
#include "ui_Unit1.h"

#include <QApplication>
#include <QFile>
#include <QString>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kToneHz = 2000.0;
constexpr int kStampCs = 73; // a line every 0.73 s, in hundredths
constexpr double kLoud = 16000;
constexpr double kSoft = 5000;

using nullsink::Median;
using nullsink::NowNs;

// Line k begins at (k + 1) x 0.73 s.
double StampS(int line)
{
    return (line + 1) * kStampCs / 100.0;
}

bool LoudLine(int line)
{
    return line >= 0 && line % 2 == 0;
}

int MakeSong(const char *wavPath, const char *textPath, double seconds)
{
    std::vector<std::int16_t> samples(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < samples.size(); ++i) {
        // The line heard at sample i, by whole samples: the stamp's sample starts the line.
        const auto line = static_cast<int>(static_cast<qint64>(i) * 100 / (qint64(kStampCs) * kRate)) - 1;
        const double t = static_cast<double>(i) / kRate;
        const double level = LoudLine(line) ? kLoud : kSoft;
        samples[i] = static_cast<std::int16_t>(level * std::sin(2.0 * std::numbers::pi * kToneHz * t));
    }
    QFile wavFile(QString::fromLocal8Bit(wavPath));
    const QByteArray bytes = wav::Make(samples, kRate, 1);
    if (!wavFile.open(QIODevice::WriteOnly) || wavFile.write(bytes) != bytes.size())
        return 1;
    std::ofstream text(textPath, std::ios::binary);
    for (int line = 0; StampS(line) < seconds; ++line) {
        const int cs = (line + 1) * kStampCs;
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "[%02d:%02d.%02d]", cs / 6000, cs / 100 % 60, cs % 100);
        text << stamp << "Linia " << line << "\r\n";
    }
    return text ? 0 : 1;
}

// Notes the moment the view paints a newly marked line.
class PaintWatch : public QObject {
public:
    struct Painted {
        qint64 atNs;
        int line;
    };
    PaintWatch(TForm1 &form) : m_form(form) {}
    std::vector<Painted> painted;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            const std::vector<int> marked = m_form.TimedText().MarkedLines();
            const int line = marked.empty() ? -1 : marked.front();
            if (line != m_last)
                painted.push_back({NowNs(), line});
            m_last = line;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TForm1 &m_form;
    int m_last = -1;
};

struct Event {
    std::string what;
    qint64 atNs;
    int part; // what the changes after it count as
};

// A change of the tone's loudness at the sink: when, and to which loudness.
struct Heard {
    double atNs;
    bool loud;
};

int Run(const QString &programDir, const std::string &dir, double plainS)
{
    const pid_t recorder = nullsink::StartRecorder(dir, "timed_lines_bench", kRate);

    int argc = 1;
    char name[] = "timed_lines_bench";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    const QString exePath = programDir + QStringLiteral(u"/brzmik");
    TfrmOpcje options(AppDirOf(exePath));
    TForm1 form(options, exePath, CreateSdlMediaPlayer());
    form.resize(900, 600);
    form.show();
    PaintWatch watch(form);
    form.ui().RichEdit1->viewport()->installEventFilter(&watch);

    enum Part { kFromPlay, kPlainEarly, kPlainLate, kResumed, kSeeked, kNone };
    std::vector<Event> events;
    struct Step {
        double afterS;
        std::string what;
        int part;
        std::function<void()> act;
    };
    TPlayback &playback = form.Playback();
    const std::vector<Step> steps = {
        {1.0, "play", kFromPlay, [&] { form.pm1_OdtworzClick(); }},
        {10.0, "plain", kPlainEarly, [] {}},
        {plainS - 20.0, "late", kPlainLate, [] {}},
        {10.0, "pause", kNone, [&] { playback.Pause(); }},
        {3.0, "resume", kResumed, [&] { playback.Resume(); }},
        {15.0, "seek 300", kSeeked, [&] { playback.SeekTo(300'000'000); }},
        {12.0, "seek 560", kSeeked, [&] { playback.SeekTo(560'000'000); }},
        {12.0, "seek 30", kSeeked, [&] { playback.SeekTo(30'000'000); }},
        {12.0, "stop", kNone, [&] { form.pm1_StopClick(); }},
        // exit, not quit: quit would close the window, and closing asks the exit question.
        {0.5, "end", kNone, [&] { QCoreApplication::exit(0); }},
    };
    size_t next = 0;
    std::function<void()> schedule = [&] {
        if (next == steps.size())
            return;
        QTimer::singleShot(std::chrono::milliseconds(static_cast<qint64>(steps[next].afterS * 1000)), Qt::PreciseTimer,
                           &app, [&] {
                               const Step &step = steps[next++];
                               events.push_back({step.what, NowNs(), step.part});
                               step.act();
                               schedule();
                           });
    };
    schedule();
    app.exec();
    form.ui().RichEdit1->viewport()->removeEventFilter(&watch);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    nullsink::StopRecorder(recorder);

    const nullsink::Timeline timeline = nullsink::FitTimeline(dir, kRate);
    if (!timeline.Fitted()) {
        std::fprintf(stderr, "nothing was recorded\n");
        return 1;
    }
    auto timeOf = [&](double index) { return timeline.TimeOf(index); };

    QFile rawFile(QString::fromStdString(dir + "/monitor.raw"));
    if (!rawFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "nothing was recorded\n");
        return 1;
    }
    const QByteArray raw = rawFile.readAll();
    const auto *monitor = reinterpret_cast<const std::int16_t *>(raw.constData());
    const auto count = static_cast<qint64>(raw.size() / 2);
    // The tone's envelope: the largest sample within half a millisecond either side, in three
    // bands: silent, soft, loud.
    constexpr qint64 half = kRate / 2000;
    const double loudAbove = (kLoud + kSoft) / 2;
    const double softAbove = kSoft / 2;
    std::vector<int> band(static_cast<size_t>(count), 0);
    for (qint64 i = half; i + half < count; ++i) {
        int peak = 0;
        for (qint64 j = i - half; j <= i + half; ++j)
            peak = std::max(peak, std::abs(int(monitor[j])));
        band[static_cast<size_t>(i)] = peak > loudAbove ? 2 : peak > softAbove ? 1 : 0;
    }
    // The changes between soft and loud with at least 20 ms of each on either side; the
    // envelope's window moves a rise half a window early and a fall half a window late.
    std::vector<Heard> heard;
    const qint64 least = kRate / 50;
    qint64 runStart = 0;
    std::vector<std::pair<qint64, int>> runs; // start, band
    for (qint64 i = 1; i <= count; ++i)
        if (i == count || band[static_cast<size_t>(i)] != band[static_cast<size_t>(i - 1)]) {
            runs.push_back({runStart, band[static_cast<size_t>(runStart)]});
            runStart = i;
        }
    runs.push_back({count, -1});
    for (size_t r = 1; r + 1 < runs.size(); ++r) {
        const auto &[start, level] = runs[r];
        const auto &[previousStart, previousLevel] = runs[r - 1];
        if (level == 0 || previousLevel == 0 || level == previousLevel)
            continue;
        if (start - previousStart < least || runs[r + 1].first - start < least)
            continue;
        const bool loud = level == 2;
        heard.push_back({timeOf(static_cast<double>(start + (loud ? half : -half))), loud});
    }

    // Each newly painted line beside the change heard nearest to it of the line's loudness.
    const qint64 playedAt = events.front().atNs;
    std::vector<std::vector<double>> errors(kNone);
    std::vector<double> all;
    std::vector<bool> matched(heard.size(), false);
    std::ofstream changes(dir + "/changes.txt"); // part, line, painted since Play (s), painted - heard (ms)
    for (const PaintWatch::Painted &p : watch.painted) {
        if (p.line < 0)
            continue;
        // The part of the run it falls in; the line a seek jumps to is no change heard.
        const auto after =
            std::find_if(events.rbegin(), events.rend(), [&](const Event &e) { return e.atNs <= p.atNs; });
        if (after == events.rend() || after->part == kNone)
            continue;
        if (after->what.rfind("seek", 0) == 0 && p.atNs - after->atNs < 300'000'000)
            continue;
        double best = INFINITY;
        size_t bestIndex = 0;
        for (size_t h = 0; h < heard.size(); ++h) {
            const double d = static_cast<double>(p.atNs) - heard[h].atNs;
            if (heard[h].loud == LoudLine(p.line) && std::abs(d) < std::abs(best)) {
                best = d;
                bestIndex = h;
            }
        }
        if (std::abs(best) > 300e6)
            continue;
        matched[bestIndex] = true;
        errors[static_cast<size_t>(after->part)].push_back(best / 1e6);
        all.push_back(best / 1e6);
        changes << after->part << ' ' << p.line << ' ' << static_cast<double>(p.atNs - playedAt) / 1e9 << ' '
                << best / 1e6 << '\n';
    }
    // Changes heard while playing on (not at a seek's cut) that no painted line answered.
    int missed = 0;
    for (size_t h = 0; h < heard.size(); ++h) {
        const auto after = std::find_if(events.rbegin(), events.rend(),
                                        [&](const Event &e) { return static_cast<double>(e.atNs) <= heard[h].atNs; });
        if (matched[h] || after == events.rend() || after->part == kNone)
            continue;
        if (after->what.rfind("seek", 0) == 0 && heard[h].atNs - static_cast<double>(after->atNs) < 300e6)
            continue;
        ++missed;
    }
    auto report = [](const char *what, const std::vector<double> &d) {
        std::vector<double> magnitude;
        for (double v : d)
            magnitude.push_back(std::abs(v));
        const double worst = magnitude.empty() ? NAN : *std::max_element(magnitude.begin(), magnitude.end());
        const double median = Median(d);
        const bool met = !magnitude.empty() && worst <= 60 && std::abs(median) <= 30;
        std::printf("  %-26s %4zu lines  median %+6.1f ms  worst |%5.1f| ms  (targets 30/60 ms: %s)\n", what, d.size(),
                    median, worst, met ? "met" : "MISSED");
    };
    std::vector<double> plain = errors[kFromPlay];
    plain.insert(plain.end(), errors[kPlainEarly].begin(), errors[kPlainEarly].end());
    plain.insert(plain.end(), errors[kPlainLate].begin(), errors[kPlainLate].end());
    std::printf("line painted - line heard (the view's paint against the null sink's monitor, one clock):\n");
    report("all", all);
    report("plain play", plain);
    report("  its first 10 s", errors[kFromPlay]);
    report("  its last 10 s", errors[kPlainLate]);
    report("after Pause, Resume", errors[kResumed]);
    report("after three seeks", errors[kSeeked]);
    std::printf("  line changes heard but never painted: %d (target 0: %s)\n", missed, missed == 0 ? "met" : "MISSED");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::string(argv[1]) == "song")
        return MakeSong(argv[2], argv[3], std::atof(argv[4]));
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: timed_lines_bench PROGRAMDIR OUTDIR [PLAIN] | timed_lines_bench song WAV TXT "
                             "SECONDS\n");
        return 2;
    }
    const double plainS = argc == 4 ? std::max(30.0, std::atof(argv[3])) : 60.0;
    return Run(QString::fromLocal8Bit(argv[1]), argv[2], plainS);
}
