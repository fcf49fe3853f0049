// Producer of the rewritable layer of model 8100: the write and erase images of
// RbnRW, 656 pixels wide, sent as the "WrBitMap" and "ErBitMap" panels. A missing
// erase mask erases the whole card.
#pragma once

#include <string>

#include "Ribbon/RbnRW.h"

class RbnRW2 : public RbnRW {
  public:
    // Takes ownership of `page`.
    RbnRW2(const JobInfo& info, xImage* page);
    ~RbnRW2() override;

    bool PrintImage() override;
    bool PrintErase() override;
    void CreateEraseMask() override;

    // Loads the erase mask at `path` into `mask` (all black, so everything is erased,
    // when the file is missing), gray, moved by the offsets (right and down; uncovered
    // pixels are white), turned upright, flipped into card order and fitted to
    // width x height. False only when `mask` is null.
    static bool LoadAndFormatMask(std::string const& path, xImage* mask, unsigned int width,
                                  unsigned int height, int horOffset, int verOffset);

  private:
    bool SendBitmap(const char* name, const std::vector<unsigned char>& bytes);
};
