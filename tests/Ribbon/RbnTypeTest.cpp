// The ribbon panel base: blank tests, band rules, compression, output sizes, the
// monochrome path and the kValid mask, driven through the real command channel.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "Ribbon/RbnType.h"
#include "RibbonFixture.h"

using namespace tvcp_test;

namespace {

// The base with the simplest ribbon order and its planes open to the test.
class BaseProducer : public RbnType {
  public:
    using RbnType::RbnType;
    // Dyes go first, and the && means a failed dye pass keeps Black from being sent. The
    // compression test relies on this order: Yellow, Magenta, Cyan, Black.
    bool SendOnePage() override { return PrintYMC() && PrintK(); }
    // The accessors hand out references, so a test can create and fill a plane in place and skip
    // the extraction steps.
    xImage& Y() { return m_xImageY; }
    xImage& M() { return m_xImageM; }
    xImage& C() { return m_xImageC; }
    xImage& K() { return m_xImageK; }
};

// 8-bit plane whose byte at (x, y) is value(x, y).
void FillPlane(xImage& plane, unsigned w, unsigned h,
               const std::function<uint8_t(unsigned, unsigned)>& value) {
    plane.Create(w, h, 8);
    for (unsigned y = 0; y < h; ++y) {
        // Calls run row by row, left to right, so a callback with state, such as a seeded
        // generator, gives the same plane on every run. Just the first w bytes of a row are
        // written, not any padding behind them.
        for (unsigned x = 0; x < w; ++x) plane.GetScanLine((int)y)[x] = value(x, y);
    }
}

uint8_t RowCode(unsigned, unsigned y) {
    // Codes run from 1 to 251, so a filled plane is never blank and neighbouring rows differ. Row
    // 10 gives 11 and row 906 gives 154, which lets a band read from the wrong end of the plane
    // show up.
    return (uint8_t)(y % 251 + 1);
}

// Plane rows as the bytes a band of `rows` rows from `start` must carry.
std::vector<uint8_t> Rows(const xImage& plane, int start, int rows) {
    const unsigned char* from = plane.GetScanLine(start);
    // Copies whole rows by pitch, so padding counts as band data. The caller must keep start +
    // rows within the plane, because the range is taken without a check.
    return std::vector<uint8_t>(from, from + (size_t)plane.GetPitch() * rows);
}

}  // namespace

// A side is worth printing once a single plane holds a single nonzero byte. The cases put that
// byte at the very start and the very end, so a scan that leaves out either edge fails.
TEST(RbnTypeBlank, IsWhiteAndSideVaild) {
    struct Case {
        const char* name;
        std::function<void(BaseProducer&)> setup;
        bool valid;
    };
    const Case cases[] = {
        {"no planes made", [](BaseProducer&) {}, false},
        {"all planes zero",
         [](BaseProducer& p) {
             for (xImage* x : {&p.Y(), &p.M(), &p.C(), &p.K()}) x->Create(64, 32, 8);
         },
         false},
        {"only K has one byte, the last",
         [](BaseProducer& p) {
             p.K().Create(64, 32, 8);
             // The index comes from GetDataSize(), so this is the final byte of the buffer and a
             // scan must run to the end to find it.
             p.K().GetBits()[p.K().GetDataSize() - 1] = 1;
         },
         true},
        {"only C has one byte, the first",
         [](BaseProducer& p) {
             p.C().Create(64, 32, 8);
             p.C().GetBits()[0] = 9;
         },
         true},
        {"Y all bytes equal but not 0",
         [](BaseProducer& p) { FillPlane(p.Y(), 64, 32, [](unsigned, unsigned) { return 7; }); },
         true},
    };
    TestJob job(JobSpec{});
    for (const Case& c : cases) {
        // Each case gets a fresh producer, so planes from one case cannot make the next one valid.
        // No page is needed because the planes are set directly.
        BaseProducer p(job.info, nullptr);
        c.setup(p);
        EXPECT_EQ(p.SideVaild(), c.valid) << c.name;
    }
    // A null plane and one that was never created both count as white, so callers need no separate
    // check for a missing plane.
    EXPECT_TRUE(RbnType::IsWhite(nullptr));
    xImage empty;
    EXPECT_TRUE(RbnType::IsWhite(&empty));
}

// Blank planes are a success with nothing to do: the calls return true and not even the area
// announcement goes out.
TEST(RbnTypePrint, BlankPlanesSendNothing) {
    // One model of each kind: with data to print, 510 announces an area before its panels, while
    // 720 sends the panels alone.
    for (int model : {510, 720}) {
        TestJob job(JobSpec().Model(model));
        CmdHandler handler((printer_e)model);
        BaseProducer p(job.info, NewPage(656, 1016));
        p.SetCmdHandler(&handler);
        for (xImage* x : {&p.Y(), &p.M(), &p.C(), &p.K()}) x->Create(656, 1016, 8);
        Sent k = Capture([&] { return p.PrintK(); });
        EXPECT_TRUE(k.ok);
        EXPECT_TRUE(k.commands.empty()) << model;
        Sent ymc = Capture([&] { return p.PrintYMC(); });
        EXPECT_TRUE(ymc.ok);
        EXPECT_TRUE(ymc.commands.empty()) << model;
    }
}

