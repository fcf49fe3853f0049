/*
 * Decodes PNG, JPEG and binary PPM or PGM files into one packed buffer of 8-bit samples and
 * describes that buffer as a raster header. Read picks the PNG or JPEG decoder by the type it is
 * told, while ReadPpm is an entry point of its own. The pixel limit is checked before the buffer
 * is sized. A failed read leaves the buffer empty, but width, height and channels may hold old or
 * new values, so Header is meaningful only after a successful read.
 */
#include "ImageFile.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <png.h>
#include <setjmp.h>

#include <cstring>

bool ImageFile::Read(const char* path, const char* format, uint64_t maxPixels,
                     std::string* reason) {
    pixels.clear();
    if (format && std::strcmp(format, "image/png") == 0) return ReadPng(path, maxPixels, reason);
    if (format && std::strcmp(format, "image/jpeg") == 0) return ReadJpeg(path, maxPixels, reason);
    *reason =
        std::string("documents of type ") + (format ? format : "(none)") + " are not supported";
    return false;
}

// Fields not set stay 0, which for cupsColorOrder means chunked, matching the interleaved samples.
// An RGB image 1000 pixels wide gets 24 bits per pixel and 3000 bytes per line, without row
// padding.
cups_page_header2_t ImageFile::Header(unsigned xdpi, unsigned ydpi) const {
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

bool ImageFile::ReadPng(const char* path, uint64_t maxPixels, std::string* reason) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) {
        *reason = std::string("the PNG file cannot be read: ") + image.message;
        return false;
    }
    if ((uint64_t)image.width * image.height > maxPixels || image.width == 0 || image.height == 0) {
        *reason = "the PNG image is too large (" + std::to_string(image.width) + " x " +
                  std::to_string(image.height) + " pixels)";
        png_image_free(&image);
        return false;
    }
    // Transparent parts are composed onto white, as on a white card.
    const bool gray = (image.format & PNG_FORMAT_FLAG_COLOR) == 0;
    // Setting the format makes libpng convert palette, 16-bit and alpha input to plain 8-bit
    // samples. It must precede PNG_IMAGE_SIZE, which computes the buffer size from it.
    image.format = gray ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
    png_color white = {255, 255, 255};
    width = image.width;
    height = image.height;
    channels = gray ? 1 : 3;
    pixels.resize(PNG_IMAGE_SIZE(image));
    // Row stride 0 means tightly packed rows, as Header's cupsBytesPerLine expects.
    if (!png_image_finish_read(&image, &white, pixels.data(), 0, nullptr)) {
        *reason = std::string("the PNG file is damaged: ") + image.message;
        png_image_free(&image);
        pixels.clear();
        return false;
    }
    return true;
}

namespace {

// The manager must stay the first member: JpegFail casts libjpeg's pointer to it back to the whole
// struct.
struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default handler, which would exit the process. It must not return, so it
// saves the text and jumps.
void JpegFail(j_common_ptr info) {
    JpegError* error = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    longjmp(error->jump, 1);
}

enum JpegResult { JPEG_OK, JPEG_DAMAGED, JPEG_TOO_LARGE, JPEG_CMYK };

// The decoding itself, apart from anything with a destructor: libjpeg reports
// errors by jumping back to the setjmp here.
JpegResult DecodeJpeg(FILE* file, uint64_t maxPixels, JpegError* error, unsigned* width,
                      unsigned* height, int* channels, std::vector<uint8_t>* pixels) {
    jpeg_decompress_struct info;
    info.err = jpeg_std_error(&error->manager);
    error->manager.error_exit = JpegFail;
    error->message[0] = '\0';
    // Set before jpeg_create_decompress, since that call can already fail. A jump lands here with
    // 1 and releases the decoder.
    if (setjmp(error->jump)) {
        jpeg_destroy_decompress(&info);
        return JPEG_DAMAGED;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    *width = info.image_width;
    *height = info.image_height;
    JpegResult result = JPEG_OK;
    if ((uint64_t)info.image_width * info.image_height > maxPixels)
        result = JPEG_TOO_LARGE;
    else if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK)
        result = JPEG_CMYK;
    if (result == JPEG_OK) {
        // Gray stays one channel; other accepted colour spaces are requested as RGB.
        info.out_color_space = info.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_start_decompress(&info);
        *width = info.output_width;
        *height = info.output_height;
        *channels = info.output_components;
        // Sized before the rows are read, so that no allocation happens after a
        // jump could come.
        pixels->resize((size_t)*width * *height * (size_t)*channels);
        // Each read advances output_scanline, which places the next row: in an RGB image 100
        // pixels wide, row 2 starts at byte 600.
        while (info.output_scanline < info.output_height) {
            JSAMPROW row =
                pixels->data() + (size_t)info.output_scanline * *width * (size_t)*channels;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
    }
    jpeg_destroy_decompress(&info);
    return result;
}

}  // namespace

bool ImageFile::ReadJpeg(const char* path, uint64_t maxPixels, std::string* reason) {
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        *reason = "the JPEG file cannot be opened";
        return false;
    }
    JpegError error;
    unsigned w = 0, h = 0;
    int c = 0;
    // Size and channels go through locals, so the members change only on success; pixels is filled
    // directly and therefore cleared on failure below.
    JpegResult result = DecodeJpeg(file, maxPixels, &error, &w, &h, &c, &pixels);
    std::fclose(file);
    switch (result) {
        case JPEG_OK:
            width = w;
            height = h;
            channels = c;
            return true;
        case JPEG_TOO_LARGE:
            *reason = "the JPEG image is too large (" + std::to_string(w) + " x " +
                      std::to_string(h) + " pixels)";
            break;
        case JPEG_CMYK:
            *reason = "CMYK JPEG images are not supported (RGB and gray are)";
            break;
        case JPEG_DAMAGED:
        default:
            *reason = std::string("the JPEG file is damaged: ") + error.message;
            break;
    }
    pixels.clear();
    return false;
}
