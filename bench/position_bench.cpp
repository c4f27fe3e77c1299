// The player's position against what the sound server plays: the real player on the sound
// server named by the environment (bench/position.sh starts a private PulseAudio with a null
// sink), and beside it, in a child process, a recording of the null sink's monitor with the
// time of every block on the same clock.
//
// The song is a 2 kHz tone broken by a 10 ms gap every half second, so the monitor tells
// which moment of the song is heard when. The run: Play, 20 s, Pause for 4 s, Resume, 10 s, then
// three seeks with 8 s after each. Printed: the difference between the player's position and
// the song's moment heard at each gap (median and worst; after the start, after the resume,
// after the seeks), the time from Pause to silence and from Resume to sound at the sink, and the
// context switches of the player's threads while paused. Targets: 20 ms worst, 50 ms, 0.
//
//   position_bench SONG OUTDIR        (SONG as written by `position_bench song WAV`)
//   position_bench song WAV [SECONDS]
#include "bench/sink_recorder.h"
#include "platform/sound/mediaplayer.h"
#include "tools/wavwriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kToneHz = 2000.0;
constexpr double kGapEvery = 0.5;   // s
constexpr double kGapLength = 0.01; // s

using nullsink::Median;
using nullsink::NowNs;

std::vector<std::int16_t> MarkedTone(double seconds)
{
    std::vector<std::int16_t> samples(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double inGap = std::fmod(t, kGapEvery);
        const bool gap = inGap < kGapLength;
        samples[i] = gap ? 0 : static_cast<std::int16_t>(16000.0 * std::sin(2.0 * std::numbers::pi * kToneHz * t));
    }
    return samples;
}

struct Reading {
    qint64 atNs;
    qint64 positionUs;
    int segment; // 0: from Play, 1: after Resume, 2..4: after the seeks; -1: not playing
};

struct Event {
    std::string what;
    qint64 atNs;
};

int ContextSwitches()
{
    int total = 0;
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches") || line.startsWith("nonvoluntary_ctxt_switches"))
                total += line.split(':').value(1).trimmed().toInt();
    }
    return total;
}

struct Gap {
    double centreNs;
};

