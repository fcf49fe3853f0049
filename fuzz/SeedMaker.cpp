// tvcp-fuzz-seeds OUTDIR: writes the seed corpus of every fuzz target into
// OUTDIR/<target>/, made with the project's own code: small raster jobs for every
// model, the build's PPD files, masks written by the image class, the driver
// folder's ICC profiles, the emulator's status replies, and printer streams that
// the filter itself makes from the raster jobs.
#include <cups/raster.h>
#include <lzo/lzo1x.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "Command/CmdHandler.h"
#include "FuzzEntries.h"
#include "FuzzSupport.h"
#include "Image/ximage.h"
#include "StatusScript.h"
#if TVCP_APP_LIBRARY
#include "ImageWriters.h"
#include "TextCards.h"
#endif

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Root of the corpus. main sets it before it calls the seed functions, because Write and BmpSeeds
// build their paths from it.
std::string g_out;

// The target's folder is made on first use. A file of the same name is replaced, so two seeds of
// one target need different names: the decode seeds use the prefixes "model" and "channel-" to
// stay apart.
void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
    fs::create_directories(g_out + "/" + target);
    std::ofstream f(g_out + "/" + target + "/" + name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Stream buffer iterators copy the bytes raw, with no whitespace skipped. A file that cannot be
// opened gives an empty result, not an error.
Bytes ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Taking `a` by value lets a caller pass the control bytes as a braced list: Cat({63}, stream) is
// one byte of value 63 followed by the stream.
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A small card page: white, a colour square, a black bar. `gray` gives 8-bit gray.
Bytes Raster(unsigned pages, bool gray, unsigned w = 96, unsigned h = 64, unsigned dpi = 300) {
    tvcp_fuzz::MemFile file("", 0);
    cups_raster_t* r = cupsRasterOpen(file.fd(), CUPS_RASTER_WRITE);
    for (unsigned page = 0; page < pages; ++page) {
        cups_page_header2_t hd;
        // Fields not set below must be zero, or stack garbage would get into the seed and change
        // it from run to run.
        memset(&hd, 0, sizeof(hd));
        hd.HWResolution[0] = hd.HWResolution[1] = dpi;
        // Page size in points, rounded down: 96 pixels at 300 dpi give 96 * 72 / 300 = 23, and 64
        // give 15.
        hd.PageSize[0] = w * 72 / dpi;
        hd.PageSize[1] = h * 72 / dpi;
        hd.NumCopies = 1;
        hd.cupsWidth = w;
        hd.cupsHeight = h;
        hd.cupsBitsPerColor = 8;
        hd.cupsBitsPerPixel = gray ? 8 : 24;
        // Rows are packed without padding, so this must agree with the bits per pixel above: 96
        // RGB pixels take 288 bytes. The row buffer and the pixel writes take their length from
        // it.
        hd.cupsBytesPerLine = w * (gray ? 1 : 3);
        hd.cupsColorOrder = CUPS_ORDER_CHUNKED;
        hd.cupsColorSpace = gray ? CUPS_CSPACE_W : CUPS_CSPACE_RGB;
        cupsRasterWriteHeader2(r, &hd);
        Bytes row(hd.cupsBytesPerLine);
        for (unsigned y = 0; y < h; ++y) {
            for (unsigned x = 0; x < w; ++x) {
                uint8_t rgb[3] = {255, 255, 255};
                // The bounds are strict: at 96 x 64 the square covers columns 25 to 47 and rows 17
                // to 31.
                if (x > w / 4 && x < w / 2 && y > h / 4 && y < h / 2) {
                    // Red tells the pages apart: 200 on page 0, 240 on page 1. A third page would
                    // wrap round to 24.
                    rgb[0] = uint8_t(40 * page + 200);
                    rgb[1] = uint8_t(x * 4);
                    rgb[2] = uint8_t(y * 4);
                }
                // The bar is two rows high: for h = 64 these are rows 49 and 50, starting at
                // column 5.
                if (y > 3 * h / 4 && y < 3 * h / 4 + 3 && x > 4) rgb[0] = rgb[1] = rgb[2] = 0;
                if (gray) {
                    row[x] = uint8_t((rgb[0] + rgb[1] + rgb[2]) / 3);
                } else {
                    memcpy(&row[x * 3], rgb, 3);
                }
            }
            cupsRasterWritePixels(r, row.data(), unsigned(row.size()));
        }
    }
    cupsRasterClose(r);
    // The length is taken after the raster is closed, while the MemFile still holds the
    // descriptor. pread reads from offset 0 whatever the file position is, and a short read gives
    // an empty vector.
    Bytes out(size_t(lseek(file.fd(), 0, SEEK_END)));
    if (pread(file.fd(), out.data(), out.size(), 0) != ssize_t(out.size())) out.clear();
    return out;
}

// A printer stream above 1 MiB is left out of the decode corpus altogether, not cut to fit.
const size_t kMaxDecodeSeed = size_t(1) << 20;

using Options = std::vector<std::pair<std::string, std::string>>;

// Each model and job pair gives a filter seed, and the same raster run through FilterStream gives
// the matching decode seed when the stream is neither empty nor too long.
void FilterAndDecodeSeeds() {
    struct Job {
        const char* name;
        Options options;
        unsigned pages;
        bool gray;
    };
    // One table serves all models, since FilterInputPrefix leaves out a keyword or choice that a
    // model's PPD lacks. The duplex job has two pages, one for each side.
    const Job jobs[] = {
        {"simplex", {{"CompressData", "1"}}, 1, false},
        {"duplex", {{"DualSidePrinting", "1"}, {"CompressData", "1"}}, 2, false},
        {"mono-gray", {{"MonoPrint", "1"}, {"Rbn", "10"}}, 1, true},
        {"bidi", {{"Bidi", "1"}}, 1, false},
    };
    for (size_t m = 0; m < tvcp_fuzz::FilterModels(); ++m) {
        for (const Job& job : jobs) {
            Bytes raster = Raster(job.pages, job.gray);
            std::string name = "model" + std::to_string(m) + "-" + job.name;
            // The options go in as index pairs here: if model 2 has both duplex options, the input
            // starts 2, 2, then two (option, choice) pairs, then the raster.
            Write("filter", name, Cat(tvcp_fuzz::FilterInputPrefix(m, job.options), raster));
            std::string jobOptions;
            // The same options again as text, because FilterStream takes the job's option string
            // and not index pairs.
            for (const auto& kv : job.options) jobOptions += kv.first + "=" + kv.second + " ";
            Bytes stream;
            // Streams of uncompressed 300 dpi panels run to megabytes; the decoder's
            // seeds stay small enough for many runs a second.
            if (tvcp_fuzz::FilterStream(m, jobOptions, raster, stream) && !stream.empty() &&
                stream.size() <= kMaxDecodeSeed) {
                // Byte 0: pieces of 64 bytes for the incremental decoder, no previews.
                Write("decode", name, Cat({63}, stream));
            }
        }
    }
}

// Every kind of command with small panels, written by the filter's command
// channel: a decoder seed of a few hundred bytes per dialect.
void ChannelSeeds() {
    // 64 bytes, matching the 16 x 4 given to the panel commands below.
    Bytes plane(16 * 4);
    // Mostly zeros, with a value at every fifth byte from 5 to 60, so the packer gets both runs
    // and literals.
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = uint8_t(i % 5 == 0 ? i : 0);
    // LZO can make data longer, and its worst case is n + n/16 + 64 + 3: here 64 + 4 + 67 = 135
    // bytes. A smaller buffer could be overrun.
    Bytes packed(plane.size() + plane.size() / 16 + 67);
    static std::vector<unsigned char> work(LZO1X_1_MEM_COMPRESS);
    lzo_uint packedLen = packed.size();
    lzo_init();
    lzo1x_1_compress(plane.data(), plane.size(), packed.data(), &packedLen, work.data());
    // The compressor has put the real length into packedLen; the unused tail must not be sent as
    // panel data.
    packed.resize(packedLen);
    for (printer_e model : {PRINTER_T510C, PRINTER_TC4900, PRINTER_RORO8100}) {
        for (bool rw : {false, true}) {
            tvcp_fuzz::MemFile out("", 0);
            {
                // The commands go to standard output, so fd 1 points at the memory file inside
                // this block. The handler is declared second and so destroyed first, while fd 1
                // still leads there; then Redirect flushes and restores it before the length is
                // read.
                tvcp_fuzz::Redirect to(1, out.fd());
                CmdHandler c(model);
                c.wFeedCard(SEND_CARD_TYPE_DEFAULT);
                c.wCardType(CARD_TYPE_1, 0);
                c.wSetYMC(0, 0, 16, 4, DPI_300x300);
                c.wColor("Yellow", 16, 4, 0, RBN_YMCKO, plane.data(), plane.size(),
                         PRINT_TYPE_NORMAL, PRINT_SIDE_DEFAULT, false, 0, 0);
                c.wSetK(0, 2, 16, 4, DPI_300x600);
                // This panel is handed over LZO-packed and the yellow one raw, so one stream holds
                // both forms.
                c.wColor("Black", 16, 4, 2, RBN_YMCKO, packed.data(), packed.size(),
                         PRINT_TYPE_SPLIT, PRINT_SIDE_DEFAULT, true, 1, 9);
                c.wSetO(0, 0, 16, 4, DPI_300x1200);
                c.wReverseCard(1);
                c.wTransfer(0);
                // The second pass for a model adds these commands and gives a separate "-rw" seed,
                // so the plain stream stays short.
                if (rw) {
                    c.wRWEnter();
                    c.wRWCardType(RW_CARD_MBLUE);
                    c.wRWCardInput(RW_INPUT_M);
                    c.wRWCardOutput(RW_OUTPUT_A);
                    c.wRWPrintTemperature(15);
                    c.wRWContrast(3);
                    c.wRWPrintSpeed(10);
                    c.wRWErasingTemperature(20);
                    c.wRWSerialStart();
                    c.wRWSetCardSurface();
                    // 82,296 bytes of one repeated value, by far the largest block in these
                    // streams.
                    Bytes image(81 * 1016, 0xF0);
                    c.wRWImageData(image.data(), int(image.size()));
                    c.wRWCardOut();
                    c.wRWLeave();
                }
                c.wOutCard();
            }
            Bytes stream(size_t(lseek(out.fd(), 0, SEEK_END)));
            if (pread(out.fd(), stream.data(), stream.size(), 0) != ssize_t(stream.size())) {
                continue;
            }
            // 0x87 has bit 7 set, so the previews are built, and 7 in the low bits, so the
            // incremental decoder gets pieces of 7 bytes.
            Write("decode", "channel-" + std::to_string(int(model)) + (rw ? "-rw" : ""),
                  Cat({0x87}, stream));
        }
    }
}

// The PPD without most choices of its long options (the tone settings have 201):
// the first few and the default stay, every option and attribute stays. A tenth
// of the size, so the fuzzer spends its runs on the option reader, not on libcups.
Bytes ShortPpd(const Bytes& text) {
    // Two passes: the defaults are collected first, so that a choice line can be judged wherever
    // its default stands in the file. Lines keep their line ends, so what stays is copied byte for
    // byte.
    std::vector<std::string> lines;
    std::string line;
    for (uint8_t c : text) {
        line += char(c);
        // A moved-from string has an unspecified value; clear() makes it empty for the next line.
        if (c == '\n') lines.push_back(std::move(line)), line.clear();
    }
    if (!line.empty()) lines.push_back(line);
    std::map<std::string, std::string> defaults;  // keyword -> default choice
    for (const std::string& l : lines) {
        // "*Default" is 8 characters long, so "*DefaultRbn: 10" is stored as "Rbn" with the value
        // "10".
        if (l.rfind("*Default", 0) != 0) continue;
        size_t colon = l.find(':');
        if (colon == std::string::npos) continue;
        std::string value = l.substr(colon + 1);
        // A blank value is no special case: a search that finds nothing returns npos, which erases
        // the whole string here and becomes 0 on the next line.
        value.erase(0, value.find_first_not_of(' '));
        value.erase(value.find_last_not_of(" \r\n") + 1);
        defaults[l.substr(8, colon - 8)] = value;
    }
    std::map<std::string, int> kept;
    Bytes out;
    for (const std::string& l : lines) {
        size_t space = l.find(' ');
        bool drop = false;
        // Comments ("*%") and lines without a space are kept. So are "*OpenUI" and "*Default"
        // lines, whose first word is not itself a keyword with a default.
        if (l.size() > 1 && l[0] == '*' && l[1] != '%' && space != std::string::npos) {
            std::string keyword = l.substr(1, space - 1);
            auto d = defaults.find(keyword);
            if (d != defaults.end()) {
                // The choice ends at its label or value: "*Rbn 10/Name:" gives "10". With neither
                // sign present, substr stops at the end of the line.
                std::string choice = l.substr(space + 1, l.find_first_of("/:", space) - space - 1);
                // The default is tested first and not counted, so it survives wherever it stands,
                // together with the first four others: 201 choices shrink to 5.
                drop = choice != d->second && ++kept[keyword] > 4;
            }
        }
        if (!drop) out.insert(out.end(), l.begin(), l.end());
    }
    return out;
}

void PpdSeeds() {
    for (const auto& entry : fs::directory_iterator(tvcp_fuzz::BuildDir() + "/ppd")) {
        if (entry.path().extension() != ".ppd") continue;
        Bytes ppd = ShortPpd(ReadFile(entry.path()));
        std::string stem = entry.path().stem();
        // FuzzPpd splits at the first line end, so a leading one means an empty option string with
        // the whole PPD after it.
        Write("ppd", stem, Cat({'\n'}, ppd));
        std::string opts = "Rbn=10 DualSidePrinting=1 Bidi=1 CompressData=1\n";
        Write("ppd", stem + "-options", Cat(Bytes(opts.begin(), opts.end()), ppd));
    }
}

void BmpSeeds() {
    struct Mask {
        unsigned w, h, bpp;
        uint8_t choice;
    };
    // One mask for each depth. The 9 pixel row at 24 bits takes 27 bytes, which BMP pads to 28.
    const Mask masks[] = {
        {16, 24, 1, 0}, {24, 16, 8, 0x15}, {9, 7, 24, 0x2A}, {32, 48, 4, 0x47}, {5, 3, 32, 0x83}};
    int n = 0;
    for (const Mask& m : masks) {
        xImage image;
        if (!image.Create(m.w, m.h, m.bpp)) continue;
        if (m.bpp <= 8) image.SetGrayPalette();
        for (unsigned y = 0; y < m.h; ++y) {
            unsigned char* row = image.GetScanLine(int(y));
            // The loop runs over the pitch and so fills the padding as well. Every third byte is
            // zero, shifted by one from row to row.
            for (unsigned i = 0; i < image.GetPitch(); ++i)
                row[i] = uint8_t((i + y) % 3 == 0 ? 0x00 : 0xFF);
        }
        // SaveBmp needs a path, so the mask passes through a scratch file outside the target
        // folders, removed once read to keep it out of the corpus.
        std::string path = g_out + "/mask.bmp";
        if (!image.SaveBmp(path.c_str())) continue;
        Bytes bmp = ReadFile(path);
        fs::remove(path);
        // FuzzBmp takes its choice from the last byte, so it is appended here rather than put in
        // front.
        bmp.push_back(m.choice);
        Write("bmp", "mask" + std::to_string(n++), bmp);
    }
}

// FuzzProfile reads bit 0 of the first byte: 0 puts the profile on the input side, 1 on the output
// side. Both profiles are written for both sides, so each also turns up where the driver folder
// does not use it.
void ProfileSeeds() {
    std::string folder = tvcp_fuzz::BuildDir() + "/data/T510CDriver/Filter/";
    Bytes srgb = ReadFile(folder + "sRGB.icc"), cms = ReadFile(folder + "cms.icc");
    Write("profile", "srgb-in", Cat({0}, srgb));
    Write("profile", "cms-out", Cat({1}, cms));
    Write("profile", "cms-in", Cat({0}, cms));
    Write("profile", "srgb-out", Cat({1}, srgb));
}

// The replies are joined with no separator or length, so the order in each list is the order in
// which the reader meets them.
void BackChannelSeeds() {
    struct Seed {
        const char* name;
        uint8_t choice;
        std::vector<std::string> replies;  // status reply kinds, "ack8", "ack22"
    };
    const Seed seeds[] = {
        {"ready-510", 0x02, {"ready", "ack8", "ack8", "ack8", "ready", "ack8", "ack8", "ack8"}},
        {"waits-510", 0x00, {"error", "busy", "buffer1", "warning", "ready", "ack8", "ack8"}},
        {"short-721", 0x03, {"short", "busy2", "ready", "ack22", "ack22", "ack22", "ready"}},
        {"status-721", 0x11, {"ack22", "ready", "buffer0", "ready", "ack22", "ack22"}},
    };
    for (const Seed& s : seeds) {
        Bytes b = {s.choice};
        for (const std::string& kind : s.replies) {
            Bytes r;
            // The digits give the length: "ack22" becomes 22 bytes, an ASCII ACK (0x06) followed
            // by 21 zeros.
            if (kind.rfind("ack", 0) == 0) {
                r.assign(size_t(std::stoi(kind.substr(3))), 0);
                r[0] = 0x06;
            } else {
                r = tvcp_printer::StatusReply(kind);
            }
            b = Cat(b, r);
        }
        Write("backchannel", s.name, b);
    }
}

}  // namespace

