// Brightness/contrast tone table, saturation stretch and ICC transform of pages.
// xImage's tone members forward here.
#pragma once

#include <cstdint>
#include <string>

class xImage;

class ImageTone {
  public:
    // Builds the tone table for brightness B and contrast C (-100..100) into table[256].
    static void BuildToneTable(int brightness, int contrast, unsigned char table[256]);
    static bool Light(xImage& image, int brightness, int contrast);
    static bool AdjustBrightness(xImage& image, int brightness);
    static bool AdjustContrast(xImage& image, int contrast);
    static bool AdjustSaturate(xImage& image, int saturation);
    static bool FreeImage_AdjustSaturate(xImage& image, int saturation);
    // Converts a 24-bit page from the page's profile to the printer's; false when
    // nothing was done. A missing profile leaves the colours as they are (and is
    // told by TakeMissingProfile); a profile that is there but cannot be used
    // (refused, not a profile, or one of a pair Little CMS makes no transform of)
    // fails the job naming it. Only a transform that was made is kept for the next
    // page.
    static bool ColorTransform(xImage& image, const char* inputProfile, const char* outputProfile);
    // The path of the profile that OpenProfile last found missing on this thread,
    // forgotten once taken; empty when none was. The card pipeline tells the job.
    static std::string TakeMissingProfile();

    // Largest ICC profile file read: 16 MiB (printer profiles are a few hundred KiB).
    static constexpr uint64_t MAX_PROFILE_BYTES = 16ull << 20;
    // Opens the ICC profile at `path` as a Little CMS profile (a cmsHPROFILE, to be
    // closed with cmsCloseProfile), or null with an error line naming the file and
    // the reason. The profiles come from a driver folder that others can fill, so
    // the file is opened without blocking (a FIFO or device under the name would
    // otherwise hold the job where no cancel reaches it), used only when it is a
    // regular file of 1 to MAX_PROFILE_BYTES bytes, and parsed from memory.
    static void* OpenProfile(const char* path);
};
