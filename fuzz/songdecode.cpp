// Fuzzes the open-and-decode path of the player (SongDecoder over libsndfile, with the mending of
// writers' habits in front of it) on arbitrary bytes, as each kind's reader: a damaged song must be
// refused or played, never crash or hang. Besides crashes: what an opened song gives out must
// be what the sound device takes.
#include "platform/sound/songdecoder.h"

#include <QByteArray>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const char *what)
{
    std::fprintf(stderr, "SongDecoder: %s\n", what);
    std::abort();
}

// Far more than a fuzzer's input decodes to unless it is a long silence of few bytes; enough to
// reach the end of what it holds.
constexpr qint64 kMostFrames = 4 * 1024 * 1024;

void Decode(const QByteArray &bytes, const SongReader &reader)
{
    std::string why;
    const auto song = SongDecoder::Open(SongBytesInMemory(bytes), reader, &why);
    if (!song) {
        if (why.empty())
            Fail("refused without a reason");
        return;
    }
    if (song->Channels() < 1 || song->Channels() > 8 || song->Rate() < 1000 || song->Rate() > 384000)
        Fail("opened a song that no sound device takes");
    constexpr qint64 kFrames = 4096;
    std::vector<float> block(static_cast<size_t>(kFrames * song->Channels()));
    qint64 first = 0;
    for (qint64 total = 0, got = 0; total < kMostFrames && (got = song->Read(block.data(), kFrames)) > 0;
         total += got) {
        if (got > kFrames)
            Fail("gave more frames than asked for");
        for (qint64 i = 0; i < got * song->Channels(); ++i)
            if (!(std::fabs(block[static_cast<size_t>(i)]) <= 1.0f))
                Fail("gave a sample outside -1..1");
        if (total == 0)
            first = got;
    }
    if (first == 0)
        Fail("opened a song without a sample");
    // Play after Stop, or after the end: from the beginning again.
    if (song->Rewind() && song->Read(block.data(), kFrames) <= 0)
        Fail("nothing to read after going back to the beginning");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    for (const SongFormat &format : SongFormats())
        Decode(bytes, format.reader);
    return 0;
}
