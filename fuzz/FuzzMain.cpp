// libFuzzer main of one target: TVCP_FUZZ_ENTRY names its entry function and
// TVCP_FUZZ_BUILD_DIR the build tree whose PPD files and driver folders it uses
// ($TVCP_FUZZ_BUILD_DIR overrides it at run time).
#include <cstdlib>

#include "FuzzEntries.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = getenv("TVCP_FUZZ_BUILD_DIR");
    tvcp_fuzz::SetBuildDir(dir && *dir ? dir : TVCP_FUZZ_BUILD_DIR);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return tvcp_fuzz::TVCP_FUZZ_ENTRY(data, size);
}
