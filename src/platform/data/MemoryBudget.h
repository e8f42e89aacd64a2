#pragma once

#include <QString>

#include <cstddef>
#include <optional>

namespace tessaly {

// How much memory the rows of one result may take before the program stops
// fetching more of them, so that a result larger than the machine's memory
// ends with a message instead of with the kernel ending the process.
class TMemoryBudget {
public:
    // The memory this process could get now without swapping or being
    // ended: the least of what the system has available (MemAvailable of
    // /proc/meminfo), what its control group and each group above it still
    // allow (cgroup v2 memory.max or v1 memory.limit_in_bytes, less what the
    // group uses but cannot give back), and what its own limits on address
    // space and data leave (RLIMIT_AS, RLIMIT_DATA). Nothing when none of
    // them says.
    static std::optional<std::size_t> AvailableBytes();
    static std::optional<std::size_t> AvailableBytesFrom(const QString& meminfoText);
    // What the control groups of a process allow it still, from the text of
    // its /proc/self/cgroup and the folder the groups are mounted under
    // (cgroup v2 there or in "unified", v1 in "memory"); nothing when no
    // group sets a limit.
    static std::optional<std::size_t> CgroupRoomFrom(const QString& procSelfCgroup,
                                                     const QString& cgroupRoot);
    // What RLIMIT_AS and RLIMIT_DATA leave this process; nothing when
    // neither is set.
    static std::optional<std::size_t> ProcessLimitRoom();
    // A figure of this process from /proc/self/status ("VmSize", "VmRSS",
    // "VmData"), in bytes; nothing when it cannot be read.
    static std::optional<std::size_t> ProcessStatusBytes(const QString& name);
    // Where AvailableBytes() reads; empty for the system's own
    // (/proc/meminfo, /sys/fs/cgroup). Tests point them at files of their
    // own to play a machine short of memory.
    static void SetSystemPaths(const QString& meminfo, const QString& cgroupRoot);

    // The budget when none is chosen: half of what is available when the
    // statement starts. Half, because the rows are not the only thing the
    // result costs (the grid, an export written from them, the engine's
    // client library buffering the next block) and other consoles may be
    // fetching too; 512 MB when the system does not say.
    static std::size_t DefaultBytes();
    static std::size_t DefaultBytesFor(std::optional<std::size_t> available);

    // "500M", "2G", "1.5G", "64k", "1048576" (bytes), case-insensitive, an
    // optional "B" or "iB" after the unit; units are powers of 1024. Nothing
    // for anything else, zero and negative sizes included.
    static std::optional<std::size_t> ParseSize(const QString& text);
    // "1.5 GB", "512 MB", "800 KB", "12 bytes": for messages.
    static QString FormatSize(std::size_t bytes);
};

} // namespace tessaly
