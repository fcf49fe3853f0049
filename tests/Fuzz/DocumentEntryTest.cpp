// The application's card scaler (CardPage) sums each card row from its source
// rows as they come; for the pages jobs send it gives the bytes of the plain
// scale the fuzz target compares it with (every row across into a page-tall
// buffer, then down), rows skipped included.
#if TVCP_APP_LIBRARY
#include <gtest/gtest.h>

#include "../../fuzz/FuzzEntries.h"
#include "CardPage.h"
#include "support/TestSupport.h"

namespace tvcp_test {
namespace {

TEST(CardPageRows, SameBytesAsThePlainScale) {
    struct Case {
        const char* name;
        unsigned width, height, dpi, bits;
        cups_cspace_t space;
        unsigned ydpi;        // of the card
        unsigned step;        // one row in `step` given
        int orientation = 7;  // IPP orientation-requested
    } cases[] = {
        {"a4-fitted", 2480, 3508, 300, 24, CUPS_CSPACE_SRGB, 300, 1},
        {"card-design-covers", 640, 1000, 296, 24, CUPS_CSPACE_SRGB, 300, 1},
        {"landscape", 1100, 700, 300, 24, CUPS_CSPACE_SRGB, 300, 1},
        {"small-enlarged", 40, 60, 30, 8, CUPS_CSPACE_SW, 300, 1},
        {"black-based-gray", 300, 500, 150, 8, CUPS_CSPACE_K, 300, 1},
        {"one-bit", 800, 1200, 360, 1, CUPS_CSPACE_W, 300, 1},
        {"300x600-card", 1240, 1754, 150, 24, CUPS_CSPACE_SRGB, 600, 1},
        {"rows-skipped", 700, 1100, 300, 24, CUPS_CSPACE_SRGB, 300, 3},
        {"tall-and-narrow", 3, 4000, 300, 8, CUPS_CSPACE_SW, 300, 1},
        {"landscape-upright", 1100, 700, 300, 24, CUPS_CSPACE_SRGB, 300, 1, 3},
        {"portrait-turned-landscape", 700, 1100, 300, 24, CUPS_CSPACE_SRGB, 300, 2, 4},
        {"reverse-landscape", 1100, 700, 300, 8, CUPS_CSPACE_SW, 600, 1, 5},
        {"reverse-portrait-design", 640, 1000, 296, 24, CUPS_CSPACE_SRGB, 300, 1, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RasterPage page = RasterPage::Solid(c.width, c.height, 250, 240, 30, c.dpi, c.dpi);
        page.FillRect(c.width / 7, c.height / 9, c.width / 3, c.height / 5, 10, 90, 200);
        cups_page_header2_t in = page.header;
        in.cupsBitsPerPixel = c.bits;
        in.cupsBitsPerColor = c.bits == 24 ? 8 : c.bits;
        in.cupsColorSpace = c.space;
        in.cupsBytesPerLine = (c.width * c.bits + 7) / 8;
        std::vector<std::vector<uint8_t>> rows(c.height);
        CardPage card;
        std::string reason;
        ASSERT_TRUE(card.Start(510, 300, c.ydpi, in, &reason, CardPage::LayoutOf(c.orientation)))
            << reason;
        for (unsigned y = 0; y < c.height; ++y) {
            if (y % c.step != 0) continue;
            const uint8_t* rgb = page.pixels.data() + (size_t)y * page.header.cupsBytesPerLine;
            rows[y].assign(rgb, rgb + in.cupsBytesPerLine);  // any bytes of the right length
            card.AddRow(y, rows[y].data());
        }
        card.Finish();
        EXPECT_TRUE(card.pixels ==
                    tvcp_fuzz::PlainCardPage(510, 300, c.ydpi, in, rows, c.orientation));
    }
}

}  // namespace
}  // namespace tvcp_test
#endif
