// Fuzzes the WAV header check that stands between a song file and SDL_mixer (ParseWavHeader).
// The input is the file itself. Besides crashes: what the check accepts must be what its header
// promises SDL_mixer (the data inside the file, a sane format), and the canonical header made
// from an accepted layout must be accepted again with the same layout.
#include "platform/wavcheck.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

unsigned Le16(const QByteArray &bytes, qsizetype at)
{
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

std::uint32_t Le32(const QByteArray &bytes, qsizetype at)
{
    return Le16(bytes, at) | static_cast<std::uint32_t>(Le16(bytes, at + 2)) << 16;
}

[[noreturn]] void Fail(const char *what)
{
    std::fprintf(stderr, "ParseWavHeader: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray file(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const qint64 fileSize = file.size();
    const auto layout = ParseWavHeader(file.left(kWavHeadBytes), fileSize);
    if (!layout)
        return 0;

    if (layout->dataSize <= 0 || layout->dataOffset < 12 || layout->dataOffset + layout->dataSize > fileSize)
        Fail("the accepted data is not wholly inside the file");
    if (layout->fmt.size() != 16)
        Fail("the format chunk is not 16 bytes");
    const unsigned channels = Le16(layout->fmt, 2);
    const std::uint32_t rate = Le32(layout->fmt, 4);
    const std::uint32_t byteRate = Le32(layout->fmt, 8);
    const unsigned blockAlign = Le16(layout->fmt, 12);
    const unsigned bits = Le16(layout->fmt, 14);
    if (channels < 1 || channels > 8)
        Fail("accepted a channel count outside 1..8");
    if (rate < 1000 || rate > 384000)
        Fail("accepted a sample rate outside 1000..384000");
    if (bits == 0 || bits % 8 != 0 || blockAlign != channels * (bits / 8) || byteRate != rate * blockAlign)
        Fail("accepted an inconsistent block align or byte rate");

    QByteArray canonical = CanonicalWavHeader(*layout);
    const qint64 canonicalSize = canonical.size() + layout->dataSize;
    canonical.append(QByteArray(static_cast<qsizetype>(qMin<qint64>(canonicalSize, kWavHeadBytes)) - canonical.size(), '\0'));
    const auto again = ParseWavHeader(canonical, canonicalSize);
    if (!again)
        Fail("the canonical header of an accepted file is refused");
    if (again->fmt != layout->fmt || again->dataSize != layout->dataSize)
        Fail("the canonical header describes other samples");
    return 0;
}
