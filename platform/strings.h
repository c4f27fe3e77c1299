#pragma once

#include <QString>

#include <bit>
#include <cstdint>
#include <cstring>

// Drops every character up to and including the space (U+0000..U+0020) from both ends.
QString TrimText(const QString &text);

// TrimText, then lower-cased. Every path and name that the program compares goes through it.
QString TrimLower(const QString &text);

// The part of a path after its last separator ("/" on POSIX; "\", "/" and ":" on Windows).
qsizetype LastSeparatorIndex(const QString &path);

// The small letter of every character below U+0180 (ASCII and Latin-1 and Latin Extended-A,
// every Polish letter among them), as QChar::toLower gives it.
const char16_t *SmallLetterTable();

// Lower-cases UTF-8 from `p` into `out` for as long as the text is ASCII or two-byte letters
// below U+0180 other than U+0130 (whose small form QString makes two characters long): the
// bytes QString::toLower would give, found without decoding. Stops at `end` or at the first
// character it does not take, and returns where it stopped; `out` moves past what it wrote.
// `out` needs room for (end - p) + 8 bytes: runs of ASCII are written eight bytes at a time.
inline const unsigned char *LowerSimpleUtf8(const unsigned char *p, const unsigned char *end, unsigned char *&out)
{
    const char16_t *small = SmallLetterTable();
    unsigned char *o = out;
    while (p < end) {
        if (end - p >= 8) {
            std::uint64_t eight;
            std::memcpy(&eight, p, sizeof eight);
            const std::uint64_t high = eight & 0x8080808080808080ULL;
            if constexpr (std::endian::native == std::endian::little) {
                // The ASCII bytes before the first other one, all lower-cased at once: per byte,
                // the high bit of (b + 0x3F) is set from 'A' on, of (b + 0x25) after 'Z'. A carry
                // out of a byte of 0x80 or more only reaches later bytes, which are not kept.
                const auto ascii = static_cast<unsigned>(high ? std::countr_zero(high) / 8 : 8);
                if (ascii > 0) {
                    constexpr std::uint64_t ones = 0x0101010101010101ULL;
                    eight |= (((eight + ones * 0x3F) ^ (eight + ones * 0x25)) & ones * 0x80) >> 2;
                    std::memcpy(o, &eight, sizeof eight);
                    o += ascii;
                    p += ascii;
                    if (ascii == 8)
                        continue;
                }
            }
        }
        const unsigned c = *p;
        if (c < 0x80) {
            *o++ = static_cast<unsigned char>(c - 'A' < 26u ? c + 32 : c);
            ++p;
            continue;
        }
        if (c < 0xC2 || c > 0xC5 || end - p < 2 || (p[1] & 0xC0) != 0x80)
            break;
        const unsigned cp = ((c & 0x1Fu) << 6) | (p[1] & 0x3Fu);
        if (cp == 0x130)
            break;
        const char16_t lower = small[cp];
        if (lower < 0x80) {
            *o++ = static_cast<unsigned char>(lower);
        } else {
            *o++ = static_cast<unsigned char>(0xC0 | (lower >> 6));
            *o++ = static_cast<unsigned char>(0x80 | (lower & 0x3F));
        }
        p += 2;
    }
    out = o;
    return p;
}
