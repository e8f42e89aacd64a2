// The version record every executable of the project carries in a section of
// its own, where TrsFileVersion finds it without running the program.
#include "shell/VersionRecord.h"

extern "C" {
__attribute__((used, section(TESSALY_VERSION_SECTION)))
const tessaly::VersionRecord tessaly_version_record = {
    {'T', 'S', 'L', 'Y', 'V', 'E', 'R', '1'},
    TESSALY_VERSION_MAJOR,
    TESSALY_VERSION_MINOR,
    TESSALY_VERSION_RELEASE,
    TESSALY_VERSION_BUILD,
};
}
