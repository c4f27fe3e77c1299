// Fuzzes the song-text decoder (DecodeSongText, IsRtfText) on arbitrary file contents. Besides
// crashes: every line ending (CR LF, LF, a lone CR) must come out as "\n", so no CR is left.
#include "platform/text/songtext.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString text = DecodeSongText(bytes);
    if (text.contains(u'\r')) {
        std::fprintf(stderr, "DecodeSongText left a CR in the text\n");
        std::abort();
    }
    if (IsRtfText(bytes) != bytes.startsWith("{\\rtf")) {
        std::fprintf(stderr, "IsRtfText disagrees with the \"{\\rtf\" start\n");
        std::abort();
    }
    return 0;
}
