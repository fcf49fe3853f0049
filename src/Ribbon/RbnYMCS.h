// Producer of the YMCS ribbon: dye panels and a silver panel laid where the side's
// sValid mask is black. The ribbon has no black panel, so black is printed with the
// dyes and a monochrome job is printed in colour. Base of YMCKS and YMCSK.
#pragma once

#include <string>

#include "Ribbon/RbnType.h"

class RbnYMCS : public RbnType {
  public:
    // Takes ownership of `page`.
    RbnYMCS(const JobInfo& info, xImage* page);

    bool CombiMask(xImage* mask) override;
    bool SendOnePage() override;
    bool SendSplitFirstPart() override;
    bool SendSplitSecondPart() override;
    void CreateNormalPage() override;
    void CreateMonoPage() override;
    virtual bool PrintS();

    // Silver masks in the driver folder: front, back.
    static const std::string S_SValidPath[2];

  protected:
    xImage m_xImageS;
};
