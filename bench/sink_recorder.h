// A recording of the null sink's monitor beside a program under measure, with the time of every
// block on the program's own clock: the recorder runs in a child process and writes
// DIR/monitor.raw (mono 16-bit samples) and DIR/monitor.times (for each block, the count of
// samples so far and the time its last sample was played by the sink). The sound server is the
// one named by the environment; its null sink is "grajnik_null" (started by the bench scripts).
#pragma once

#include <QFile>
#include <QString>
#include <QtGlobal>

#include <pulse/error.h>
#include <pulse/simple.h>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace nullsink {

inline qint64 NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline std::atomic<bool> g_recording{true};

inline void StopRecording(int)
{
    g_recording = false;
}

// The child: the monitor, a few milliseconds a block, each block's last sample with the time it
// was played by the sink (the time read less what the recording stream still held).
inline int Record(const std::string &dir, const char *client, int rate)
{
    ::signal(SIGTERM, StopRecording);
    const pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(rate), 1};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = 128 * 2;
    int error = 0;
    pa_simple *monitor = pa_simple_new(nullptr, client, PA_STREAM_RECORD, "grajnik_null.monitor", "monitor", &spec,
                                       nullptr, &attr, &error);
    if (!monitor) {
        std::fprintf(stderr, "recording the monitor: %s\n", pa_strerror(error));
        return 1;
    }
    std::ofstream raw(dir + "/monitor.raw", std::ios::binary);
    std::ofstream times(dir + "/monitor.times");
    std::ofstream(dir + "/recording");
    std::int16_t block[128];
    qint64 total = 0;
    while (g_recording) {
        if (pa_simple_read(monitor, block, sizeof block, &error) < 0)
            break;
        const qint64 now = NowNs();
        const pa_usec_t held = pa_simple_get_latency(monitor, &error);
        total += 128;
        raw.write(reinterpret_cast<const char *>(block), sizeof block);
        times << total << ' ' << now - qint64(held) * 1000 << '\n';
    }
    pa_simple_free(monitor);
    return 0;
}

// Forks the recorder and waits until it records (10 s at most), then 300 ms more for the
// stream to settle. Call before anything starts threads.
inline pid_t StartRecorder(const std::string &dir, const char *client, int rate)
{
    const pid_t recorder = ::fork();
    if (recorder == 0)
        ::_exit(Record(dir, client, rate));
    const qint64 waitUntil = NowNs() + 10'000'000'000;
    while (!QFile::exists(QString::fromStdString(dir + "/recording")) && NowNs() < waitUntil)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return recorder;
}

inline void StopRecorder(pid_t recorder)
{
    ::kill(recorder, SIGTERM);
    ::waitpid(recorder, nullptr, 0);
}

// The monitor's timeline: sample i was played at offset + i x period, fitted over the blocks'
// times. With fewer than three blocks there is no fit: the nominal period from 0.
struct Timeline {
    size_t blocks = 0;
    double period = 0;
    double offset = 0;

    bool Fitted() const { return blocks > 2; }
    double TimeOf(double index) const { return offset + index * period; }
};

inline Timeline FitTimeline(const std::string &dir, int rate)
{
    std::vector<std::pair<double, double>> stamps; // sample, ns
    {
        std::ifstream times(dir + "/monitor.times");
        qint64 index = 0;
        qint64 atNs = 0;
        while (times >> index >> atNs)
            stamps.push_back({static_cast<double>(index - 1), static_cast<double>(atNs)});
    }
    Timeline timeline;
    timeline.blocks = stamps.size();
    timeline.period = 1e9 / rate;
    if (!timeline.Fitted())
        return timeline;
    double mx = 0, my = 0;
    for (const auto &[x, y] : stamps) {
        mx += x;
        my += y;
    }
    mx /= static_cast<double>(stamps.size());
    my /= static_cast<double>(stamps.size());
    double sxy = 0, sxx = 0;
    for (const auto &[x, y] : stamps) {
        sxy += (x - mx) * (y - my);
        sxx += (x - mx) * (x - mx);
    }
    timeline.period = sxy / sxx;
    std::vector<double> offsets;
    for (const auto &[x, y] : stamps)
        offsets.push_back(y - x * timeline.period);
    timeline.offset = Median(offsets);
    return timeline;
}

} // namespace nullsink