// Blankness is judged plane by plane. An empty Yellow drops just its own panel, and on 510 the dye
// area is still announced once for the other two.
TEST(RbnTypePrint, OnlyYellowBlank) {
    struct Case {
        int model;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {510,
         {"area-ymc 0,0 656x1016 dpi1", "Magenta 656x1016 top0 pt0 lzo0 erase0/0",
          "Cyan 656x1016 top0 pt0 lzo0 erase0/0"}},
        {720, {"Magenta 656x1016 top0 pt0 lzo0 erase0/0", "Cyan 656x1016 top0 pt0 lzo0 erase0/0"}},
    };
    for (const Case& c : cases) {
        TestJob job(JobSpec().Model(c.model));
        CmdHandler handler((printer_e)c.model);
        BaseProducer p(job.info, NewPage(656, 1016));
        p.SetCmdHandler(&handler);
        // Created but left unfilled, so all its bytes are zero and the panel is skipped.
        p.Y().Create(656, 1016, 8);
        FillPlane(p.M(), 656, 1016, RowCode);
        // A ramp along x that wraps at 256 (x = 300 gives 44). It differs from Magenta's row
        // codes, so sending the wrong plane under the Cyan name would fail the data check.
        FillPlane(p.C(), 656, 1016, [](unsigned x, unsigned) { return (uint8_t)x; });
        Sent s = Capture([&] { return p.PrintYMC(); });
        EXPECT_TRUE(s.ok);
        EXPECT_EQ(Briefs(s.commands), c.expected) << c.model;
        const tvcp_decode::Command* cyan = FindPanel(s.commands, "Cyan");
        // Has to be an ASSERT: the next line dereferences the pointer, and FindPanel's result is
        // null if no such panel was sent.
        ASSERT_NE(cyan, nullptr);
        EXPECT_EQ(cyan->data, Rows(p.C(), 0, 1016));
    }
}

TEST(RbnTypePrint, FailedCommandStopsTheSide) {
    // Bidirectional job; the printer acknowledges the first `acks` commands and
    // then hangs up.
    struct Case {
        const char* name;
        size_t acks;
        std::function<bool(BaseProducer&)> send;
        // Includes the command that failed, since it is written before its reply is awaited. With
        // acks = 1 the area and Yellow are both on the wire, but only the area was acknowledged.
        std::vector<std::string> written;
    };
    const Case cases[] = {
        {"failing Yellow suppresses Magenta and Cyan",
         1,
         [](BaseProducer& p) { return p.PrintYMC(); },
         {"area-ymc 0,0 656x1016 dpi1", "Yellow 656x1016 top0 pt0 lzo0 erase0/0"}},
        {"failing dye announcement sends no panel",
         0,
         [](BaseProducer& p) { return p.PrintYMC(); },
         {"area-ymc 0,0 656x1016 dpi1"}},
        {"failing K announcement sends no Black",
         0,
         [](BaseProducer& p) { return p.PrintK(); },
         {"area-k 0,0 656x1016 dpi1"}},
        {"failing Magenta suppresses Cyan",
         2,
         [](BaseProducer& p) { return p.PrintYMC(); },
         {"area-ymc 0,0 656x1016 dpi1", "Yellow 656x1016 top0 pt0 lzo0 erase0/0",
          "Magenta 656x1016 top0 pt0 lzo0 erase0/0"}},
    };
    for (const Case& c : cases) {
        // Bidi makes the handler wait for a reply to each command; that wait is where the failure
        // comes from.
        TestJob job(JobSpec().Opt("Bidi", "1"));
        CmdHandler handler(PRINTER_T510C);
        BaseProducer p(job.info, NewPage(656, 1016));
        p.SetCmdHandler(&handler);
        // All four planes carry data, so a panel missing from the output was suppressed by the
        // failure and not skipped as blank.
        for (xImage* x : {&p.Y(), &p.M(), &p.C(), &p.K()}) FillPlane(*x, 656, 1016, RowCode);
        // With acks = 2 the list is Ack, Ack, empty: the area and Yellow succeed, Magenta gets no
        // answer, and Cyan must not follow.
        std::vector<std::vector<uint8_t>> replies(c.acks, Ack());
        replies.push_back({});  // then the back channel ends
        Sent s = Capture([&] { return c.send(p); }, replies);
        EXPECT_FALSE(s.ok) << c.name;
        EXPECT_EQ(Briefs(s.commands), c.written) << c.name;
    }
}

