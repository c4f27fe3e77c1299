#include "platform/wavcheck.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::uint16_t kPcm = 1;
constexpr std::uint16_t kFloat = 3;
constexpr std::uint16_t kALaw = 6;
constexpr std::uint16_t kMuLaw = 7;
constexpr std::uint16_t kExtensible = 0xFFFE;

// The part of the extensible format's sub-format GUID after its two-byte format code.
constexpr unsigned char kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::uint16_t U16(const QByteArray &bytes, qsizetype at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData() + at);
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t U32(const QByteArray &bytes, qsizetype at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData() + at);
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
        | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool IdAt(const QByteArray &bytes, qsizetype at, const char (&id)[5])
{
    return std::memcmp(bytes.constData() + at, id, 4) == 0;
}

void PutLe(QByteArray &out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFFu));
}

// The format chunk's body (at `at`, `size` bytes, inside `head`) as a plain 16-byte body, or
// an empty array when SDL_mixer cannot safely play it.
QByteArray CheckFormat(const QByteArray &head, qsizetype at, std::uint32_t size)
{
    if (size < 16)
        return {};
    std::uint16_t tag = U16(head, at);
    const std::uint16_t channels = U16(head, at + 2);
    const std::uint32_t rate = U32(head, at + 4);
    const std::uint16_t blockAlign = U16(head, at + 12);
    const std::uint16_t bits = U16(head, at + 14);
    if (tag == kExtensible) {
        if (size < 40 || U16(head, at + 16) < 22)
            return {};
        const std::uint16_t validBits = U16(head, at + 18);
        if (validBits == 0 || validBits > bits)
            return {};
        if (std::memcmp(head.constData() + at + 26, kGuidTail, sizeof kGuidTail) != 0)
            return {};
        tag = U16(head, at + 24);
    }
    bool knownSize = false;
    switch (tag) {
    case kPcm: knownSize = bits == 8 || bits == 16 || bits == 24 || bits == 32; break;
    case kFloat: knownSize = bits == 32; break;
    case kALaw:
    case kMuLaw: knownSize = bits == 8; break;
    default: return {};
    }
    if (!knownSize || channels < 1 || channels > 8 || rate < 1000 || rate > 384000)
        return {};
    const std::uint32_t frame = channels * (bits / 8u);
    if (blockAlign != frame)
        return {};
    // Writers get the byte rate wrong often enough, and nothing needs it: the header handed on
    // carries the one that follows from the rest.
    QByteArray body;
    PutLe(body, tag, 2);
    PutLe(body, channels, 2);
    PutLe(body, rate, 4);
    PutLe(body, rate * frame, 4);
    PutLe(body, blockAlign, 2);
    PutLe(body, bits, 2);
    return body;
}

} // namespace

std::optional<WavLayout> ParseWavHeader(const QByteArray &head, qint64 fileSize)
{
    if (head.size() < 12 || fileSize < head.size() || !IdAt(head, 0, "RIFF") || !IdAt(head, 8, "WAVE"))
        return std::nullopt;
    // The RIFF size is not looked at: streaming writers leave 0 or 0xFFFFFFFF there, others
    // count the RIFF header itself. The file's own end bounds every chunk instead.
    WavLayout layout;
    qint64 pos = 12;
    while (pos + 8 <= head.size()) {
        const auto at = static_cast<qsizetype>(pos);
        const std::uint32_t size = U32(head, at + 4);
        const qint64 bodyAt = pos + 8;
        const qint64 end = bodyAt + size;
        if (IdAt(head, at, "fmt ")) {
            if (!layout.fmt.isEmpty() || end > head.size())
                return std::nullopt;
            layout.fmt = CheckFormat(head, static_cast<qsizetype>(bodyAt), size);
            if (layout.fmt.isEmpty())
                return std::nullopt;
        } else if (IdAt(head, at, "data")) {
            if (layout.fmt.isEmpty())
                return std::nullopt;
            // A streaming writer cannot know the size (0 or 0xFFFFFFFF), and a cut file holds
            // less than its header says: the samples run to the end of the file then. The
            // canonical header must still be able to state the size.
            qint64 available = fileSize - bodyAt;
            if (size != 0 && size != 0xFFFFFFFFu)
                available = std::min<qint64>(available, size);
            available = std::min<qint64>(available, kMaxWavDataBytes);
            // A trailing partial frame is dropped: the decoder wants whole frames.
            const qint64 frame = U16(layout.fmt, 12);
            layout.dataOffset = bodyAt;
            layout.dataSize = available - available % frame;
            if (layout.dataSize <= 0)
                return std::nullopt;
            return layout;
        }
        // A chunk before the samples that runs past the end leaves no samples to find.
        if (end > fileSize)
            return std::nullopt;
        pos = end + (size & 1u);
    }
    return std::nullopt;
}

QByteArray CanonicalWavHeader(const WavLayout &layout)
{
    const auto dataSize = static_cast<std::uint32_t>(layout.dataSize);
    QByteArray out;
    out.reserve(44);
    out.append("RIFF");
    PutLe(out, 36u + dataSize, 4);
    out.append("WAVEfmt ");
    PutLe(out, static_cast<std::uint32_t>(layout.fmt.size()), 4);
    out.append(layout.fmt);
    out.append("data");
    PutLe(out, dataSize, 4);
    return out;
}
