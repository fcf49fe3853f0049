// Fixture for the ribbon producer tests: a JobInfo made from option codes, pages
// and mask bitmaps, a driver folder under a temporary TVCP_DRIVER_ROOT, the log of
// the test process, and a producer driven like the card printer drives it with the
// real CmdHandler writing into a ChannelCapture whose stream is decoded.
#pragma once

#include <cups/raster.h>
#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Command/CmdHandler.h"
#include "Image/ximage.h"
#include "Job/JobInfo.h"
#include "Job/JobOptions.h"
#include "Log/Log.h"
#include "Ribbon/RbnType.h"
#include "StreamDecoder.h"
#include "support/ChannelCapture.h"
#include "support/DriverRoot.h"
#include "support/PanelNames.h"
#include "support/TestSupport.h"

namespace tvcp_test {

// ---------------------------------------------------------------------------------
// Job settings

struct JobSpec {
    int model = 510;
    // PPD option keyword -> choice code, as the PPD's defaults would give them. Colour
    // management is off unless a test turns it on (it needs profiles in the folder).
    std::map<std::string, std::string> options = {{"CMS", "0"}};
    int page = 1;
    // Page header: raster size and resolution; 0 = the model's standard card
    // (656 x 1016 at 300 dpi, 1324 x 2112 at 600 dpi on 720/721).
    unsigned pageWidth = 0;
    unsigned pageHeight = 0;
    unsigned dpi = 0;

    JobSpec& Model(int m) {
        model = m;
        return *this;
    }
    JobSpec& Opt(const std::string& keyword, const std::string& code) {
        options[keyword] = code;
        return *this;
    }
    JobSpec& Page(int p) {
        page = p;
        return *this;
    }
    JobSpec& Raster(unsigned w, unsigned h, unsigned d = 0) {
        pageWidth = w;
        pageHeight = h;
        dpi = d;
        return *this;
    }
};

inline bool IsRetransfer(int model) {
    return model == 720 || model == 721;
}

// LZO must be initialised once per process, as the filter does at start-up.
inline void EnsureLzo() {
    static const int ready = lzo_init();
    ASSERT_EQ(ready, LZO_E_OK);
}

// A JobInfo initialised from the options of the JobSpec (as a PPD offering each as
// its default would give them), told the page number and a header it points to. Not copyable,
// because `info` (and every copy producers take of it) points at `header`.
class TestJob {
  public:
    explicit TestJob(const JobSpec& spec) : m_spec(spec) {
        EnsureLzo();
        memset(&header, 0, sizeof(header));
        const unsigned dpi = spec.dpi ? spec.dpi : (IsRetransfer(spec.model) ? 600 : 300);
        const bool big = IsRetransfer(spec.model);
        header.cupsWidth = spec.pageWidth ? spec.pageWidth : (big ? 1324 : 656);
        header.cupsHeight = spec.pageHeight ? spec.pageHeight : (big ? 2112 : 1016);
        header.HWResolution[0] = dpi;
        header.HWResolution[1] = dpi;
        header.cupsBitsPerPixel = 24;
        header.cupsBitsPerColor = 8;
        header.cupsBytesPerLine = header.cupsWidth * 3;
        header.cupsColorSpace = CUPS_CSPACE_RGB;

        MapJobOptions options(spec.model);
        for (const auto& kv : spec.options) options.Set(kv.first, kv.second);
        info.Initialize(options, "1");
        info.SetPage(spec.page);
        info.SetHeader(&header);
    }
    TestJob(TestJob const&) = delete;
    TestJob& operator=(TestJob const&) = delete;

    const JobSpec& spec() const { return m_spec; }

    cups_page_header2_t header;
    JobInfo info;