// The band's place on the card is the same for both models, but the plane row it starts from is
// not. 510 counts from the far end of the plane: 1016 - 10 - 100 = 906. 720 starts at row 10
// itself. For a full-height band both come to 0.
TEST(RbnTypePrint, BandStartRows) {
    struct Case {
        int model;
        // The last two members act as width and height, not as right and bottom edges: {0, 10,
        // 656, 100} is sent as 656x100 at top 10.
        tagXRECT band;
        int startRow;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {510,
         {0, 0, 656, 1016},
         0,
         {"area-k 0,0 656x1016 dpi1", "Black 656x1016 top0 pt0 lzo0 erase0/0",
          "area-ymc 0,0 656x1016 dpi1", "Yellow 656x1016 top0 pt0 lzo0 erase0/0"}},
        {720,
         {0, 0, 656, 1016},
         0,
         {"Black 656x1016 top0 pt0 lzo0 erase0/0", "Yellow 656x1016 top0 pt0 lzo0 erase0/0"}},
        {510,
         {0, 10, 656, 100},
         906,
         {"area-k 0,10 656x100 dpi1", "Black 656x100 top10 pt0 lzo0 erase0/0",
          "area-ymc 0,10 656x100 dpi1", "Yellow 656x100 top10 pt0 lzo0 erase0/0"}},
        {720,
         {0, 10, 656, 100},
         10,
         {"Black 656x100 top10 pt0 lzo0 erase0/0", "Yellow 656x100 top10 pt0 lzo0 erase0/0"}},
    };
    for (const Case& c : cases) {
        TestJob job(JobSpec().Model(c.model));
        CmdHandler handler((printer_e)c.model);
        BaseProducer p(job.info, NewPage(656, 1016));
        p.SetCmdHandler(&handler);
        FillPlane(p.K(), 656, 1016, RowCode);
        FillPlane(p.Y(), 656, 1016, RowCode);
        // Black is sent first here, unlike in SendOnePage, so the expected lists start with the K
        // commands.
        Sent s = Capture([&] { return p.PrintK(c.band) && p.PrintYMC(c.band); });
        ASSERT_TRUE(s.ok);
        EXPECT_EQ(Briefs(s.commands), c.expected) << c.model;
        const auto* black = FindPanel(s.commands, "Black");
        const auto* yellow = FindPanel(s.commands, "Yellow");
        ASSERT_TRUE(black && yellow);
        // band.bottom is passed as the row count. For the short band on 510 the data must begin
        // with code 154, on 720 with code 11.
        EXPECT_EQ(black->data, Rows(p.K(), c.startRow, c.band.bottom)) << c.model;
        EXPECT_EQ(yellow->data, Rows(p.Y(), c.startRow, c.band.bottom)) << c.model;
    }
}

TEST(RbnTypePrint, BandOutsidePlaneIsRefused) {
    // Rows 1000..1099 of a 1016-row plane would be read past its buffer.
    TestJob job(JobSpec().Model(720));
    CmdHandler handler(PRINTER_TC3900);
    BaseProducer p(job.info, NewPage(656, 1016));
    p.SetCmdHandler(&handler);
    FillPlane(p.K(), 656, 1016, RowCode);
    FillPlane(p.Y(), 656, 1016, RowCode);
    tagXRECT band = {0, 1000, 656, 100};
    // The || is deliberate: PrintYMC runs only after PrintK has refused, and the result is false
    // only if both refuse. With && the dye pass would not be reached.
    Sent s = Capture([&] { return p.PrintK(band) || p.PrintYMC(band); });
    EXPECT_FALSE(s.ok);
    // The range is checked before anything is written, so a refused band leaves no announcement or
    // partial panel behind.
    EXPECT_TRUE(s.commands.empty());
}

// Without a command handler a side that has data must fail. The planes are filled because a blank
// one returns true before any channel is needed.
TEST(RbnTypePrint, NoChannelFails) {
    TestJob job(JobSpec{});
    BaseProducer p(job.info, NewPage(656, 1016));
    FillPlane(p.K(), 656, 1016, RowCode);
    FillPlane(p.C(), 656, 1016, RowCode);
    EXPECT_FALSE(p.PrintK());
    EXPECT_FALSE(p.PrintYMC());
}

// With the option on, Black is compressed on all three models but the dyes just on 720 and 721.
// With it off, every panel goes raw.
TEST(RbnTypeCompress, BandsCompressedByModel) {
    struct Case {
        int model;
        bool compressOption;
        bool blackCompressed;
        bool dyeCompressed;
    };
    const Case cases[] = {
        {510, true, true, false},   {720, true, true, true},    {721, true, true, true},
        {510, false, false, false}, {720, false, false, false},
    };
    for (const Case& c : cases) {
        TestJob job(JobSpec().Model(c.model).Opt("CompressData", c.compressOption ? "1" : "0"));
        CmdHandler handler((printer_e)c.model);
        BaseProducer p(job.info, NewPage(656, 1016));
        p.SetCmdHandler(&handler);
        // Stripes compress well.
        auto stripes = [](unsigned x, unsigned y) {
            // A checkerboard of cells 16 wide and 8 high: (16, 0) gives 1 % 2, so 255, while (16,
            // 8) gives 2 % 2, so 0.
            return (uint8_t)(((x / 16 + y / 8) % 2) * 255);
        };
        // All planes get the same picture, which lets the K plane serve as the reference for every
        // panel in the loop below.
        for (xImage* x : {&p.Y(), &p.M(), &p.C(), &p.K()}) FillPlane(*x, 656, 1016, stripes);
        Sent s = Capture([&] { return p.SendOnePage(); });
        ASSERT_TRUE(s.ok) << c.model;
        ASSERT_EQ(PanelNames(s.commands),
                  (std::vector<std::string>{"Yellow", "Magenta", "Cyan", "Black"}));
        for (const auto& cmd : s.commands) {
            // On 510 the captured list also holds area announcements, which carry no band to
            // compare.
            if (cmd.kind != tvcp_decode::Kind::Panel) continue;
            const bool want = cmd.name == "Black" ? c.blackCompressed : c.dyeCompressed;
            EXPECT_EQ(cmd.compressed, want) << c.model << " " << cmd.name;
            // Whatever went on the wire, the decoded band is the raw band.
            EXPECT_EQ(cmd.data, Rows(p.K(), 0, 1016)) << c.model << " " << cmd.name;
            if (want) {
                // dataLength is the size on the wire, so this proves that compression really saved
                // bytes and that the flag is not merely set.
                EXPECT_LT(cmd.dataLength, p.K().GetDataSize());
            }
        }
    }
}

