// The standard options both front ends read as driver options.
#include <gtest/gtest.h>

#include "Job/StandardOptions.h"

// Checks how two print options become one number (0 one side, 1 long edge, 2 short edge, -1 no
// choice) and how two others ask for black only. A known sides word wins, so two-sided-long-edge
// with DuplexTumble gives 1; an unknown one leaves the choice to duplex, so both with None gives
// 0.
TEST(StandardOptions, SidesHoldOverDuplexAndUnknownWordsSayNothing) {
    struct Case {
        const char* sides;
        const char* duplex;
        int want;
    } cases[] = {
        {"two-sided-long-edge", nullptr, 1},
        {"two-sided-short-edge", "DuplexNoTumble", 2},
        {"one-sided", "DuplexNoTumble", 0},
        {nullptr, "DuplexNoTumble", 1},
        {nullptr, "DuplexTumble", 2},
        {"two-sided-long-edge", "DuplexTumble", 1},
        {nullptr, "None", 0},
        {"both", "None", 0},
        {"both", nullptr, -1},
        {nullptr, nullptr, -1},
        {"", "Duplex", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StandardOptions::TwoSided(c.sides, c.duplex), c.want)
            << (c.sides ? c.sides : "(none)") << " / " << (c.duplex ? c.duplex : "(none)");
}

TEST(StandardOptions, BlackOnlyFromEitherOption) {
    EXPECT_TRUE(StandardOptions::Monochrome("monochrome", nullptr));
    EXPECT_TRUE(StandardOptions::Monochrome(nullptr, "Gray"));
    // An explicit color in the first option does not overrule the second.
    EXPECT_TRUE(StandardOptions::Monochrome("color", "Grayscale"));
    EXPECT_FALSE(StandardOptions::Monochrome("color", "RGB"));
    EXPECT_FALSE(StandardOptions::Monochrome(nullptr, nullptr));
    EXPECT_FALSE(StandardOptions::Monochrome("Monochrome", "gray"));  // keywords are exact
}
