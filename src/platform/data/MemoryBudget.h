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
    // The memory the system could give this process now without swapping
    // (MemAvailable of /proc/meminfo, in bytes); nothing when it cannot be read.
    static std::optional<std::size_t> AvailableBytes();
    static std::optional<std::size_t> AvailableBytesFrom(const QString& meminfoText);
    // Where AvailableBytes() reads; empty for /proc/meminfo. Tests point it
    // at a file of their own to play a machine short of memory.
    static void SetMeminfoPath(const QString& path);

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