// Pins the exact limit of CompressPrintData: output as long as the input is accepted, one byte
// more is refused. Such inputs are rare, so the test searches for them with the same compressor.
TEST(RbnTypeCompress, LongerOutputIsRefused) {
    // LZO must be initialised before use, and this test calls lzo1x_1_compress directly, ahead of
    // any call through the producer.
    EnsureLzo();
    TestJob job(JobSpec{});
    BaseProducer p(job.info, nullptr);

    // Look for inputs whose LZO1X-1 output is exactly as long as the input, and one
    // byte longer: random bytes, a copy of their first bytes (one short match) and a
    // random tail whose length moves the literal-run headers by single bytes.
    std::vector<unsigned char> work(LZO1X_1_MEM_COMPRESS);
    auto lzoLength = [&](const std::vector<unsigned char>& in) {
        // This is LZO's worst-case growth, in + in/16 + 64 + 3. An input of 160 bytes gets 160 +
        // 10 + 67 = 237, so incompressible data cannot overrun the buffer.
        std::vector<unsigned char> out(in.size() + in.size() / 16 + 67);
        lzo_uint len = out.size();
        lzo1x_1_compress(in.data(), in.size(), out.data(), &len, work.data());
        return (size_t)len;
    };
    std::vector<unsigned char> equal, longer;
    // The search ends once both inputs are found. The inner loops still run out, and the empty()
    // checks below keep the first hit of each kind.
    for (size_t head = 10; head < 24 && (equal.empty() || longer.empty()); ++head) {
        // copy must not exceed head, or in[i] would repeat bytes that were themselves copied. With
        // head = 10, copy runs from 8 to 10.
        for (size_t copy = 8; copy < 14 && copy <= head; ++copy) {
            for (size_t tail = 0; tail < 600; ++tail) {
                // The seed depends only on the three lengths, so the search finds the same inputs
                // on every run: head 10, tail 0, copy 8 gives 70 + 0 + 800000 = 800070.
                std::mt19937 rng((unsigned)(head * 7 + tail * 1000 + copy * 100000));
                std::vector<unsigned char> in;
                for (size_t i = 0; i < head; ++i) in.push_back((unsigned char)rng());
                for (size_t i = 0; i < copy; ++i) in.push_back(in[i]);
                for (size_t i = 0; i < tail; ++i) in.push_back((unsigned char)rng());
                const size_t len = lzoLength(in);
                if (len == in.size() && equal.empty()) equal = in;
                if (len == in.size() + 1 && longer.empty()) longer = in;
            }
        }
    }
    // If the search found nothing, the calls below would be testing empty input instead of the
    // limit, so the test stops here.
    ASSERT_FALSE(equal.empty());
    ASSERT_FALSE(longer.empty());

    unsigned char* dst = nullptr;
    unsigned long dstLen = 0;
    EXPECT_TRUE(p.CompressPrintData(equal.data(), equal.size(), &dst, &dstLen));
    EXPECT_NE(dst, nullptr);
    EXPECT_EQ(dstLen, equal.size());
    // On success the caller owns the output buffer and must release it with free(), not delete[].
    free(dst);

    // Cleared because it still holds the freed address; otherwise the null check after the refused
    // call would say nothing about that call.
    dst = nullptr;
    EXPECT_FALSE(p.CompressPrintData(longer.data(), longer.size(), &dst, &dstLen));
    EXPECT_EQ(dst, nullptr);

    // A null source with a nonzero length is refused as well, and the output pointer stays null.
    EXPECT_FALSE(p.CompressPrintData(nullptr, 100, &dst, &dstLen));
    EXPECT_EQ(dst, nullptr);
}

