// Producer of the YMCKI ribbon: dye panels, resin black, then an interval panel laid
// where the side's iValid mask is black. Nothing else is printed there: the page is
// whitened under the interval before it is separated.
#pragma once

#include <string>

#include "Ribbon/RbnYMCK.h"

class RbnYMCKI : public RbnYMCK {
  public:
    // Takes ownership of `page`.
    RbnYMCKI(const JobInfo& info, xImage* page);

    bool CombiMask(xImage* mask) override;
    bool SendOnePage() override;
    bool SendSplitFirstPart() override;
    bool SendSplitSecondPart() override;
    virtual bool PrintI();

    // Interval masks in the driver folder: front, back.
    static const std::string S_IValidPath[2];

  protected:
    xImage m_xImageI;
};
