#include "ImageFile.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <png.h>
#include <setjmp.h>

#include <algorithm>
#include <cmath>
#include <cstring>

cups_page_header2_t ImageFile::Header(unsigned xdpi, unsigned ydpi) const {
    return ImageHeader(width, height, channels, xdpi, ydpi);
}

cups_page_header2_t ImageHeader(unsigned width, unsigned height, int channels, unsigned xdpi,
                                unsigned ydpi) {
    cups_page_header2_t h;
    std::memset(&h, 0, sizeof h);
    h.cupsWidth = width;
    h.cupsHeight = height;
    h.HWResolution[0] = xdpi;
    h.HWResolution[1] = ydpi;
    h.cupsBitsPerColor = 8;
    h.cupsBitsPerPixel = (unsigned)channels * 8;
    h.cupsBytesPerLine = width * (unsigned)channels;
    h.cupsColorSpace = channels == 3 ? CUPS_CSPACE_SRGB : CUPS_CSPACE_SW;
    h.cupsNumColors = (unsigned)channels;
    h.NumCopies = 1;
    return h;
}

bool ImageFile::ReadPpm(const char* path, uint64_t maxPixels, std::string* reason) {
    pixels.clear();
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        *reason = "the rendered page cannot be opened";
        return false;
    }
    char magic[3] = {0, 0, 0};
    unsigned w = 0, h = 0, maxval = 0;
    // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass the
    // limit. The final fgetc eats the single whitespace byte after maxval; without it every sample
    // would shift by one byte. A header with "#" comments does not parse and is refused.
    bool ok = std::fscanf(file, "%2s %u %u %u", magic, &w, &h, &maxval) == 4 &&
              (std::strcmp(magic, "P6") == 0 || std::strcmp(magic, "P5") == 0) && maxval == 255 &&
              w > 0 && h > 0 && (uint64_t)w * h <= maxPixels && std::fgetc(file) != EOF;
    if (ok) {
        width = w;
        height = h;
        channels = magic[1] == '6' ? 3 : 1;
        pixels.resize((size_t)w * h * (size_t)channels);
        ok = std::fread(pixels.data(), 1, pixels.size(), file) == pixels.size();
    }
    std::fclose(file);
    if (!ok) {
        pixels.clear();
        *reason = "the rendered page is not a readable image (or over " +
                  std::to_string(maxPixels) + " pixels)";
    }
    return ok;
}

// The libraries report errors by a jump back to the setjmp of the function that
// called them. Every call into them is made from one of the small functions
// below, which hold nothing with a destructor, so that the jump skips nothing
// that needed to run; they return false after a jump, with the library's words
// in `message`. Warnings are not printed (libjpeg and libpng would write them
// to standard error, the server's log, for every damaged file).
namespace {

struct PngFile {
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    jmp_buf jump;
    char message[200] = "";
    int channels = 0;            // per pixel as read: 1 gray, 2 gray and alpha, 3 RGB, 4 RGBA
    int passes = 1;              // 7 for an interlaced image
    std::vector<uint8_t> raw;    // one row as libpng gives it
    std::vector<uint8_t> whole;  // an interlaced image, whole
    unsigned wholeRows = 0;      // its rows read out

    ~PngFile() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (file) std::fclose(file);
    }
};

