// Producer of the YMCKH ribbon: dye panels, resin black, then a heat-seal panel laid
// where the side's hValid mask is black.
#pragma once

#include <string>

#include "Ribbon/RbnYMCK.h"

class RbnYMCKH : public RbnYMCK {
  public:
    // Takes ownership of `page`.
    RbnYMCKH(const JobInfo& info, xImage* page);

    bool CombiMask(xImage* mask) override;
    bool SendOnePage() override;
    bool SendSplitFirstPart() override;
    bool SendSplitSecondPart() override;
    virtual bool PrintH();

    // Heat-seal masks in the driver folder: front, back.
    static const std::string S_HValidPath[2];

  protected:
    xImage m_xImageH;
};