#if TVCP_APP_LIBRARY
// A small PNG of the colour type and depth given, its bytes a pattern.
Bytes Png(unsigned w, unsigned h, int colourType, int depth, bool interlaced, bool transparent) {
    tvcp_fuzz::ImageSpec s = tvcp_fuzz::Spec(w, h, h);
    s.pngColourType = colourType;
    s.bitDepth = depth;
    s.interlaced = interlaced;
    s.transparent = transparent;
    // The XOR changes the pattern below the middle: for h = 16 from row 9 on. Any byte will do
    // even for the 2-bit palette image, as its indices 0 to 3 all exist in MakePng's four colours.
    s.rows = [h](unsigned y, uint8_t* row, size_t bytes) {
        for (size_t i = 0; i < bytes; ++i)
            row[i] = uint8_t((i * 37 + y * 11) ^ (y > h / 2 ? 0x5A : 0));
    };
    return tvcp_fuzz::MakePng(s);
}

// The filler works on bytes, not pixels, so one pattern serves both gray and RGB rows.
Bytes Jpeg(unsigned w, unsigned h, bool gray, bool progressive) {
    tvcp_fuzz::ImageSpec s = tvcp_fuzz::Spec(w, h, h);
    s.gray = gray;
    s.progressive = progressive;
    s.rows = [](unsigned y, uint8_t* row, size_t bytes) {
        for (size_t i = 0; i < bytes; ++i) row[i] = uint8_t(i * 5 + y * 3);
    };
    return tvcp_fuzz::MakeJpeg(s);
}