void PngError(png_structp png, png_const_charp message) {
    PngFile* p = static_cast<PngFile*>(png_get_error_ptr(png));
    std::snprintf(p->message, sizeof p->message, "%s", message);
    longjmp(p->jump, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// libpng's words for a file that ends early are "Read Error".
std::string PngDamage(const char* message) {
    return std::string("the PNG file is damaged (") +
           (std::strcmp(message, "Read Error") == 0 ? "it ends early" : message) + ")";
}

bool PngReadInfo(PngFile* p) {
    if (setjmp(p->jump)) return false;
    png_init_io(p->png, p->file);
    png_set_sig_bytes(p->png, 8);
    // The size is checked here, with a reason of its own, rather than by libpng.
    png_set_user_limits(p->png, 0x7fffffff, 0x7fffffff);
    png_set_chunk_malloc_max(p->png, 8u << 20);
    png_read_info(p->png, p->info);
    return true;
}

// 8-bit samples, palettes and low bit depths expanded, alpha kept (it is
// composed onto white afterwards), the file's gamma made sRGB's.
bool PngStart(PngFile* p) {
    if (setjmp(p->jump)) return false;
    png_set_expand(p->png);
    png_set_scale_16(p->png);
    png_set_gamma(p->png, PNG_DEFAULT_sRGB, PNG_DEFAULT_sRGB);
    p->passes = png_set_interlace_handling(p->png);
    png_read_update_info(p->png, p->info);
    p->channels = png_get_channels(p->png, p->info);
    return true;
}

bool PngRow(PngFile* p, uint8_t* row) {
    if (setjmp(p->jump)) return false;
    png_read_row(p->png, row, nullptr);
    return true;
}

struct JpegFile {
    jpeg_error_mgr manager;  // first: libjpeg's error pointer is this struct's
    jpeg_decompress_struct info;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = "";
    FILE* file = nullptr;
    bool created = false;

    ~JpegFile() {
        if (created) jpeg_destroy_decompress(&info);
        if (file) std::fclose(file);
    }
};

void JpegFail(j_common_ptr info) {
    JpegFile* j = reinterpret_cast<JpegFile*>(info->err);
    (*info->err->format_message)(info, j->message);
    longjmp(j->jump, 1);
}

// A file that ends early is read on by libjpeg as gray after a warning: here it
// is an error. Other warnings (a few stray bytes) are not.
void JpegMessage(j_common_ptr info, int level) {
    if (level < 0 &&
        (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER))
        JpegFail(info);
}

void JpegSilent(j_common_ptr) {}

bool JpegReadHeader(JpegFile* j) {
    j->info.err = jpeg_std_error(&j->manager);
    j->manager.error_exit = JpegFail;
    j->manager.emit_message = JpegMessage;
    j->manager.output_message = JpegSilent;
    if (setjmp(j->jump)) return false;
    jpeg_create_decompress(&j->info);
    j->created = true;
    j->info.mem->max_memory_to_use = ImageReader::MAX_JPEG_MEMORY;
    jpeg_stdio_src(&j->info, j->file);
    jpeg_read_header(&j->info, TRUE);
    return true;
}

// Decoding at the smallest of libjpeg's scales M/8 that gives at least
// width x height pixels.
bool JpegStart(JpegFile* j, unsigned width, unsigned height) {
    if (setjmp(j->jump)) return false;
    j->info.out_color_space = j->info.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
    j->info.scale_denom = 8;
    for (unsigned m = 1; m <= 8; ++m) {
        j->info.scale_num = m;
        jpeg_calc_output_dimensions(&j->info);
        if (j->info.output_width >= width && j->info.output_height >= height) break;
    }
    jpeg_start_decompress(&j->info);
    return true;
}

bool JpegRow(JpegFile* j, uint8_t* row) {
    if (setjmp(j->jump)) return false;
    JSAMPROW rows[1] = {row};
    return jpeg_read_scanlines(&j->info, rows, 1) == 1;
}

// What went wrong, in words: a progressive image whose coefficients need more
// memory than one image is given, or libjpeg's words for the damage.
std::string JpegDamage(const JpegFile& j) {
    const int code = j.manager.msg_code;
    if (code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY)
        return "the JPEG image needs more memory than one image is given (" +
               std::to_string(ImageReader::MAX_JPEG_MEMORY >> 20) +
               " MB for a progressive JPEG of " + std::to_string(j.info.image_width) + " x " +
               std::to_string(j.info.image_height) + " pixels): save it as a baseline JPEG";
    return std::string("the JPEG file is damaged (") +
           (j.message[0] ? j.message : "it ends early") + ")";
}

}  // namespace

struct ImageReader::Png : PngFile {};
struct ImageReader::Jpeg : JpegFile {};

ImageReader::ImageReader() = default;
ImageReader::~ImageReader() = default;

bool ImageReader::Open(const char* path, const char* format, std::string* reason) {
    const bool png = format && std::strcmp(format, "image/png") == 0;
    const bool jpeg = format && std::strcmp(format, "image/jpeg") == 0;
    if (!png && !jpeg) {
        *reason =
            std::string("documents of type ") + (format ? format : "(none)") + " are not supported";
        return false;
    }
    const char* kind = png ? "PNG" : "JPEG";
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        *reason = std::string("the ") + kind + " file cannot be opened";
        return false;
    }
    // The file's first bytes say what it is; a document sent with the wrong type
    // is named as such rather than as a damaged image.
    uint8_t magic[24] = {0};
    const size_t got = std::fread(magic, 1, sizeof magic, file);
    const bool isPng = got >= 8 && png_sig_cmp(magic, 0, 8) == 0;
    const bool isJpeg = got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF;
    if (png ? !isPng : !isJpeg) {
        std::fclose(file);
        *reason = std::string("the document is not a ") + kind + " image, though it was sent as " +
                  format;
        return false;
    }
    if (png && got == sizeof magic && std::memcmp(magic + 12, "IHDR", 4) == 0) {
        // The size is checked from the first chunk as it stands, before libpng reads
        // on (a file that claims a huge size may have nothing after its header).
        auto be32 = [&](size_t at) {
            return (unsigned)magic[at] << 24 | (unsigned)magic[at + 1] << 16 |
                   (unsigned)magic[at + 2] << 8 | magic[at + 3];
        };
        m_width = be32(16);
        m_height = be32(20);
        if (!CheckSize(kind, reason)) {
            std::fclose(file);
            return false;
        }
    }
    if (png) {
        std::fseek(file, 8, SEEK_SET);
        m_png.reset(new Png);
        m_png->file = file;
        m_png->png =
            png_create_read_struct(PNG_LIBPNG_VER_STRING, m_png.get(), PngError, PngWarning);
        m_png->info = m_png->png ? png_create_info_struct(m_png->png) : nullptr;
        if (!m_png->info || !PngReadInfo(m_png.get())) {
            *reason = PngDamage(m_png->info ? m_png->message : "out of memory");
            return false;
        }
        m_width = png_get_image_width(m_png->png, m_png->info);
        m_height = png_get_image_height(m_png->png, m_png->info);
    } else {
        std::rewind(file);
        m_jpeg.reset(new Jpeg);
        m_jpeg->file = file;
        if (!JpegReadHeader(m_jpeg.get())) {
            *reason = JpegDamage(*m_jpeg);
            return false;
        }
        m_width = m_jpeg->info.image_width;
        m_height = m_jpeg->info.image_height;
        if (m_jpeg->info.jpeg_color_space == JCS_CMYK ||
            m_jpeg->info.jpeg_color_space == JCS_YCCK) {
            *reason = "CMYK JPEG images are not supported (RGB and gray are)";
            return false;
        }
    }
    return CheckSize(kind, reason);
}

