#pragma once

#include <QByteArray>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

// A minimal PCM WAV writer (16-bit) for the demo song, test fixtures and benchmark songs; no part
// of the program.
namespace wav {

inline void AppendLe(QByteArray &out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFFu));
}

inline QByteArray Make(const std::vector<std::int16_t> &samples, std::uint32_t rate, std::uint16_t channels)
{
    const auto dataSize = static_cast<std::uint32_t>(samples.size() * 2);
    QByteArray out;
    out.reserve(static_cast<qsizetype>(44 + dataSize));
    out.append("RIFF");
    AppendLe(out, 36 + dataSize, 4);
    out.append("WAVEfmt ");
    AppendLe(out, 16, 4);
    AppendLe(out, 1, 2); // PCM
    AppendLe(out, channels, 2);
    AppendLe(out, rate, 4);
    AppendLe(out, rate * channels * 2u, 4);
    AppendLe(out, channels * 2u, 2);
    AppendLe(out, 16, 2);
    out.append("data");
    AppendLe(out, dataSize, 4);
    for (const std::int16_t sample : samples)
        AppendLe(out, static_cast<std::uint16_t>(sample), 2);
    return out;
}

// A sine tone, mono, with short fades so it starts and ends without a click.
inline std::vector<std::int16_t> Tone(double frequency, double seconds, std::uint32_t rate, double amplitude = 0.5)
{
    const auto count = static_cast<size_t>(seconds * rate);
    const size_t fade = rate / 100;
    std::vector<std::int16_t> samples(count);
    for (size_t i = 0; i < count; ++i) {
        double gain = amplitude;
        if (i < fade)
            gain *= static_cast<double>(i) / static_cast<double>(fade);
        else if (count - i < fade)
            gain *= static_cast<double>(count - i) / static_cast<double>(fade);
        const double t = static_cast<double>(i) / rate;
        samples[i] =
            static_cast<std::int16_t>(std::lround(32767.0 * gain * std::sin(2.0 * std::numbers::pi * frequency * t)));
    }
    return samples;
}

} // namespace wav
