// Producer of the YMCK ribbon with half-height dye panels.
#pragma once

#include "Ribbon/RbnYMCK.h"

class RbnYMCKHalf : public RbnYMCK {
  public:
    RbnYMCKHalf(const JobInfo& info, xImage* page) : RbnYMCK(info, page) {}

    // Dye panels for the page's coloured rows, at most half the card's height.
    bool PrintYMC() override;
    using RbnType::PrintYMC;
};

// Height of the half-panel band over the content rows [first, last]: the rows
// spanned, limited to half the page height.
int HalfPanelHeight(const tagXRECT& content, int pageHeight);