// Data that will not shrink is not an error for PrintK: the band goes out uncompressed and the
// side still succeeds.
TEST(RbnTypeCompress, IncompressibleBlackGoesRaw) {
    TestJob job(JobSpec().Opt("CompressData", "1"));
    CmdHandler handler(PRINTER_T510C);
    BaseProducer p(job.info, NewPage(656, 1016));
    p.SetCmdHandler(&handler);
    std::mt19937 rng(1);
    // Random bytes give LZO no useful matches, and the fixed seed keeps the plane the same from
    // run to run.
    FillPlane(p.K(), 656, 1016, [&](unsigned, unsigned) { return (uint8_t)rng(); });
    Sent s = Capture([&] { return p.PrintK(); });
    ASSERT_TRUE(s.ok);
    const auto* black = FindPanel(s.commands, "Black");
    ASSERT_NE(black, nullptr);
    EXPECT_FALSE(black->compressed);
    EXPECT_EQ(black->dataLength, p.K().GetDataSize());
    EXPECT_EQ(black->data, Rows(p.K(), 0, 1016));
}

// Resizing treats the two directions differently. Shrinking ends in a threshold that leaves pure 0
// and 255, enlarging keeps the grey values, and a plane already at the right size is left alone,
// faint values included.
TEST(RbnTypeOutputSize, KToOutputSize) {
    struct Case {
        const char* name;
        int model;
        unsigned w, h;     // K plane before
        unsigned ow, oh;   // mono output size of the job
        bool thresholded;  // only 0 and 255 afterwards
    };
    const Case cases[] = {
        {"shrink: Lanczos then threshold 55", 510, 1312, 2032, 656, 1016, true},
        {"enlarge: box, no threshold", 720, 662, 1056, 1324, 2112, false},
        {"same size: unchanged", 510, 656, 1016, 656, 1016, false},
    };
    for (const Case& c : cases) {
        TestJob job(JobSpec().Model(c.model));
        BaseProducer p(job.info, nullptr);
        // Left third 40 (faint), middle third 100, right third 255.
        FillPlane(p.K(), c.w, c.h, [&](unsigned x, unsigned) {
            // 40 and 100 lie on either side of the threshold of 55: after shrinking, the first
            // must become 0 and the second 255.
            return (uint8_t)(x < c.w / 3 ? 40 : x < 2 * c.w / 3 ? 100 : 255);
        });
        p.KToOutputSize();
        ASSERT_EQ(p.K().GetWidth(), c.ow) << c.name;
        ASSERT_EQ(p.K().GetHeight(), c.oh) << c.name;
        const unsigned y = c.oh / 2;
        if (c.thresholded) {
            // Samples are taken in the middle of a third (columns 109 and 328 of 656), far from
            // the edges where the filter blends neighbouring values.
            EXPECT_EQ(Byte(p.K(), c.ow / 6, y), 0) << c.name;
            EXPECT_EQ(Byte(p.K(), c.ow / 2, y), 255) << c.name;
            EXPECT_TRUE(PlaneIs(p.K(), [&](unsigned x, unsigned yy) {
                int v = Byte(p.K(), x, yy);
                // PlaneIs compares each byte with the returned value. An allowed byte returns
                // itself and so matches; -1 can equal no byte, so any grey value fails.
                return v == 0 || v == 255 ? v : -1;
            })) << c.name;
        } else {
            // 662x1056 to 1324x2112 is an exact doubling, so box resampling repeats pixels and 40
            // and 100 come through unchanged.
            EXPECT_EQ(Byte(p.K(), c.ow / 6, y), 40) << c.name;
            EXPECT_EQ(Byte(p.K(), c.ow / 2, y), 100) << c.name;
        }
        EXPECT_EQ(Byte(p.K(), c.ow - 1, y), 255) << c.name;
    }
}

