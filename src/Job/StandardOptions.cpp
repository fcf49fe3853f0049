/*
 * Maps the standard option strings to driver choices by exact comparisons, apart from one prefix
 * test, and accepts null for an absent option.
 */
#include "Job/StandardOptions.h"

#include <cstring>

int StandardOptions::TwoSided(const char* sides, const char* duplex) {
    if (sides) {
        if (std::strcmp(sides, "two-sided-short-edge") == 0) return 2;
        // The short edge must be tested first, as it shares this prefix; "two-sided-long-edge"
        // ends up here as 1.
        if (std::strncmp(sides, "two-sided", 9) == 0) return 1;
        if (std::strcmp(sides, "one-sided") == 0) return 0;
    }
    // Also reached when `sides` holds an unknown value.
    if (duplex) {
        if (std::strcmp(duplex, "DuplexTumble") == 0) return 2;
        if (std::strcmp(duplex, "DuplexNoTumble") == 0) return 1;
        if (std::strcmp(duplex, "None") == 0) return 0;
    }
    return -1;
}

bool StandardOptions::Monochrome(const char* printColorMode, const char* colorModel) {
    return (printColorMode && std::strcmp(printColorMode, "monochrome") == 0) ||
           (colorModel &&
            (std::strcmp(colorModel, "Gray") == 0 || std::strcmp(colorModel, "Grayscale") == 0));
}
