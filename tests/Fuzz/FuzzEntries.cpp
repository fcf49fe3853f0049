// The fuzz targets' entry functions, compiled into this test binary with the
// project's usual compiler and flags (the test binaries are made of the sources of
// their folder; the entries themselves live with the fuzzers in fuzz/).
#include "../../fuzz/BackChannelEntry.cpp"
#include "../../fuzz/BmpEntry.cpp"
#include "../../fuzz/DecodeEntry.cpp"
#if TVCP_APP_LIBRARY
#include "../../fuzz/DocumentEntry.cpp"
#endif
#include "../../fuzz/FilterEntry.cpp"
#include "../../fuzz/FuzzSupport.cpp"
#include "../../fuzz/PpdEntry.cpp"
#include "../../fuzz/ProfileEntry.cpp"