// Rebuilds the expected K plane with the image class alone and compares it byte for byte with what
// CreatePage made. The mono resolution mode selects the ordered-dither level; the other two
// halftones take no level.
TEST(RbnTypeMono, DitherByModeAndHalftone) {
    struct Case {
        const char* name;
        JobSpec spec;
        int halftone;
        int level;  // ordered-dither level expected (halftone 1)
    };
    const Case cases[] = {
        {"mono mode 1 -> level 0", JobSpec(), 1, 0},
        {"mono mode 2 -> level 1", JobSpec().Opt("ResolutionMono", "2"), 1, 1},
        {"mono mode 4 -> level 2", JobSpec().Opt("ResolutionMono", "4"), 1, 2},
        {"mono mode 0 -> level 3", JobSpec().Model(720), 1, 3},
        {"halftone 2: threshold", JobSpec(), 2, -1},
        {"halftone 0: error diffusion", JobSpec(), 0, -1},
    };
    for (const Case& c : cases) {
        // Copied because the cases are const and further options are added to the spec.
        JobSpec spec = c.spec;
        spec.Opt("MonoPrint", "1").Opt("Halftone", std::to_string(c.halftone));
        TestJob job(spec);
        DriverRoot root;
        root.Folder(job.info);
        const unsigned w = IsRetransfer(spec.model) ? 1324 : 656;
        const unsigned h = IsRetransfer(spec.model) ? 2112 : 1016;
        xImage* page = MakePage(PageKind::Gradient, w, h);
        FillRect(*page, 0, 0, w, h / 10, {0, 0, 0});
        // The reference needs the untouched page, so it is copied before the producer receives the
        // original.
        xImage original(*page);
        BaseProducer p(job.info, page);
        p.CreatePage();

        auto expected = [&](int halftone, int level) {
            xImage ref(original);
            // Scaling comes before dithering, so the dots lie on the output grid. The other way
            // round, resampling would blur them into grey.
            ref.Resample(job.info.OutputMonoWidth(), job.info.OutputMonoHeight(),
                         xImage::IM_LANCZOS);
            if (halftone == 1) {
                ref.OrderDitherByte(level);
            } else {
                ref.Dither(halftone == 2 ? 2 : 0);
                ref.ToGray();
            }
            xImage k;
            ref.ExtractBlack(nullptr, &k, 0, 0, 0);
            return k;
        };
        xImage want = expected(c.halftone, c.level);
        ASSERT_EQ(p.K().GetWidth(), (unsigned)job.info.OutputMonoWidth()) << c.name;
        ASSERT_EQ(p.K().GetHeight(), (unsigned)job.info.OutputMonoHeight()) << c.name;
        EXPECT_TRUE(PlaneIs(p.K(), [&](unsigned x, unsigned y) { return Byte(want, x, y); }))
            << c.name;
        if (c.halftone == 1) {
            // The levels give different dots, so the level chosen is the one checked.
            xImage other = expected(1, (c.level + 1) % 4);
            EXPECT_FALSE(PlaneIs(other, [&](unsigned x, unsigned y) { return Byte(want, x, y); }))
                << c.name;
        }
        // A mono page leaves the dye planes uncreated, so just the K plane has anything to send.
        EXPECT_TRUE(p.Y().IsEmpty() && p.M().IsEmpty() && p.C().IsEmpty()) << c.name;
    }
}

// The mask decides which black pixels move to K. On an all-black page the K plane is therefore a
// picture of the mask after turning, fitting and choosing the side's file.
TEST(RbnTypeMask, KValidShapesBlack) {
    struct Case {
        const char* name;
        JobSpec spec;
        const char* maskName;  // written to the driver folder; null: no mask
        // The landscape case stores 1016x656 for a page of 656x1016, and the half-size case
        // 328x508.
        unsigned mw, mh;       // mask size as stored
        std::function<bool(unsigned, unsigned)> maskBlack;
        std::function<bool(unsigned, unsigned)> kExpected;  // on the page's grid
    };
    const unsigned W = 656, H = 1016;
    const Case cases[] = {
        {"missing mask: all black to K", JobSpec(), nullptr, 0, 0, nullptr,
         [](unsigned, unsigned) { return true; }},
        {"portrait mask, black top half", JobSpec(), "kValid.bmp", W, H,
         [=](unsigned, unsigned y) { return y < H / 2; },
         [=](unsigned, unsigned y) { return y < H / 2; }},
        {"landscape mask turned by -90", JobSpec(), "kValid.bmp", H, W,
         // Right half of the landscape mask: its columns become the page's rows;
         // column 0 takes the mask's (0, 0), which is white.
         [=](unsigned x, unsigned) { return x >= H / 2; },
         [=](unsigned x, unsigned y) { return y >= H / 2 && x >= 1; }},
        {"half-size mask fitted with box resampling", JobSpec(), "kValid.bmp", W / 2, H / 2,
         [=](unsigned x, unsigned) { return x < W / 4; },
         [=](unsigned x, unsigned) { return x < W / 2; }},
        {"180-degree side turns the mask", JobSpec().Opt("Rotation", "3"), "kValid.bmp", W, H,
         [=](unsigned x, unsigned y) { return x < W / 2 && y < H / 2; },
         [=](unsigned x, unsigned y) { return x >= W / 2 && y >= H / 2; }},
        {"back side uses kValidR.bmp", JobSpec().Opt("DualSidePrinting", "1").Page(2),
         "kValidR.bmp", W, H, [=](unsigned x, unsigned) { return x < 100; },
         [=](unsigned x, unsigned) { return x < 100; }},
        {"front of a duplex job ignores kValidR.bmp", JobSpec().Opt("DualSidePrinting", "1"),
         "kValidR.bmp", W, H, [=](unsigned x, unsigned) { return x < 100; },
         [](unsigned, unsigned) { return true; }},
    };
    for (const Case& c : cases) {
        TestJob job(c.spec);
        DriverRoot root;
        root.Folder(job.info);
        if (c.maskName) {
            ASSERT_TRUE(root.WriteMask(job.info, c.maskName, MakeMask(c.mw, c.mh, c.maskBlack)));
        }
        LogCapture log;
        BaseProducer p(job.info, NewPage(W, H, {0, 0, 0}));
        ASSERT_TRUE(p.ExtractK(job.info.KValidMaskPath().c_str())) << c.name;
        EXPECT_TRUE(PlaneIs(p.K(), [&](unsigned x, unsigned y) {
            return c.kExpected(x, y) ? 255 : 0;
        })) << c.name;
        // Black that went to K is white on the page; the rest stays black.
        EXPECT_EQ(PixelOf(*p.PageImage(), 300, 10).r, c.kExpected(300, 10) ? 255 : 0) << c.name;
        // The mask counts as loaded if the file written is the one this side looks for; substr
        // strips the folder to leave the bare name. The test on maskName comes first because a
        // std::string must not be built from null.
        const bool loaded =
            c.maskName && std::string(c.maskName) ==
                              job.info.KValidMaskPath().substr(job.info.ConfigFolder().size());
        EXPECT_EQ(log.Has("Load kValid bitmap failed"), !loaded) << c.name;
    }
}