bool ImageReader::CheckSize(const char* kind, std::string* reason) const {
    if (m_width == 0 || m_height == 0) {
        *reason = std::string("the ") + kind + " image has no pixels";
        return false;
    }
    if (m_width > MAX_SIDE || m_height > MAX_SIDE || (uint64_t)m_width * m_height > MAX_PIXELS) {
        *reason = std::string("the ") + kind + " image is too large (" + std::to_string(m_width) +
                  " x " + std::to_string(m_height) + " pixels; at most " +
                  std::to_string(MAX_SIDE) + " pixels each way and " +
                  std::to_string(MAX_PIXELS / 1000000) + " megapixels are printed)";
        return false;
    }
    return true;
}

bool ImageReader::Start(unsigned width, unsigned height, std::string* reason) {
    width = std::max(1u, width);
    height = std::max(1u, height);
    if (m_png) {
        if (!PngStart(m_png.get())) {
            *reason = PngDamage(m_png->message);
            return false;
        }
        const int c = m_png->channels;
        m_channels = c >= 3 ? 3 : 1;
        m_decodedWidth = m_width;
        m_decodedHeight = m_height;
        m_png->raw.resize((size_t)m_width * (size_t)c);
        if (m_png->passes > 1) {
            const uint64_t bytes = (uint64_t)m_width * m_height * (uint64_t)c;
            if (bytes > MAX_INTERLACED_BYTES) {
                *reason = "the PNG image is interlaced and too large to be printed (" +
                          std::to_string(m_width) + " x " + std::to_string(m_height) +
                          " pixels; interlaced images are printed up to " +
                          std::to_string(MAX_INTERLACED_BYTES >> 20) +
                          " MB of pixels): save it without interlacing";
                return false;
            }
        }
    } else if (m_jpeg) {
        if (!JpegStart(m_jpeg.get(), width, height)) {
            *reason = JpegDamage(*m_jpeg);
            return false;
        }
        m_channels = m_jpeg->info.output_components;
        m_decodedWidth = m_jpeg->info.output_width;
        m_decodedHeight = m_jpeg->info.output_height;
        if ((m_channels != 1 && m_channels != 3) || m_decodedWidth == 0 || m_decodedHeight == 0) {
            *reason = "the JPEG file has an unsupported colour layout";
            return false;
        }
    } else {
        *reason = "no image is open";
        return false;
    }
    // Whole boxes of box x box pixels make one pixel of the rows given, as many as
    // keep at least width x height of them.
    m_box = std::max(1u, std::min(m_decodedWidth / width, m_decodedHeight / height));
    m_rowWidth = (m_decodedWidth + m_box - 1) / m_box;
    m_rows = (m_decodedHeight + m_box - 1) / m_box;
    m_rowsGiven = 0;
    m_fileRowsRead = 0;
    m_fileRow.assign((size_t)m_decodedWidth * (size_t)m_channels, 255);
    m_sums.assign((size_t)m_rowWidth * (size_t)m_channels, 0);
    m_row.assign(m_sums.size(), 255);
    return true;
}

