// The model table: the facts every other part reads about a model, checked against
// what the printers take (driver folders, card dots, acknowledgement lengths,
// dialects, families) and looked up by number and driver name.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Job/PrinterModel.h"

namespace {

// Compares the model table with a second, hand-written copy row by row, then finds each row again
// by number and by driver name. The two are paired by index, so a model added to one needs its row
// at the same place in the other. Facts that follow from the number or the family are worked out
// in the loop and have no field here.
struct Expected {
    int number;
    const char* driver;
    const char* folder;
    ModelFamily family;
    int replyLength;
    int dpi, width, height;
    bool duplex, tallModes;
};

const Expected kExpected[] = {
    {510, "t510c", "T510CDriver/Filter/", ModelFamily::Direct, 8, 300, 656, 1016, true, true},
    {511, "t510rw", "T510RWDriver/Filter/", ModelFamily::Rewritable, 8, 300, 648, 1016, false,
     false},
    {512, "t510k", "T510KDriver/Filter/", ModelFamily::Direct, 8, 300, 656, 1016, true, true},
    {513, "tc1580", "TC1580Driver/Filter/", ModelFamily::Direct, 8, 300, 656, 1016, true, false},
    {720, "tc3900", "TC3900Driver/Filter/", ModelFamily::Retransfer, 8, 600, 1324, 2112, true,
     false},
    {721, "tc4900", "TC4900Driver/Filter/", ModelFamily::Retransfer, 22, 600, 1324, 2112, true,
     false},
    {8100, "roro8100", "RORO8100Driver/Filter/", ModelFamily::ColourRewritable, 8, 300, 656, 1016,
     true, true},
};

TEST(PrinterModel, EveryModelOnceWithItsFacts) {
    size_t count = 0;
    const PrinterModel* rows = PrinterModels(&count);
    // Must stop the test here: the loop indexes kExpected with the table's count, so a longer
    // table would read past its end.
    ASSERT_EQ(count, sizeof kExpected / sizeof kExpected[0]);
    std::set<int> numbers;
    std::set<std::string> drivers;
    for (size_t i = 0; i < count; ++i) {
        const PrinterModel& m = rows[i];
        const Expected& e = kExpected[i];
        SCOPED_TRACE(m.number);
        EXPECT_EQ(m.number, e.number);
        EXPECT_STREQ(m.driver, e.driver);
        EXPECT_STREQ(m.folder, e.folder);
        EXPECT_EQ(m.family, e.family);
        EXPECT_EQ(m.replyLength, e.replyLength);
        EXPECT_EQ(m.dialect == CommandDialect::Framed, m.number == 721);
        EXPECT_EQ(m.dpi, e.dpi);
        EXPECT_EQ(m.cardWidth, e.width);
        EXPECT_EQ(m.cardHeight, e.height);
        EXPECT_EQ(m.duplex, e.duplex);
        EXPECT_EQ(m.tallModes, e.tallModes);
        EXPECT_EQ(m.overlayHead, m.number != 720 && m.number != 511);
        EXPECT_EQ(m.fullRibbonList, m.Retransfer());
        EXPECT_EQ(m.bottomRowFirst, m.family == ModelFamily::Direct);
        numbers.insert(m.number);
        drivers.insert(m.driver);
        // Comparing addresses proves that the lookup returns the table's own row, not an equal
        // copy.
        EXPECT_EQ(FindPrinterModel(m.number), &m);
        EXPECT_EQ(FindPrinterModel(m.driver), &m);
    }
    // A set drops repeats, so a size below count means that two rows share a number.
    EXPECT_EQ(numbers.size(), count);
    EXPECT_EQ(drivers.size(), count);
}

TEST(PrinterModel, UnknownModelsFallBackToTheDefault) {
    EXPECT_EQ(FindPrinterModel(0), nullptr);
    EXPECT_EQ(FindPrinterModel(514), nullptr);
    // Three driver names begin with this text, so a lookup by prefix would fail here.
    EXPECT_EQ(FindPrinterModel("t510"), nullptr);
    EXPECT_EQ(FindPrinterModel((const char*)nullptr), nullptr);
    EXPECT_EQ(PrinterModelOrDefault(999).number, 510);
}

}  // namespace