TEST(RbnTypeMask, RetransferModelsFlipTheMask) {
    // Mask rows are stored bottom-up; on 720/721 the page's row 0 is the card's top.
    for (int model : {720, 721, 510}) {
        // Raster gives all three models the same 656x1016 grid as the mask, so flipping is the one
        // difference between them.
        TestJob job(JobSpec().Model(model).Raster(656, 1016, 300));
        DriverRoot root;
        ASSERT_TRUE(
            root.WriteMask(job.info, "kValid.bmp",
                           MakeMask(656, 1016, [](unsigned, unsigned y) { return y < 100; })));
        BaseProducer p(job.info, NewPage(656, 1016, {0, 0, 0}));
        ASSERT_TRUE(p.ExtractK(job.info.KValidMaskPath().c_str()));
        const bool flip = IsRetransfer(model);
        EXPECT_TRUE(PlaneIs(p.K(), [&](unsigned, unsigned y) {
            // The mask's 100 black rows, 0 to 99, land on rows 916 to 1015 when flipped, as 1016 -
            // 100 = 916.
            return (flip ? y >= 916 : y < 100) ? 255 : 0;
        })) << model;
    }
}

// Masks are kept from card to card of a job: the second card gets the same black
// as the first, and a mask file replaced between the cards is read again.
TEST(RbnTypeMask, KeptMaskFollowsItsFile) {
    TestJob job(JobSpec().Raster(656, 1016, 300));
    DriverRoot root;
    const auto topRows = [](unsigned, unsigned y) { return y < 100; };
    // Crosses topRows instead of resembling it, so a stale mask would differ from the new one over
    // most of the marked area.
    const auto leftColumns = [](unsigned x, unsigned) { return x < 50; };
    ASSERT_TRUE(root.WriteMask(job.info, "kValid.bmp", MakeMask(656, 1016, topRows)));
    const std::string path = job.info.KValidMaskPath();
    for (int card = 0; card < 2; ++card) {
        // A new producer and page for each card, so a mask kept between cards has to live outside
        // the producer.
        BaseProducer p(job.info, NewPage(656, 1016, {0, 0, 0}));
        ASSERT_TRUE(p.ExtractK(path.c_str()));
        EXPECT_TRUE(PlaneIs(p.K(), [&](unsigned x, unsigned y) { return topRows(x, y) ? 255 : 0; }))
            << "card " << card;
    }
    // Replaced as installers do: a new file renamed over the old name.
    ASSERT_TRUE(root.WriteMask(job.info, "kValid.new.bmp", MakeMask(656, 1016, leftColumns)));
    // The path string stays the same while the file behind it changes, so a kept mask cannot be
    // matched by name alone.
    ASSERT_EQ(rename((root.Folder(job.info) + "kValid.new.bmp").c_str(), path.c_str()), 0);
    BaseProducer p(job.info, NewPage(656, 1016, {0, 0, 0}));
    ASSERT_TRUE(p.ExtractK(path.c_str()));
    EXPECT_TRUE(
        PlaneIs(p.K(), [&](unsigned x, unsigned y) { return leftColumns(x, y) ? 255 : 0; }));
    // Removed: the black is taken everywhere again.
    ASSERT_EQ(unlink(path.c_str()), 0);
    // A fresh page is needed: the extraction above has already turned part of the previous one
    // white.
    BaseProducer q(job.info, NewPage(656, 1016, {0, 0, 0}));
    ASSERT_TRUE(q.ExtractK(path.c_str()));
    EXPECT_TRUE(PlaneIs(q.K(), [](unsigned, unsigned) { return 255; }));
}

// The same page is extracted as front and as back. 20 is within the back limit of 25, while the
// front ignores the BackBlackVaild options and leaves the pixel out of K.
TEST(RbnTypeMask, BackSideThresholds) {
    // A near-black (20, 20, 20) counts as black only with the back thresholds of 25.
    for (int page : {1, 2}) {
        TestJob job(JobSpec()
                        .Opt("DualSidePrinting", "1")
                        .Page(page)
                        .Opt("BackBlackVaildR", "25")
                        .Opt("BackBlackVaildG", "25")
                        .Opt("BackBlackVaildB", "25"));
        DriverRoot root;
        root.Folder(job.info);
        BaseProducer p(job.info, NewPage(656, 1016, {20, 20, 20}));
        ASSERT_TRUE(p.ExtractK(job.info.KValidMaskPath().c_str()));
        EXPECT_EQ(Byte(p.K(), 10, 10), page == 2 ? 255 : 0) << "page " << page;
    }
}

