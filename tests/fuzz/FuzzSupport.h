#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// What every fuzz target needs around the code it feeds: a Qt application
// object, and a scratch folder that stands in for the user's config folder
// (the settings store and its key file live there) so that a run never
// touches real settings.
namespace tessaly::fuzz {

// Call once, from LLVMFuzzerInitialize. Creates the application object and
// the scratch folder (in memory when /dev/shm is there, since some targets
// write a file per input), and points XDG_CONFIG_HOME at it.
void Initialize(int* argc, char*** argv);

// The scratch folder.
QString ScratchFolder();

// Writes `data` to a file in the scratch folder (the same file every time)
// and answers its path.
QString WriteScratchFile(const QString& name, const std::uint8_t* data, std::size_t size);

inline QByteArray Bytes(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// A broken promise the sanitizers cannot see (a round trip that does not give
// the input back, a position outside the text): print it and abort, which
// libFuzzer reports as a crash and keeps the input for.
[[noreturn]] void Fail(const char* what, const QString& detail = QString());

} // namespace tessaly::fuzz
