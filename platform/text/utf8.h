#pragma once

// One step through UTF-8 text known to be valid (every sequence complete): the code point at
// `p`, with `p` moved past it.
inline char32_t NextCodePoint(const unsigned char *&p)
{
    const unsigned c = *p++;
    if (c < 0x80)
        return c;
    if (c < 0xE0) {
        const char32_t cp = ((c & 0x1Fu) << 6) | (p[0] & 0x3Fu);
        p += 1;
        return cp;
    }
    if (c < 0xF0) {
        const char32_t cp = ((c & 0x0Fu) << 12) | ((p[0] & 0x3Fu) << 6) | (p[1] & 0x3Fu);
        p += 2;
        return cp;
    }
    const char32_t cp = ((c & 0x07u) << 18) | ((p[0] & 0x3Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    p += 3;
    return cp;
}