// A missing profile does not stop the page. The log shows that the transform was tried, and the
// planes must still come from the original colours.
TEST(RbnTypeCms, ProfilesFromTheDriverFolder) {
    for (bool cms : {true, false}) {
        TestJob job(JobSpec().Opt("CMS", cms ? "1" : "0"));
        DriverRoot root;
        const std::string folder = root.Folder(job.info);
        LogCapture log;
        xImage* page = MakePage(PageKind::Gradient, 656, 1016);
        xImage original(*page);
        BaseProducer p(job.info, page);
        p.ColorTransform();
        const std::string line =
            "Use cms pathIn:" + folder + "sRGB.icc, pathOut:" + folder + "cms.icc";
        // The line is expected although neither file exists, so it reports the paths chosen and
        // not a successful load.
        EXPECT_EQ(log.Has(line), cms);
        // The profiles are missing: the page goes on untransformed.
        ASSERT_TRUE(p.ExtractYMC());
        EXPECT_TRUE(PlaneIs(
            p.Y(), [&](unsigned x, unsigned y) { return 255 - PixelOf(original, x, y).b; }));
    }
}

TEST(RbnTypeCms, TransformsFromSrgbToTheCardProfile) {
    // sRGB in, a linear-gamma RGB card profile out: mid tones get darker.
    TestJob job(JobSpec().Opt("CMS", "1"));
    DriverRoot root;
    const std::string folder = root.Folder(job.info);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsCIExyY white = {0.3127, 0.3290, 1.0};
    // Primaries and white point match sRGB, which leaves the tone curve as the one real
    // difference. An sRGB value of 128 is about 0.216 in linear light, or roughly 55 of 255.
    cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE card = cmsCreateRGBProfile(&white, &primaries, curves);
    ASSERT_TRUE(cmsSaveProfileToFile(srgb, (folder + "sRGB.icc").c_str()));
    ASSERT_TRUE(cmsSaveProfileToFile(card, (folder + "cms.icc").c_str()));
    // One curve serves all three channels, so it is freed once, after both profiles have been
    // written.
    cmsFreeToneCurve(linear);
    cmsCloseProfile(srgb);
    cmsCloseProfile(card);

    xImage* page = MakePage(PageKind::Gradient, 656, 1016);
    auto transformed = [&](const char* in, const char* out) {
        // Works on a copy, and both references are made before the producer transforms the page;
        // later copies would be transformed twice.
        xImage ref(*page);
        ref.ColorTransform((folder + in).c_str(), (folder + out).c_str());
        return ref;
    };
    const xImage want = transformed("sRGB.icc", "cms.icc");
    const xImage swapped = transformed("cms.icc", "sRGB.icc");
    BaseProducer p(job.info, page);
    p.ColorTransform();
    auto same = [](const xImage& a, const xImage& b) {
        // Reads as many bytes as a holds, so both images must have the same size. Here all of them
        // come from one page.
        return std::equal(a.GetBits(), a.GetBits() + a.GetDataSize(), b.GetBits());
    };
    EXPECT_TRUE(same(*p.PageImage(), want));
    // Shows that direction matters for this pair of profiles; without it, swapped paths could pass
    // the check above.
    EXPECT_FALSE(same(want, swapped));
    EXPECT_LT(PixelOf(*p.PageImage(), 328, 508).b, 128);  // blue was 128
}

TEST(RbnTypeLifecycle, PageOwnershipAndMissingPage) {
    TestJob job(JobSpec{});
    // Set up before any producer exists, so it also catches what their destructors log.
    LogCapture log;
    {
        BaseProducer noPage(job.info, nullptr);
        // With no page, the extraction steps report failure and the create steps simply return,
        // leaving a side with nothing to print.
        EXPECT_FALSE(noPage.ExtractK(nullptr));
        EXPECT_FALSE(noPage.ExtractYMC());
        EXPECT_FALSE(noPage.YMCToOutputSize());
        noPage.CreatePage();
        noPage.CreateMonoPage();
        EXPECT_FALSE(noPage.SideVaild());
    }
    // The inner scope has ended, so the destructor has run. It logs a deletion only when there was
    // a page to delete.
    EXPECT_FALSE(log.Has("Delete xImage instance in ribbon type."));
    {
        BaseProducer p(job.info, NewPage(8, 8));
        EXPECT_EQ(p.PrintType(), PRINT_TYPE_NORMAL);
        p.CreatePage();  // the base prepares nothing
        EXPECT_FALSE(p.SideVaild());
        // The base versions of these steps do nothing and report success, so a ribbon type without
        // them does not stop the job.
        EXPECT_TRUE(p.CombiMask(nullptr));
        EXPECT_TRUE(p.SendSplitFirstPart());
        EXPECT_TRUE(p.SendSplitSecondPart());
    }
    EXPECT_TRUE(log.Has("Method CreateNormalPage"));
    // The producer owns the page it was given and deletes it on destruction, so tests must not
    // delete it or use it after the producer is gone.
    EXPECT_TRUE(log.Has("Delete xImage instance in ribbon type."));
}
