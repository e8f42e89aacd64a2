// The eight-bytes-at-a-time scan that the escaping writers use to find the
// next byte they must escape. It must stop exactly where a byte-by-byte scan
// stops, whatever the bytes around the stop: a borrow between the bytes of
// a block must neither hide a stop nor invent one.
#include "platform/gridexport/PlainBytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tessaly::SkipPlainBytes;

using TScan = const char* (*)(const char*, const char*);
using TIsStop = bool (*)(unsigned char);

struct TScanCase {
    const char* Name;
    TScan Scan;
    TIsStop IsStop;
};

// The byte-by-byte meaning of each instance the writers use.
const TScanCase kScans[] = {
    {"rtf", &SkipPlainBytes<0x20, true, '\\', '{', '}'>,
     [](unsigned char b) { return b < 0x20 || b >= 0x80 || b == '\\' || b == '{' || b == '}'; }},
    {"xml", &SkipPlainBytes<0x20, true, '"', '&', '<', '>'>,
     [](unsigned char b) {
         return b < 0x20 || b >= 0x80 || b == '"' || b == '&' || b == '<' || b == '>';
     }},
    {"html", &SkipPlainBytes<0x20, false, '&', '<', '>', '"', '\''>,
     [](unsigned char b) {
         return b < 0x20 || b == '&' || b == '<' || b == '>' || b == '"' || b == '\'';
     }},
    {"text", &SkipPlainBytes<0, false, '\t', '\n', '\r', '\\'>,
     [](unsigned char b) { return b == '\t' || b == '\n' || b == '\r' || b == '\\'; }},
};

std::size_t Expected(const std::string& s, TIsStop isStop) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (isStop(static_cast<unsigned char>(s[i])))
            return i;
    return s.size();
}

std::size_t Scanned(const std::string& s, TScan scan) {
    return static_cast<std::size_t>(scan(s.data(), s.data() + s.size()) - s.data());
}

TEST(PlainBytesTest, StopsAtTheFirstByteEveryPairOfBytesAnywhere) {
    for (const TScanCase& c : kScans) {
        SCOPED_TRACE(c.Name);
        int mismatches = 0;
        // Every pair of bytes, inside a block and across the edge of two,
        // after plain text and before more of it.
        for (const std::size_t at : {std::size_t(0), std::size_t(3), std::size_t(7)}) {
            for (int first = 0; first < 256; ++first) {
                for (int second = 0; second < 256; ++second) {
                    std::string s(19, 'a');
                    s[at] = static_cast<char>(first);
                    s[at + 1] = static_cast<char>(second);
                    if (Scanned(s, c.Scan) != Expected(s, c.IsStop) && ++mismatches <= 5)
                        ADD_FAILURE() << "bytes " << first << ", " << second << " at " << at;
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(PlainBytesTest, EveryLengthAndEveryStopPosition) {
    for (const TScanCase& c : kScans) {
        SCOPED_TRACE(c.Name);
        for (std::size_t length = 0; length <= 40; ++length) {
            const std::string plain(length, 'x');
            EXPECT_EQ(Scanned(plain, c.Scan), length);
            for (std::size_t at = 0; at < length; ++at) {
                std::string s = plain;
                s[at] = c.IsStop('\\') ? '\\' : '<';
                ASSERT_TRUE(c.IsStop(static_cast<unsigned char>(s[at])));
                EXPECT_EQ(Scanned(s, c.Scan), at) << "length " << length;
            }
        }
    }
}

} // namespace