  private:
    JobSpec m_spec;
};

// ---------------------------------------------------------------------------------
// Images

// Byte at (x, y) of an 8-bit image, or pixel bytes of a 24-bit one.
inline uint8_t Byte(const xImage& img, unsigned x, unsigned y, unsigned channel = 0) {
    return img.GetScanLine((int)y)[x * (img.GetBpp() / 8) + channel];
}

struct Rgb {
    uint8_t r, g, b;
};

// 24-bit page in blue, green, red order (as the renderer leaves it).
inline xImage* NewPage(unsigned w, unsigned h, Rgb c = {255, 255, 255}) {
    xImage* page = new xImage();
    page->Create(w, h, 24);
    for (unsigned y = 0; y < h; ++y) {
        unsigned char* row = page->GetScanLine((int)y);
        for (unsigned x = 0; x < w; ++x) {
            row[3 * x] = c.b;
            row[3 * x + 1] = c.g;
            row[3 * x + 2] = c.r;
        }
    }
    return page;
}

inline void FillRect(xImage& page, unsigned x0, unsigned y0, unsigned w, unsigned h, Rgb c) {
    for (unsigned y = y0; y < y0 + h && y < page.GetHeight(); ++y) {
        unsigned char* row = page.GetScanLine((int)y);
        for (unsigned x = x0; x < x0 + w && x < page.GetWidth(); ++x) {
            row[3 * x] = c.b;
            row[3 * x + 1] = c.g;
            row[3 * x + 2] = c.r;
        }
    }
}

inline Rgb PixelOf(const xImage& page, unsigned x, unsigned y) {
    return {Byte(page, x, y, 2), Byte(page, x, y, 1), Byte(page, x, y, 0)};
}

// The test pages.
enum class PageKind { White, BlackAreas, Gradient, TextStrokes };

inline const char* PageName(PageKind k) {
    switch (k) {
        case PageKind::White:
            return "White";
        case PageKind::BlackAreas:
            return "BlackAreas";
        case PageKind::Gradient:
            return "Gradient";
        case PageKind::TextStrokes:
            return "TextStrokes";
    }
    return "?";
}

// White; two pure black rectangles; a colour gradient without pure black; black
// 2-pixel strokes (letter-like) over a pale colour band.
inline xImage* MakePage(PageKind kind, unsigned w, unsigned h) {
    xImage* page = NewPage(w, h);
    switch (kind) {
        case PageKind::White:
            break;
        case PageKind::BlackAreas:
            FillRect(*page, w / 8, h / 8, w / 4, h / 8, {0, 0, 0});
            FillRect(*page, w / 2, h / 2, w / 4, h / 4, {0, 0, 0});
            break;
        case PageKind::Gradient:
            for (unsigned y = 0; y < h; ++y) {
                for (unsigned x = 0; x < w; ++x) {
                    FillRect(*page, x, y, 1, 1,
                             {(uint8_t)(x * 255 / w), (uint8_t)(255 - y * 255 / h), 128});
                }
            }
            break;
        case PageKind::TextStrokes:
            FillRect(*page, 0, h / 2, w, h / 4, {230, 240, 250});
            for (unsigned i = 0; i < 8; ++i) {
                unsigned x = 20 + i * (w / 10);
                FillRect(*page, x, h / 4, 2, h / 8, {0, 0, 0});                  // stem
                FillRect(*page, x, h / 4 + (i % 3) * 20, w / 20, 2, {0, 0, 0});  // bar
            }
            break;
    }
    return page;
}

// 8-bit gray mask: black (0) where `black(x, y)`, white (255) elsewhere.
inline xImage MakeMask(unsigned w, unsigned h,
                       const std::function<bool(unsigned, unsigned)>& black) {
    xImage mask;
    mask.Create(w, h, 8);
    for (unsigned y = 0; y < h; ++y) {
        unsigned char* row = mask.GetScanLine((int)y);
        for (unsigned x = 0; x < w; ++x) {
            row[x] = black(x, y) ? 0 : 255;
        }
    }
    return mask;
}

// Compares `rows` rows of `width` bytes (rows `pitch` bytes apart) with `expect`;
// reports at most 10 mismatches.
inline ::testing::AssertionResult BytesAre(const std::vector<uint8_t>& data, unsigned width,
                                           unsigned rows, unsigned pitch,
                                           const std::function<int(unsigned, unsigned)>& expect) {
    if (data.size() < (size_t)pitch * rows) {
        return ::testing::AssertionFailure()
               << "data holds " << data.size() << " bytes, expected " << (size_t)pitch * rows;
    }
    std::ostringstream out;
    size_t bad = 0;
    for (unsigned y = 0; y < rows; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            int want = expect(x, y);
            int got = data[(size_t)y * pitch + x];
            if (want != got && ++bad <= 10) {
                out << "\n  (" << x << ", " << y << "): got " << got << ", expected " << want;
            }
        }
    }
    if (bad == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bad << " bytes differ:" << out.str();
}

// The same for an 8-bit plane.
inline ::testing::AssertionResult PlaneIs(const xImage& plane,
                                          const std::function<int(unsigned, unsigned)>& expect) {
    if (plane.IsEmpty()) return ::testing::AssertionFailure() << "plane is empty";
    std::vector<uint8_t> bytes(plane.GetBits(), plane.GetBits() + plane.GetDataSize());
    return BytesAre(bytes, plane.GetWidth(), plane.GetHeight(), plane.GetPitch(), expect);
}

// ---------------------------------------------------------------------------------
// Log of the test process

// Starts the log facility into a private folder; Text() reads what was written.
class LogCapture {
  public:
    LogCapture() {
        auto* manager = log4z::ILog4zManager::getInstance();
        manager->stop();
        manager->setLoggerPath(log4z::LOG4Z_MAIN_LOGGER_ID, m_dir.path().c_str());
        manager->setLoggerLevel(log4z::LOG4Z_MAIN_LOGGER_ID, log4z::LOG_LEVEL_DEBUG);
        manager->start();
    }
    ~LogCapture() { log4z::ILog4zManager::getInstance()->stop(); }
    LogCapture(LogCapture const&) = delete;
    LogCapture& operator=(LogCapture const&) = delete;

