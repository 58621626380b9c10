// VantrelVersion: the version of this library, as the build made it, for a
// program to show or to compare with the headers it was built with.
#include "vantrel.h"

vt_result VantrelVersion(int16_t *version) {
    if (version == nullptr) return VT_PARAMETER_INVALID;
    version[0] = VANTREL_VERSION_MAJOR;
    version[1] = VANTREL_VERSION_MINOR;
    version[2] = VANTREL_VERSION_PATCH;
    return VT_OK;
}
