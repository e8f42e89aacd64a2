#pragma once

namespace tessaly {

// The length of the well-formed UTF-8 sequence at p (its first byte >= 0x80)
// and its code point; 0 when the bytes are not UTF-8 (overlong forms,
// surrogates and code points beyond U+10FFFF included). The writers that
// escape text byte by byte share it.
inline int DecodeUtf8(const unsigned char* p, const unsigned char* end, char32_t& code) {
    const unsigned char b = p[0];
    int length;
    char32_t min;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        code = b & 0x1F;
        min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        code = b & 0x0F;
        min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        code = b & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (end - p < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace tessaly
