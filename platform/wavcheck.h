#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// SDL_mixer trusts a WAV file's header: a channel count of 0, a zero sample rate or block
// align, odd sample sizes or chunk sizes that run past the end make it crash, divide by zero,
// allocate gigabytes or loop forever. So the player reads the header first and hands SDL_mixer
// only files that pass here, rewritten to a plain RIFF/fmt/data layout (see WavLayout).
//
// `head` is the start of the file: its first min(fileSize, kWavHeadBytes) bytes; `fileSize` is
// the size of the whole file. To check a file held whole in memory, pass the bytes and their
// size. Accepted: RIFF/WAVE with one "fmt " chunk and a "data" chunk, both starting within the
// head and every chunk between them inside the file; PCM with 8, 16, 24 or 32 bits, IEEE float
// with 32 bits, A-law or mu-law with 8 bits (also in the extensible wrapper); 1 to 8 channels;
// 1000 to 384000 samples per second; a block align that fits those. The sizes that writers
// leave wrong are taken as the file allows: the RIFF size is ignored, and the samples end where
// the data chunk says or at the end of the file, whichever comes first (a data size of 0 or
// 0xFFFFFFFF, as streaming writers leave it, means the end of the file). At least one whole
// frame of samples must be there. Anything else cannot be played.
constexpr qsizetype kWavHeadBytes = 64 * 1024;

// The most samples one file gives, so that the canonical header can state their size.
constexpr qint64 kMaxWavDataBytes = 0xFFFFFFFFLL - 36;

// Where the samples are and the format chunk to describe them with: `fmt` is a 16-byte
// "fmt " body with a plain format code (the extensible wrapper unwrapped).
struct WavLayout {
    QByteArray fmt;
    qint64 dataOffset = 0;
    qint64 dataSize = 0;
};

std::optional<WavLayout> ParseWavHeader(const QByteArray &head, qint64 fileSize);

inline bool CheckWavHeader(const QByteArray &head, qint64 fileSize)
{
    return ParseWavHeader(head, fileSize).has_value();
}

// The header of a canonical WAV file that holds `layout`'s samples: RIFF, WAVE, the format
// chunk and the data chunk's header; the samples follow it.
QByteArray CanonicalWavHeader(const WavLayout &layout);
