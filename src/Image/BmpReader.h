// Reader of Windows BMP files for xImage::Load.
//
// Mask bitmaps come from a driver folder that anyone with write access can fill,
// so every header field is checked against the others and against the file size
// before a byte of pixel data is read; a malformed or truncated file is refused.
//
// Accepted: core (12-byte) and info headers of 40, 52, 56, 108 and 124 bytes;
// 1, 4 and 8 bits with their palette (the image keeps the file's palette), RLE8
// and RLE4, 24 bits, 16 and 32 bits uncompressed or with bit-field masks (these
// give 24-bit images, blue, green, red). Rows are stored in the order of the
// file's bottom-up form: buffer row 0 is the bottom row of the picture, which is
// the first stored row of a bottom-up file and the last one of a top-down file.
//
// A pixel index that names no entry of the file's palette makes the file invalid
// (the image would otherwise depend on entries the file never defined). Palette
// entries past the file's own count are black in the image.
#pragma once

#include <cstddef>
#include <cstdint>

class xImage;

class BmpReader {
  public:
    // Largest file read into memory: the pixel bytes of the largest image
    // (xImage::MAX_BYTES, 64 MiB) plus 64 KiB for headers, palette and gaps. The file
    // and the decoded image are in memory together while it is read. Images over
    // xImage::MAX_PIXELS or MAX_BYTES are refused from their header, before anything
    // is allocated or a run-length stream is walked.
    static constexpr uint64_t MAX_FILE_BYTES = (1ull << 26) + (64ull << 10);

    // Reads the file at `path` (a regular file only) into `image`; false, and an
    // empty image, when it cannot be read or is not a valid BMP file.
    static bool Load(const char* path, xImage& image);
    // Decodes a BMP file held in memory; false, and an empty image, when invalid.
    static bool Decode(const uint8_t* data, size_t size, xImage& image);
};