// The application's document path: images for the reader alone and into the
// card (byte 0 bits 3-6); raster headers alone, and pages given whole, one row in
// two, at 300 x 600 dpi.
void DocumentSeeds() {
    struct Image {
        const char* name;
        Bytes bytes;
        uint8_t kind;
    } images[] = {
        {"png-rgb", Png(24, 16, PNG_COLOR_TYPE_RGB, 8, false, false), 0},
        {"png-rgba16", Png(8, 8, PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false), 0},
        {"png-palette-trns", Png(10, 10, PNG_COLOR_TYPE_PALETTE, 2, false, true), 0},
        {"png-gray2", Png(9, 7, PNG_COLOR_TYPE_GRAY, 2, false, false), 0},
        {"png-gray-alpha", Png(12, 5, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false), 0},
        {"png-interlaced", Png(13, 11, PNG_COLOR_TYPE_RGB, 8, true, false), 0},
        {"jpeg-rgb", Jpeg(32, 24, false, false), 4},
        {"jpeg-gray", Jpeg(17, 9, true, false), 4},
        {"jpeg-progressive", Jpeg(40, 30, false, true), 4},
    };
    for (const Image& image : images) {
        // Rows of at least 1 x 1, then 41 x 61 pixels; and the image on the card.
        Write("document", image.name, Cat({image.kind, 0x00}, image.bytes));
        // 0x78 sets bits 3 to 6, which sends the image's rows into the card page, and leaves the
        // kind in the low bits: a JPEG gets 0x7C.
        Write("document", std::string(image.name) + "-card",
              Cat({uint8_t(image.kind | 0x78), 0x11}, image.bytes));
    }
    // A PDF laid out as CUPS's text filter lays out text, in a simple font.
    const std::string pdf = std::filesystem::temp_directory_path().string() + "/tvcp-seed-text-" +
                            std::to_string(getpid()) + ".pdf";
    // The process id in the name keeps two runs at the same time from writing over each other's
    // PDF.
    std::string why;
    if (TextCards::WritePdf({{"TARVIX card", "Member 0042"}, {"Second card"}}, 153, 243, pdf,
                            &why)) {
        std::ifstream in(pdf, std::ios::binary);
        Write("document", "cups-text", Cat({6, 0}, Bytes(std::istreambuf_iterator<char>(in), {})));
        std::filesystem::remove(pdf);
    }
    // Kind 7 with bit 3 clear: the rows are in the file, but only the headers go into the card
    // page.
    Write("document", "raster-headers", Cat({7, 0}, Raster(2, false)));
    // A card page takes a tenth of a second under the sanitizers: few and small.
    Write("document", "raster-rgb", Cat({0x0F, 0}, Raster(1, false, 16, 12)));
    // 0x1F is kind 7 with rows (bit 3) and 1 in bits 4-5, so one row in two is given; 0x0F above
    // gives them all.
    Write("document", "raster-gray-every-2nd-row", Cat({0x1F, 0}, Raster(1, true, 12, 16)));
    // Bit 7 asks for the 300 x 600 dpi card; the raster's own header still says 300 x 300.
    Write("document", "raster-300x600", Cat({0x8F, 0}, Raster(1, false, 12, 20)));
}
#endif

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: tvcp-fuzz-seeds BUILD_DIR OUTDIR\n");
        return 2;
    }
    // Must come before the seed functions: the models' PPD files are read once, from this folder,
    // on the first call that needs them.
    tvcp_fuzz::SetBuildDir(argv[1]);
    g_out = argv[2];
    fs::create_directories(g_out);
    FilterAndDecodeSeeds();
    ChannelSeeds();
    PpdSeeds();
    BmpSeeds();
    ProfileSeeds();
    BackChannelSeeds();
#if TVCP_APP_LIBRARY
    DocumentSeeds();
#endif
    return 0;
}
