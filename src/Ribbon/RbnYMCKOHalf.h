// Producer of the YMCKO ribbon with half-height dye panels.
#pragma once

#include "Ribbon/RbnYMCKO.h"

class RbnYMCKOHalf : public RbnYMCKO {
  public:
    RbnYMCKOHalf(const JobInfo& info, xImage* page) : RbnYMCKO(info, page) {}

    // Dye panels for at most half the card's height; the band's top is counted from
    // the page's last row, so that on models whose row 0 is the card's bottom edge
    // the band starts at the first coloured row.
    bool PrintYMC() override;
    using RbnType::PrintYMC;
};
