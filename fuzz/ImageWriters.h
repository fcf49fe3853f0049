// PNG and JPEG files written with libpng and libjpeg, for the document seeds
// (SeedMaker.cpp) and the application's tests of hostile documents: any colour
// type and depth, interlaced or progressive, and files cut short by writing
// fewer rows than the header says.
#pragma once

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <png.h>
#include <setjmp.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

namespace tvcp_fuzz {

// Fills row y with its bytes as the library takes them (`bytes` of them).
using RowFiller = std::function<void(unsigned y, uint8_t* row, size_t bytes)>;

struct ImageSpec {
    unsigned width = 1, height = 1;
    unsigned rowsWritten = 1;  // rows handed to the library (the rest never written)
    int pngColourType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;          // PNG: bits per sample
    bool interlaced = false;   // PNG: Adam7 (every row written)
    bool transparent = false;  // PNG palette: with a tRNS chunk
    bool gray = false;         // JPEG: one channel
    bool progressive = false;  // JPEG: progressive rather than baseline
    RowFiller rows;            // null: every byte 0x80
};

inline ImageSpec Spec(unsigned width, unsigned height, unsigned rowsWritten) {
    ImageSpec s;
    s.width = width;
    s.height = height;
    s.rowsWritten = rowsWritten;
    return s;
}

inline void PngToBytes(png_structp png, png_bytep data, png_size_t size) {
    std::vector<uint8_t>* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// With fewer rows written than the header says the image data stops there (its
// zlib stream not ended, no IEND): a file that claims any size in a few bytes.
inline std::vector<uint8_t> MakePng(const ImageSpec& s) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::vector<uint8_t>();
    }
    png_set_write_fn(png, &out, PngToBytes, nullptr);
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    // Fast on large flat images.
    png_set_compression_level(png, 1);
    png_set_compression_strategy(png, Z_RLE);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_IHDR(png, info, s.width, s.height, s.bitDepth, s.pngColourType,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[4] = {{255, 255, 255}, {200, 30, 60}, {20, 20, 20}, {120, 180, 230}};
    png_byte alpha[4] = {255, 128, 0, 255};
    if (s.pngColourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, palette, 4);
        if (s.transparent) png_set_tRNS(png, info, alpha, 4, nullptr);
    }
    png_write_info(png, info);
    const int passes = s.interlaced ? png_set_interlace_handling(png) : 1;
    const size_t bytes =
        ((size_t)s.width * png_get_channels(png, info) * (size_t)s.bitDepth + 7) / 8;
    std::vector<uint8_t> row(bytes, 0x80);
    for (int pass = 0; pass < passes; ++pass) {
        for (unsigned y = 0; y < s.rowsWritten; ++y) {
            if (s.rows) s.rows(y, row.data(), bytes);
            png_write_row(png, row.data());
        }
    }
    if (s.rowsWritten == s.height) png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// With fewer rows written than the header says, the compressor is stopped there
// and the file ends with what it had written.
inline std::vector<uint8_t> MakeJpeg(const ImageSpec& s) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = s.width;
    info.image_height = s.height;
    info.input_components = s.gray ? 1 : 3;
    info.in_color_space = s.gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    if (s.progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row((size_t)s.width * (size_t)info.input_components, 0x80);
    for (unsigned y = 0; y < s.rowsWritten; ++y) {
        if (s.rows) s.rows(y, row.data(), row.size());
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    if (s.rowsWritten == s.height) {
        jpeg_finish_compress(&info);
    } else {
        // The memory destination hands over what it holds only at the end: the
        // bytes written so far are taken as they stand.
        (*info.dest->term_destination)(reinterpret_cast<j_compress_ptr>(&info));
        size = (unsigned long)(info.dest->next_output_byte - buffer);
    }
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

}  // namespace tvcp_fuzz
