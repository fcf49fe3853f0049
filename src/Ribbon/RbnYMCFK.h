// Producer of the YMCFK ribbon: dye panels, a fluorescent panel laid where the side's
// fValid mask is black, then resin black.
#pragma once

#include <string>

#include "Ribbon/RbnYMCK.h"

class RbnYMCFK : public RbnYMCK {
  public:
    // Takes ownership of `page`.
    RbnYMCFK(const JobInfo& info, xImage* page);

    bool CombiMask(xImage* mask) override;
    bool SendOnePage() override;
    bool SendSplitFirstPart() override;
    bool SendSplitSecondPart() override;
    virtual bool PrintF();

    // Fluorescent masks in the driver folder: front, back.
    static const std::string S_FValidPath[2];

  protected:
    xImage m_xImageF;
};