    std::string Text() const {
        log4z::ILog4zManager::getInstance()->flush();  // the log buffers its records
        return ReadFile(m_dir.file(log4z::LOG4Z_FILE_NAME));
    }
    std::vector<std::string> Lines(const std::string& needle) const {
        return LogLinesWith(Text(), needle);
    }
    bool Has(const std::string& needle) const { return !Lines(needle).empty(); }

  private:
    TempDir m_dir;
};

// ---------------------------------------------------------------------------------
// Producers and what they send

// Makes a producer of class P and prepares it as the card printer does:
// SetJobInfo, SetCmdHandler, CombiMask(null), CreatePage.
template <class P>
std::unique_ptr<P> Prepare(const JobInfo& info, xImage* page, CmdHandler* handler) {
    std::unique_ptr<P> producer(new P(info, page));
    producer->SetJobInfo(info);
    producer->SetCmdHandler(handler);
    producer->CombiMask(nullptr);
    producer->CreatePage();
    return producer;
}

// What the card printer asks a producer to send.
enum class SendOp { OnePage, FirstPart, SecondPart };

inline bool Send(RbnType& producer, SendOp op) {
    switch (op) {
        case SendOp::FirstPart:
            return producer.SendSplitFirstPart();
        case SendOp::SecondPart:
            return producer.SendSplitSecondPart();
        default:
            return producer.SendOnePage();
    }
}

struct Sent {
    bool ok = false;
    std::vector<tvcp_decode::Command> commands;
};

// Runs `send` with standard output captured (and `replies` on the back channel when
// given) and decodes what was written.
inline Sent Capture(const std::function<bool()>& send,
                    const std::vector<std::vector<uint8_t>>& replies = {},
                    bool keepBackChannelOpen = false) {
    ChannelCapture capture(replies, keepBackChannelOpen);
    Sent sent;
    sent.ok = send();
    sent.commands = capture.StopAndDecode();
    return sent;
}

// One line per command with what the producer tests check: print areas with their
// origin, size and resolution mode; panels with name, size, top, print type,
// compression flag and erase mode/value.
inline std::string Brief(const tvcp_decode::Command& c) {
    std::ostringstream out;
    switch (c.kind) {
        case tvcp_decode::Kind::AreaYMC:
        case tvcp_decode::Kind::AreaK:
        case tvcp_decode::Kind::AreaO:
            out << tvcp_decode::KindName(c.kind) << " " << c.x << "," << c.y << " " << c.width
                << "x" << c.height << " dpi" << c.dpiMode;
            break;
        case tvcp_decode::Kind::Panel:
            out << c.name << " " << c.width << "x" << c.height << " top" << c.top << " pt"
                << c.printType << " lzo" << (c.compressed ? 1 : 0) << " erase" << c.eraseMode << "/"
                << c.eraseValue;
            break;
        default:
            out << tvcp_decode::KindName(c.kind);
            break;
    }
    return out.str();
}

inline std::vector<std::string> Briefs(const std::vector<tvcp_decode::Command>& commands) {
    std::vector<std::string> lines;
    for (const auto& c : commands) lines.push_back(Brief(c));
    return lines;
}

// The first panel of that name, or null.
inline const tvcp_decode::Command* FindPanel(const std::vector<tvcp_decode::Command>& commands,
                                             const std::string& name, int nth = 0) {
    for (const auto& c : commands) {
        if (c.kind == tvcp_decode::Kind::Panel && c.name == name && nth-- == 0) return &c;
    }
    return nullptr;
}

// One acknowledgement of the printer (its content is not examined).
inline std::vector<uint8_t> Ack() {
    return std::vector<uint8_t>(8, 0);
}

}  // namespace tvcp_test
