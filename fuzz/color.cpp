// Fuzzes the colour and number conversion of the settings reader (ConvertColorValue). Besides
// crashes: a text that does not convert leaves the output alone, and a converted value written
// back in decimal, as the settings file stores it, converts to the same value.
#include "common/u_textfiles.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    constexpr TColor untouched = 0x5A5A5A5A;
    TColor color = untouched;
    if (!ConvertColorValue(text, &color)) {
        if (color != untouched) {
            std::fprintf(stderr, "ConvertColorValue(\"%s\") failed but changed the output\n",
                         text.toUtf8().constData());
            std::abort();
        }
        return 0;
    }
    TColor again = untouched;
    if (!ConvertColorValue(QString::number(color), &again) || again != color) {
        std::fprintf(stderr, "ConvertColorValue(\"%s\") = %d, but \"%d\" reads back as %d\n", text.toUtf8().constData(),
                     color, color, again);
        std::abort();
    }
    return 0;
}
