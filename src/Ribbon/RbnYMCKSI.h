// Producer of the YMCKSI ribbon: dye panels, resin black, a silver panel laid where
// the side's sValid mask is black, then the interval panel of YMCKI. The interval
// takes precedence: neither page nor silver prints outside the white of its mask.
#pragma once

#include <string>

#include "Ribbon/RbnYMCKI.h"

class RbnYMCKSI : public RbnYMCKI {
  public:
    // Takes ownership of `page`.
    RbnYMCKSI(const JobInfo& info, xImage* page);

    bool CombiMask(xImage* mask) override;
    bool SendOnePage() override;
    bool SendSplitFirstPart() override;
    bool SendSplitSecondPart() override;
    virtual bool PrintS();

    // Silver masks in the driver folder: front, back.
    static const std::string S_SValidPath[2];

  protected:
    xImage m_xImageS;
};
