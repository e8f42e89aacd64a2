#pragma once

#include <cstdint>
#include <cstring>

namespace tessaly {

namespace plainbytes {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Nonzero when one of the eight bytes is zero (exact as a yes or no, not
// as to which byte).
constexpr std::uint64_t HasZeroByte(std::uint64_t block) {
    return (block - kOnes) & ~block & kHighBits;
}

// Nonzero when one of the eight bytes is below `limit` (at most 128).
constexpr std::uint64_t HasByteBelow(std::uint64_t block, unsigned char limit) {
    return (block - kOnes * limit) & ~block & kHighBits;
}

} // namespace plainbytes

// The first byte from `p` on that an escaping writer must look at: a byte
// below `Below`, with `StopAtNonAscii` a byte of 0x80 and up, or one of
// `Specials`; `end` when there is none. Eight bytes are tested at a time, so
// the long plain runs that make up most cells cost a few instructions per
// eight bytes rather than a chain of comparisons per byte.
template <unsigned char Below, bool StopAtNonAscii, char... Specials>
inline const char* SkipPlainBytes(const char* p, const char* const end) {
    static_assert(Below <= 128);
    using namespace plainbytes;
    for (; end - p >= 8; p += 8) {
        std::uint64_t block;
        std::memcpy(&block, p, sizeof block);
        std::uint64_t stop =
            (HasZeroByte(block ^ (kOnes * static_cast<unsigned char>(Specials))) | ... | 0);
        if constexpr (Below > 0)
            stop |= HasByteBelow(block, Below);
        if constexpr (StopAtNonAscii)
            stop |= block & kHighBits;
        if (stop)
            break;
    }
    for (; p < end; ++p) {
        const auto b = static_cast<unsigned char>(*p);
        if (b < Below || (StopAtNonAscii && b >= 0x80) || ((*p == Specials) || ...))
            return p;
    }
    return end;
}

template <unsigned char Below, bool StopAtNonAscii, char... Specials>
inline const unsigned char* SkipPlainBytes(const unsigned char* p, const unsigned char* end) {
    const char* const stop = SkipPlainBytes<Below, StopAtNonAscii, Specials...>(
        reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(end));
    return reinterpret_cast<const unsigned char*>(stop);
}

} // namespace tessaly