int Run(const QString &song, const std::string &dir)
{
    const pid_t recorder = nullsink::StartRecorder(dir, "position_bench", kRate);

    int argc = 1;
    char name[] = "position_bench";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    auto player = CreateSdlMediaPlayer();
    player->setFileName(song);
    std::vector<Reading> readings;
    std::vector<Event> events;
    int segment = 0;
    auto sample = [&](double seconds) {
        const qint64 end = NowNs() + static_cast<qint64>(seconds * 1e9);
        while (NowNs() < end) {
            QCoreApplication::processEvents();
            const qint64 position = player->PositionUs();
            readings.push_back({NowNs(), position, segment});
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    };
    auto note = [&](const std::string &what) { events.push_back({what, NowNs()}); };
    int pausedSwitches = -1;
    try {
        player->Open();
        note("play");
        player->Play();
        sample(20);
        note("pause");
        player->Pause();
        const qint64 pauseReturned = NowNs();
        readings.push_back({NowNs(), player->PositionUs(), -1});
        // The posted hand-back of the device first; then nothing of the player may wake.
        qint64 handBack = 0;
        for (int i = 0; i < 20; ++i) {
            const qint64 start = NowNs();
            QCoreApplication::processEvents();
            handBack = std::max(handBack, NowNs() - start);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::printf("  Pause took %.1f ms, its hand-back of the device %.1f ms\n",
                    static_cast<double>(pauseReturned - events.back().atNs) / 1e6, static_cast<double>(handBack) / 1e6);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const int before = ContextSwitches();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        pausedSwitches = ContextSwitches() - before - 1; // this thread's own sleep
        readings.push_back({NowNs(), player->PositionUs(), -1});
        segment = 1;
        note("resume");
        player->Resume();
        sample(10);
        for (const double target : {100.0, 160.0, 40.0}) {
            ++segment;
            note("seek " + std::to_string(static_cast<int>(target)));
            player->SeekTo(static_cast<qint64>(target * 1e6));
            sample(8);
        }
        note("stop");
        player->Stop();
        player->Close();
    } catch (const MediaError &error) {
        std::fprintf(stderr, "the player failed: %s\n", error.what());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    nullsink::StopRecorder(recorder);

    const nullsink::Timeline timeline = nullsink::FitTimeline(dir, kRate);
    if (timeline.Fitted())
        std::printf("  the monitor's clock against the program's: %+.0f ppm\n",
                    (timeline.period * kRate / 1e9 - 1) * 1e6);
    QFile rawFile(QString::fromStdString(dir + "/monitor.raw"));
    if (!rawFile.open(QIODevice::ReadOnly) || timeline.blocks == 0) {
        std::fprintf(stderr, "nothing was recorded\n");
        return 1;
    }
    const QByteArray raw = rawFile.readAll();
    const auto *monitor = reinterpret_cast<const std::int16_t *>(raw.constData());
    const size_t count = static_cast<size_t>(raw.size() / 2);
    auto timeOf = [&](double index) { return timeline.TimeOf(index); };
    // Loud: the tone's envelope (the largest sample within 1 ms) above a tenth of its height.
    const size_t window = kRate / 1000;
    std::vector<bool> loud(count, false);
    for (size_t i = 0; i + window < count; ++i) {
        int peak = 0;
        for (size_t j = i; j < i + window; ++j)
            peak = std::max(peak, std::abs(int(monitor[j])));
        loud[i + window / 2] = peak > 1600;
    }
    // Quiet runs: the gaps (a few ms) and the silences (longer).
    std::vector<Gap> gaps;
    int dropouts = 0; // quiet runs of another length than a gap's: the server ran dry, or a seek
    std::vector<std::pair<double, double>> silences; // from, to, in ns
    for (size_t i = 0; i < count;) {
        if (loud[i]) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < count && !loud[end])
            ++end;
        const double lengthMs = static_cast<double>(end - i) * 1000.0 / kRate;
        if (lengthMs >= 7 && lengthMs <= 13 && i > 0 && end < count)
            gaps.push_back({timeOf((static_cast<double>(i) + static_cast<double>(end)) / 2.0)});
        else if (lengthMs > 1 && lengthMs <= 30)
            ++dropouts;
        else if (lengthMs > 30)
            silences.push_back({timeOf(static_cast<double>(i)), timeOf(static_cast<double>(end))});
        i = end;
    }

    // The player's position at each gap, beside the gap's own moment in the song.
    std::map<int, std::vector<double>> differences;
    std::ofstream gapsOut(dir + "/gaps.txt"); // part, time since Play (s), position (s), difference (ms)
    for (const Gap &gap : gaps) {
        const auto after = std::lower_bound(readings.begin(), readings.end(), gap.centreNs,
                                            [](const Reading &r, double t) { return static_cast<double>(r.atNs) < t; });
        if (after == readings.begin() || after == readings.end())
            continue;
        const Reading &a = *(after - 1);
        const Reading &b = *after;
        if (a.segment < 0 || a.segment != b.segment || b.atNs - a.atNs > 20'000'000)
            continue;
        const double share = (gap.centreNs - static_cast<double>(a.atNs)) / static_cast<double>(b.atNs - a.atNs);
        const double positionS =
            (static_cast<double>(a.positionUs) + share * static_cast<double>(b.positionUs - a.positionUs)) / 1e6;
        const double k = std::round((positionS - kGapLength / 2) / kGapEvery);
        const double gapAtS = k * kGapEvery + kGapLength / 2;
        differences[a.segment].push_back((positionS - gapAtS) * 1000.0);
        gapsOut << a.segment << ' ' << (gap.centreNs - static_cast<double>(events.front().atNs)) / 1e9 << ' '
                << positionS << ' ' << (positionS - gapAtS) * 1000.0 << '\n';
    }
    auto report = [](const char *what, const std::vector<double> &d) {
        std::vector<double> magnitude;
        for (double v : d)
            magnitude.push_back(std::abs(v));
        const double worst = magnitude.empty() ? NAN : *std::max_element(magnitude.begin(), magnitude.end());
        std::printf("  %-22s %4zu gaps  median %+6.1f ms  worst |%5.1f| ms  (target 20 ms: %s)\n", what, d.size(),
                    Median(d), worst, !magnitude.empty() && worst <= 20 ? "met" : "MISSED");
    };
    std::vector<double> all;
    std::vector<double> seeks;
    for (const auto &[part, d] : differences) {
        all.insert(all.end(), d.begin(), d.end());
        if (part >= 2)
            seeks.insert(seeks.end(), d.begin(), d.end());
    }
    std::printf("position - heard (player's position minus the song's moment at the null sink's monitor):\n");
    report("all", all);
    report("from Play", differences[0]);
    report("after Pause, Resume", differences[1]);
    report("after three seeks", seeks);

    auto eventAt = [&](const std::string &what) {
        for (const Event &e : events)
            if (e.what == what)
                return static_cast<double>(e.atNs);
        return double(NAN);
    };
    const double pausedAt = eventAt("pause");
    const double resumedAt = eventAt("resume");
    double silentAfter = NAN;
    double soundAfter = NAN;
    for (const auto &[from, to] : silences)
        if (from > pausedAt - 100e6 && to > resumedAt - 100e6 && std::isnan(silentAfter)) {
            silentAfter = (from - pausedAt) / 1e6;
            soundAfter = (to - resumedAt) / 1e6;
        }
    // The song's first sample reaches the sink when the first sound does.
    const double playedAt = eventAt("play");
    for (size_t i = 0; i < count; ++i) {
        if (loud[i] && timeOf(static_cast<double>(i)) > playedAt) {
            const double firstNs = timeOf(static_cast<double>(i) - static_cast<double>(window) / 2);
            const auto at = std::lower_bound(readings.begin(), readings.end(), firstNs, [](const Reading &r, double t) {
                return static_cast<double>(r.atNs) < t;
            });
            if (at != readings.end())
                std::printf("  first sound %.1f ms after Play, the position then %.1f ms\n", (firstNs - playedAt) / 1e6,
                            static_cast<double>(at->positionUs) / 1e3);
            break;
        }
    }
    std::printf("Pause -> silence at the sink: %.1f ms; Resume -> sound: %.1f ms (target 50 ms each: %s)\n",
                silentAfter, soundAfter, silentAfter <= 50 && soundAfter <= 50 ? "met" : "MISSED");
    std::printf("quiet runs that are no gap (the sink ran dry, or a seek's cut): %d\n", dropouts);
    std::printf("context switches of the player's threads in 3 s paused: %d (target 0: %s)\n", pausedSwitches,
                pausedSwitches == 0 ? "met" : "MISSED");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::string(argv[1]) == "song") {
        const double seconds = argc >= 4 ? std::atof(argv[3]) : 180.0;
        QFile out(QString::fromLocal8Bit(argv[2]));
        const QByteArray bytes = wav::Make(MarkedTone(seconds), kRate, 1);
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() ? 0 : 1;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: position_bench SONG OUTDIR | position_bench song WAV [SECONDS]\n");
        return 2;
    }
    return Run(QString::fromLocal8Bit(argv[1]), argv[2]);
}
