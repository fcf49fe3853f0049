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
    image.format = gray ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
    png_color white = {255, 255, 255};
    width = image.width;
    height = image.height;
    channels = gray ? 1 : 3;
    pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, &white, pixels.data(), 0, nullptr)) {
        *reason = std::string("the PNG file is damaged: ") + image.message;
        png_image_free(&image);
        pixels.clear();
        return false;
    }
    return true;
}

namespace {

struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void JpegFail(j_common_ptr info) {
    JpegError* error = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    longjmp(error->jump, 1);
}

}  // namespace

bool ImageFile::ReadJpeg(const char* path, uint64_t maxPixels, std::string* reason) {
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        *reason = "the JPEG file cannot be opened";
        return false;
    }
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegFail;
    error.message[0] = '\0';
    // Errors jump back here from inside the jpeg_ calls, where no object of ours
    // with a destructor is in the middle of being made.
    if (setjmp(error.jump)) {
        *reason = std::string("the JPEG file is damaged: ") + error.message;
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        pixels.clear();
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    if ((uint64_t)info.image_width * info.image_height > maxPixels) {
        *reason = "the JPEG image is too large (" + std::to_string(info.image_width) + " x " +
                  std::to_string(info.image_height) + " pixels)";
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        return false;
    }
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        *reason = "CMYK JPEG images are not supported (RGB and gray are)";
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        return false;
    }
    info.out_color_space = info.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&info);
    width = info.output_width;
    height = info.output_height;
    channels = info.output_components;
    pixels.resize((size_t)width * height * (size_t)channels);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.data() + (size_t)info.output_scanline * width * (size_t)channels;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return true;
}
