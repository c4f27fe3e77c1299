/*
 * Captures what SDL plays as raw device samples in a file, then measures it. The environment has
 * to be set before SDL's audio subsystem starts, because SDL picks its driver then. After that a
 * test waits for the file to reach a size, reads it, turns its first channel into doubles and
 * checks level, tone strength or where sound begins and ends. Waiting is done by polling with a
 * time limit, so a false result means the condition was not met in time.
 */
#include "disk_output.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numbers>

#include <gtest/gtest.h>

namespace {

bool WaitUntil(const std::function<bool()> &done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Queued Qt events have to run here, or a condition that depends on a signal or timer of
        // this thread would not come true.
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    return true;
}

} // namespace

void UseDiskDriver(const QString &outputPath, int delayMs)
{
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(outputPath));
    qputenv("SDL_DISKAUDIODELAY", QByteArray::number(delayMs));
}

bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int BytesPerFrame(const SoundDeviceFormat &device)
{
    // Two channels of 16-bit samples give 2 * 16 / 8 = 4 bytes.
    return device.channels * static_cast<int>(SDL_AUDIO_BITSIZE(device.sdlFormat) / 8);
}

std::vector<double> FirstChannel(const QByteArray &raw, const SoundDeviceFormat &device)
{
    std::vector<double> samples;
    const int frameBytes = BytesPerFrame(device);
    if (frameBytes <= 0)
        return samples;
    // Integer division drops an incomplete last frame: 10 bytes at 4 per frame give 2 frames.
    const auto frames = raw.size() / frameBytes;
    samples.reserve(static_cast<size_t>(frames));
    for (qsizetype i = 0; i < frames; ++i) {
        const char *p = raw.constData() + i * frameBytes;
        if (device.sdlFormat == AUDIO_S16LSB) {
            std::int16_t v;
            // Copied rather than cast, since the bytes at p need not be aligned for the sample
            // type.
            std::memcpy(&v, p, 2);
            samples.push_back(v / 32768.0);
        } else if (device.sdlFormat == AUDIO_F32LSB) {
            float v;
            std::memcpy(&v, p, 4);
            samples.push_back(v);
        } else if (device.sdlFormat == AUDIO_S32LSB) {
            std::int32_t v;
            std::memcpy(&v, p, 4);
            samples.push_back(v / 2147483648.0);
        } else {
            ADD_FAILURE() << "device sample format 0x" << std::hex << device.sdlFormat << " is not handled here";
            return {};
        }
    }
    return samples;
}

// Gives the amplitude of one frequency: a sine of peak 0.5 over whole cycles yields about 0.5. The
// range must lie inside samples and count must be above zero.
double Goertzel(const std::vector<double> &samples, size_t from, size_t count, double frequency, double rate)
{
    const double coeff = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / rate);
    double s1 = 0;
    double s2 = 0;
    for (size_t i = from; i < from + count; ++i) {
        const double s = samples[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // Rounding can leave power slightly below zero, which would make the root NaN.
    return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(count);
}

double Rms(const std::vector<double> &samples, size_t from, size_t count)
{
    double sum = 0;
    for (size_t i = from; i < from + count; ++i)
        sum += samples[i] * samples[i];
    return count ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
}

size_t FirstSound(const std::vector<double> &samples)
{
    const auto loud = std::find_if(samples.begin(), samples.end(), [](double s) { return std::abs(s) > 0.01; });
    // With no loud sample this is samples.size().
    return static_cast<size_t>(loud - samples.begin());
}

size_t EndOfSound(const std::vector<double> &samples)
{
    const auto loud = std::find_if(samples.rbegin(), samples.rend(), [](double s) { return std::abs(s) > 0.01; });
    // One past the last loud sample: 0, 0.5, 0 gives 2, and silence gives 0.
    return static_cast<size_t>(samples.rend() - loud);
}

bool WaitForOutput(const QString &path, qint64 bytes)
{
    // A new QFileInfo for each poll avoids a cached size; a file not yet created counts as 0
    // bytes.
    return WaitUntil([&] { return QFileInfo(path).size() >= bytes; });
}

bool WaitForDeviceClosed()
{
    SoundDeviceFormat device;
    return WaitUntil([&] { return !OpenSoundDevice(&device); });
}

int SdlAudioThreads()
{
    int threads = 0;
    const QDir tasks(QStringLiteral(u"/proc/self/task"));
    // A thread that ends after the listing reads as empty and is not counted.
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (ReadAll(tasks.filePath(task + QStringLiteral(u"/comm"))).startsWith("SDLAudio"))
            ++threads;
    return threads;
}
