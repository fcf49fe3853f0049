// Size limits of the image layer and the safe reading of ICC profiles: inputs that
// claim huge sizes in a few bytes, or files that would block or flood the reader,
// are refused up front with an error line, and nothing is allocated for them.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "Image/BmpReader.h"
#include "Image/ImageTone.h"
#include "Image/Resampler.h"
#include "Image/ximage.h"
#include "ImageTestUtil.h"
#include "Log/Log.h"
#include "support/TestSupport.h"

using namespace image_test;

namespace {

// The log facility writing into a private folder for the test's lifetime.
class LimitsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto* log = log4z::ILog4zManager::getInstance();
        log->stop();
        log->setLoggerPath(log4z::LOG4Z_MAIN_LOGGER_ID, m_logDir.path().c_str());
        log->setLoggerName(log4z::LOG4Z_MAIN_LOGGER_ID, "cp");
        m_logging = log->start();
        EXPECT_TRUE(m_logging) << "the error lines are part of what is tested";
    }
    void TearDown() override { log4z::ILog4zManager::getInstance()->stop(); }

    // One error line holding `text` (when the log runs in this process).
    void ExpectErrorLine(const std::string& text) {
        if (!m_logging) return;
        log4z::ILog4zManager::getInstance()->flush();  // the log buffers its records
        const std::string log = tvcp_test::ReadFile(m_logDir.file("cp.log"));
        const std::vector<std::string> lines = tvcp_test::LogLinesWith(log, text);
        ASSERT_EQ(lines.size(), 1u) << log;
        EXPECT_NE(lines[0].find("LOG_ERROR"), std::string::npos) << lines[0];
    }

    tvcp_test::TempDir m_dir;
    tvcp_test::TempDir m_logDir;
    bool m_logging = false;
};

void Put(std::vector<uint8_t>& f, size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) f[at + (size_t)i] = (uint8_t)(v >> (8 * i));
}

// A run-length encoded BMP of the claimed size whose stream is only the
// end-of-bitmap code: a few hundred bytes that name every pixel.
std::vector<uint8_t> TinyRle(int32_t width, int32_t height, bool rle4) {
    const unsigned colours = rle4 ? 16 : 256;
    std::vector<uint8_t> f(14 + 40 + 4 * colours, 0);
    f[0] = 'B';
    f[1] = 'M';
    Put(f, 10, (uint32_t)f.size(), 4);
    Put(f, 14, 40, 4);
    Put(f, 18, (uint32_t)width, 4);
    Put(f, 22, (uint32_t)height, 4);
    Put(f, 26, 1, 2);
    Put(f, 28, rle4 ? 4 : 8, 2);
    Put(f, 30, rle4 ? 2 : 1, 4);
    for (unsigned i = 0; i < colours; ++i)
        f[54 + 4 * i] = f[55 + 4 * i] = f[56 + 4 * i] = (uint8_t)i;
    f.push_back(0);
    f.push_back(1);  // end of bitmap
    Put(f, 2, (uint32_t)f.size(), 4);
    return f;
}

TEST_F(LimitsTest, TinyRunLengthFileClaimingAHugeImageIsRefusedBeforeAllocation) {
    // 32768 x 16384 pixels in 378 bytes (RLE4: the size of the file that once took
    // 1.85 GB and seven seconds per load).
    const std::vector<uint8_t> file = TinyRle(32768, 16384, true);
    EXPECT_EQ(file.size(), 14u + 40 + 64 + 2);
    const std::string path = m_dir.file("oValid.bmp");
    ASSERT_TRUE(tvcp_test::WriteFile(path, file));
    xImage mask;
    EXPECT_FALSE(mask.Load(path.c_str()));
    EXPECT_TRUE(mask.IsEmpty());
    ExpectErrorLine("32768x16384 at 4 bits is over the limit of 16777216 pixels");

    // At the limit the same kind of file is read: 4096 x 4096 is 2^24 pixels.
    xImage atLimit;
    EXPECT_TRUE(BmpReader::Decode(TinyRle(4096, 4096, false).data(),
                                  TinyRle(4096, 4096, false).size(), atLimit));
    EXPECT_EQ(atLimit.GetWidth(), 4096u);
    EXPECT_EQ(atLimit.GetHeight(), 4096u);
}

TEST_F(LimitsTest, FilesLargerThanTheBiggestImageAreNotRead) {
    EXPECT_EQ(BmpReader::MAX_FILE_BYTES, xImage::MAX_BYTES + 65536);
    const std::string path = m_dir.file("kValid.bmp");
    ASSERT_TRUE(tvcp_test::WriteFile(path, TinyRle(16, 16, false)));
    // A sparse file one byte past the limit: refused from its size, never read.
    ASSERT_EQ(truncate(path.c_str(), (off_t)BmpReader::MAX_FILE_BYTES + 1), 0);
    xImage mask;
    EXPECT_FALSE(mask.Load(path.c_str()));
    ExpectErrorLine("bytes, not 1 to 67174400: " + path);
}

TEST_F(LimitsTest, CreateRefusesSizesOverTheLimits) {
    struct Case {
        unsigned width, height, bpp;
        bool made;
    };
    const Case cases[] = {
        {4096, 4096, 24, true},   // 2^24 pixels, 48 MiB
        {4097, 4096, 8, false},   // one column of pixels too many
        {1, 1u << 24, 24, true},  // rows of 4 bytes: exactly 64 MiB
        {1u << 25, 1, 1, false},  // 4 MiB of bits, but 2^25 pixels
        {0, 10, 8, false},        // no image, and no error either
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        xImage image;
        EXPECT_TRUE(image.Create(c.width, c.height, c.bpp));  // true even when refused
        EXPECT_EQ(!image.IsEmpty(), c.made);
    }
    ExpectErrorLine("Create: image of 4097x4096 at 8 bits refused");
    ExpectErrorLine("Create: image of 33554432x1 at 1 bits refused");
}

