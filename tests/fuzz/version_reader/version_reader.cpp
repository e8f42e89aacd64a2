// The version reader looks into executables without running them, and the
// file it is pointed at may be anything: a damaged or hostile ELF file must
// give "no version", never a read outside the file.
#include "FuzzSupport.h"

#include "shell/FileVersion.h"

using namespace tessaly;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString file = fuzz::WriteScratchFile(QStringLiteral("executable"), data, size);
    TrsFileVersion version;
    if (!version.ReadFromFile(file) &&
        (version.Major != 0 || version.Minor != 0 || version.Release != 0 || version.Build != 0))
        fuzz::Fail("a file without a version record gave numbers");
    (void)GetFileVersionString(file);
    return 0;
}