cups_page_header2_t ImageReader::Header(double ppi) const {
    auto resolution = [&](unsigned rows, unsigned file) {
        return (unsigned)std::max(1L, std::lround(ppi * rows / file));
    };
    return ImageHeader(m_rowWidth, m_rows, m_channels, resolution(m_rowWidth, m_width),
                       resolution(m_rows, m_height));
}

const uint8_t* ImageReader::FileRow(std::string* reason) {
    if (m_fileRowsRead >= m_decodedHeight) {
        *reason = "the image has no more rows";
        return nullptr;
    }
    ++m_fileRowsRead;
    if (m_jpeg) {
        if (!JpegRow(m_jpeg.get(), m_fileRow.data())) {
            *reason = JpegDamage(*m_jpeg);
            return nullptr;
        }
        return m_fileRow.data();
    }
    PngFile& p = *m_png;
    const uint8_t* raw = p.raw.data();
    if (p.passes > 1) {
        raw = p.whole.data() + (size_t)p.wholeRows++ * p.raw.size();
    } else if (!PngRow(&p, p.raw.data())) {
        *reason = PngDamage(p.message);
        return nullptr;
    }
    // Alpha composed onto white, as on a white card.
    const int c = p.channels;
    const bool alpha = c == 2 || c == 4;
    const int colours = alpha ? c - 1 : c;
    uint8_t* out = m_fileRow.data();
    for (unsigned x = 0; x < m_width; ++x, raw += c, out += colours) {
        const unsigned a = alpha ? raw[colours] : 255;
        for (int k = 0; k < colours; ++k)
            out[k] = (uint8_t)((raw[k] * a + 255 * (255 - a) + 127) / 255);
    }
    return m_fileRow.data();
}

const uint8_t* ImageReader::NextRow(const std::function<bool()>& cancelled, std::string* reason) {
    reason->clear();
    if (m_rowsGiven >= m_rows || (!m_png && !m_jpeg)) {
        *reason = "the image has no more rows";
        return nullptr;
    }
    if (m_png && m_png->passes > 1 && m_png->whole.empty()) {
        // An interlaced image: every pass over every row, then its rows in order.
        PngFile& p = *m_png;
        const size_t rowBytes = p.raw.size();
        p.whole.assign(rowBytes * m_height, 0);
        for (int pass = 0; pass < p.passes; ++pass) {
            for (unsigned y = 0; y < m_height; ++y) {
                if (cancelled && cancelled()) return nullptr;
                if (!PngRow(&p, p.whole.data() + (size_t)y * rowBytes)) {
                    *reason = PngDamage(p.message);
                    return nullptr;
                }
            }
        }
    }
    const unsigned first = m_rowsGiven * m_box;
    const unsigned last = std::min(first + m_box, m_decodedHeight);
    ++m_rowsGiven;
    if (m_box == 1) {
        if (cancelled && cancelled()) return nullptr;
        return FileRow(reason);
    }
    std::fill(m_sums.begin(), m_sums.end(), 0u);
    const size_t c = (size_t)m_channels;
    for (unsigned y = first; y < last; ++y) {
        if (cancelled && cancelled()) return nullptr;
        const uint8_t* row = FileRow(reason);
        if (!row) return nullptr;
        uint32_t* sum = m_sums.data();
        for (unsigned x = 0; x < m_decodedWidth; sum += c) {
            const unsigned end = std::min(x + m_box, m_decodedWidth);
            for (; x < end; ++x, row += c)
                for (size_t k = 0; k < c; ++k) sum[k] += row[k];
        }
    }
    const unsigned rows = last - first;
    for (unsigned x = 0; x < m_rowWidth; ++x) {
        const unsigned columns = std::min(m_box, m_decodedWidth - x * m_box);
        const uint32_t count = columns * rows;
        for (size_t k = 0; k < c; ++k)
            m_row[x * c + k] = (uint8_t)((m_sums[x * c + k] + count / 2) / count);
    }
    return m_row.data();
}