TEST_F(LimitsTest, ResamplingPastTheLimitsLeavesTheImage) {
    // A target over MAX_PIXELS.
    xImage page = Filled(64, 64, 24, 90);
    const std::vector<unsigned char> before = Bytes(page);
    EXPECT_TRUE(page.Resample(8192, 4096, xImage::IM_LANCZOS));
    EXPECT_EQ(Bytes(page), before);
    ExpectErrorLine("Resample: image of 8192x4096 at 24 bits refused");

    // A long thin palette mask brought to the card: the rows pass would run two
    // million times over the whole card width. Refused from the estimate alone.
    xImage thin;
    thin.Create(1, 1u << 21, 1);
    ASSERT_FALSE(thin.IsEmpty());
    EXPECT_GT(Resampler::Estimate(1, 1u << 21, 656, 1016, 1, Resampler::BOX).taps,
              Resampler::MAX_WORK_TAPS);
    EXPECT_TRUE(thin.Resample(656, 1016, xImage::IM_BOX));
    EXPECT_EQ(thin.GetWidth(), 1u);
    EXPECT_EQ(thin.GetHeight(), 1u << 21);
    ExpectErrorLine("Resample of 1x2097152 to 656x1016 refused");

    // What the filter does every page stays far inside the limits.
    const Resampler::Cost card = Resampler::Estimate(1324, 2112, 656, 1016, 3, Resampler::LANCZOS);
    EXPECT_LT(card.taps, Resampler::MAX_WORK_TAPS / 4);
    EXPECT_LT(card.bytes, Resampler::MAX_WORK_BYTES / 4);
    const Resampler::Cost up = Resampler::Estimate(656, 1016, 1324, 2112, 3, Resampler::LANCZOS);
    EXPECT_LT(up.taps, Resampler::MAX_WORK_TAPS / 4);
}

// --- ICC profiles ------------------------------------------------------------------

class ProfileTest : public LimitsTest {
  protected:
    void SetUp() override {
        LimitsTest::SetUp();
        m_srgb = m_dir.file("sRGB.icc");
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        ASSERT_TRUE(cmsSaveProfileToFile(srgb, m_srgb.c_str()));
        cmsCloseProfile(srgb);
    }
    // Any 24-bit page: the test looks only at what is refused.
    static xImage Page() { return Filled(4, 4, 24, 77); }
    std::string m_srgb;
};

TEST_F(ProfileTest, FifoUnderTheProfileNameIsRefusedAtOnce) {
    const std::string fifo = m_dir.file("cms.icc");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Nobody writes to the FIFO: opening it for reading would block for ever.
    xImage page = Page();
    const std::vector<unsigned char> before = Bytes(page);
    EXPECT_FALSE(page.ColorTransform(m_srgb.c_str(), fifo.c_str()));
    EXPECT_EQ(Bytes(page), before);
    ExpectErrorLine("ICC profile " + fifo + " refused: not a regular file");
    ExpectErrorLine("OpenProfileFromFile " + fifo + " failed");
}

TEST_F(ProfileTest, ProfilesThatCannotBeUsedAreRefusedWithTheReason) {
    struct Case {
        const char* name;
        std::string (*make)(const std::string& path);
        const char* reason;
    };
    const Case cases[] = {
        {"too big",
         [](const std::string& p) {
             tvcp_test::WriteFile(p, std::string("x"));
             (void)!truncate(p.c_str(), (off_t)ImageTone::MAX_PROFILE_BYTES + 1);
             return p;
         },
         "size 16777217 bytes, not 1 to 16777216"},
        {"empty",
         [](const std::string& p) {
             tvcp_test::WriteFile(p, std::string());
             return p;
         },
         "size 0 bytes"},
        {"folder",
         [](const std::string& p) {
             mkdir(p.c_str(), 0700);
             return p;
         },
         "not a regular file"},
        {"missing", [](const std::string& p) { return p; }, "No such file or directory"},
        {"no profile",
         [](const std::string& p) {
             tvcp_test::WriteFile(p, std::string(200, 'q'));
             return p;
         },
         "not a profile Little CMS reads"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.make(m_dir.file(std::string(c.name) + ".icc"));
        xImage page = Page();
        EXPECT_FALSE(page.ColorTransform(m_srgb.c_str(), path.c_str()));
        EXPECT_FALSE(page.ColorTransform(path.c_str(), m_srgb.c_str()));
        EXPECT_EQ(ImageTone::OpenProfile(path.c_str()), nullptr);
        log4z::ILog4zManager::getInstance()->flush();  // the log buffers its records
        const std::string log = tvcp_test::ReadFile(m_logDir.file("cp.log"));
        if (m_logging) {
            EXPECT_EQ(tvcp_test::LogLinesWith(log, "ICC profile " + path + " refused: " + c.reason)
                          .size(),
                      3u)
                << log;
        }
    }
    // A good profile still opens from memory.
    void* good = ImageTone::OpenProfile(m_srgb.c_str());
    EXPECT_NE(good, nullptr);
    if (good != nullptr) cmsCloseProfile(good);
}

}  // namespace
