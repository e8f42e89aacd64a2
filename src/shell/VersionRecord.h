#pragma once

#include <cstdint>

// Name of the ELF section holding the record (no leading dot, so the linker
// keeps it as an ordinary allocated section).
#define TESSALY_VERSION_SECTION "tessaly_version"

namespace tessaly {

// Layout of the record: an 8-byte magic "TSLYVER1", then the four numbers as
// little-endian unsigned 16-bit integers.
struct VersionRecord {
    char Magic[8];
    std::uint16_t Major;
    std::uint16_t Minor;
    std::uint16_t Release;
    std::uint16_t Build;
};

static_assert(sizeof(VersionRecord) == 16);

} // namespace tessaly
