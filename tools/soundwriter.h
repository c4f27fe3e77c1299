#pragma once

#include <QFile>
#include <QString>

#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <vector>

// Writes tones in any format libsndfile can write (ADPCM, GSM, float, RF64, MP3, ...) for test
// fixtures and benchmark songs; no part of the program, which only reads.
namespace sound {

// `seconds` of a sine tone at `frequency`, amplitude 0.5, the same on every channel.
inline bool WriteTone(const QString &path, int format, int rate, int channels, double frequency, double seconds,
                      QString *error)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file) {
        *error = path + QStringLiteral(u": ") + QString::fromLocal8Bit(sf_strerror(nullptr));
        return false;
    }
    // MP3 at a constant bit rate, so that a part of the file is that part of the song.
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
        int mode = SF_BITRATE_MODE_CONSTANT;
        sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    }
    const auto total = static_cast<sf_count_t>(seconds * rate);
    constexpr sf_count_t kBlock = 8192;
    std::vector<float> block(static_cast<size_t>(kBlock * channels));
    const double step = 2.0 * std::numbers::pi * frequency / rate;
    bool ok = true;
    for (sf_count_t done = 0; ok && done < total;) {
        const sf_count_t frames = std::min(kBlock, total - done);
        for (sf_count_t i = 0; i < frames; ++i) {
            const auto value = static_cast<float>(0.5 * std::sin(step * static_cast<double>(done + i)));
            for (int c = 0; c < channels; ++c)
                block[static_cast<size_t>(i * channels + c)] = value;
        }
        ok = sf_writef_float(file, block.data(), frames) == frames;
        done += frames;
    }
    if (!ok)
        *error = path + QStringLiteral(u": ") + QString::fromLocal8Bit(sf_strerror(file));
    return sf_close(file) == 0 && ok;
}

} // namespace sound
