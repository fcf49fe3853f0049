// Producer of a rewritable card side on model 511: a one-bit write image (the dots to
// write) and a one-bit erase image (the area to erase, from a mask bitmap chosen by
// "Erase"/"EraseBack"), sent as rewritable-card text commands. Base of the producer
// of model 8100's rewritable layer.
#pragma once

#include <string>
#include <vector>

#include "Ribbon/RbnType.h"

// Erase mask of a side (PPD "Erase", "EraseBack"); black in the mask marks the area
// to erase.
enum rw_erasing_e {
    RW_ERASING_BLACK = 0,
    RW_ERASING_WHITE = 1,
    RW_ERASING_ISO = 2,
    RW_ERASING_AFNOR = 3,
    RW_ERASING_MAGNETIC = 4,
    RW_ERASING_CUSTOM = 5,
    RW_ERASING_CUSTOM_R = 6,
};

class RbnRW : public RbnType {
  public:
    // Height of both images in rows.
    static const int kHeight = 1016;

    // Takes ownership of `page`.
    RbnRW(const JobInfo& info, xImage* page);
    ~RbnRW() override;

    // Write image: the page at m_width x 1016, inverted and dithered to one bit, so
    // that dark page pixels become set bits. Then the erase mask.
    void CreatePage() override;
    // Write image, then, only if that went through, erase image.
    bool SendOnePage() override;
    virtual bool PrintImage();
    virtual bool PrintErase();
    virtual void CreateEraseMask();

    // Mask file name of an erase choice; empty for an unknown choice (the load then
    // fails and the missing-mask rule applies).
    static std::string GetEraseMask(rw_erasing_e erasing);

    // Loads and shapes m_xImageErase for model 511. A missing file gives an all-white
    // mask: nothing is erased.
    void FormatEraseMask(std::string const& path);

    // Read access for tests and tools.
    const std::vector<unsigned char>& ImageBytes() const { return m_imageBytes; }
    const std::vector<unsigned char>& EraseBytes() const { return m_eraseBytes; }
    int Width() const { return m_width; }

  protected:
    // Path of the side's erase mask in the driver folder (logged).
    std::string EraseMaskPath() const;
    // Packed rows of the write image and of the erase mask; mask pixels that are black
    // become set bits.
    void ExtractImageBytes();
    // False (with an error line) when `bytes` is empty: the side was never prepared,
    // and an empty image must not reach the printer.
    static bool HasBytes(const std::vector<unsigned char>& bytes, const char* what);

    xImage m_xImageErase;
    std::vector<unsigned char> m_imageBytes;
    std::vector<unsigned char> m_eraseBytes;
    int m_width;
};
