// Producer of the YMCWK ribbon: dye panels, a white panel laid where the side's
// wValid mask is black, then resin black.
#pragma once

#include <string>

#include "Ribbon/RbnYMCK.h"

class RbnYMCWK : public RbnYMCK {
  public:
    // Takes ownership of `page`.
    RbnYMCWK(const JobInfo& info, xImage* page);

    bool CombiMask(xImage* mask) override;
    bool SendOnePage() override;
    bool SendSplitFirstPart() override;
    bool SendSplitSecondPart() override;
    virtual bool PrintW();

    // White-panel masks in the driver folder: front, back.
    static const std::string S_WValidPath[2];

  protected:
    xImage m_xImageW;
};
