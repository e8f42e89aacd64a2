#pragma once

#include <QString>

#include <cstdint>

namespace tessaly {

// The version numbers of an executable of this project, read from the version
// record the build puts into the file (see VersionRecord.h) without running it.
class TrsFileVersion {
public:
    std::uint16_t Major = 0;
    std::uint16_t Minor = 0;
    std::uint16_t Release = 0;
    std::uint16_t Build = 0;

    // Sets the four numbers to zero.
    void Clear();

    // Fills the four numbers from the file's version record. False, with all
    // numbers zero, when the file has none or cannot be read: not an ELF file,
    // truncated, damaged, or an ELF file built without the record.
    bool ReadFromFile(const QString& FileName);
};

// "v1.2.3.4" for the file's version; "v0.0.0.0" when it has none.
QString GetFileVersionString(const QString& FileName);

// The version as users see it: the text without its last "."-part, as a file
// name loses its extension ("v1.2.3.4" -> "v1.2.3"). A text without "." is
// returned as it is.
QString ShortVersionText(const QString& version);

} // namespace tessaly
