// Producer of the YMCKS ribbon: dye panels, resin black, then the silver panel of
// YMCS. Prepared like YMCK (black separated, sharpening); base of YMCSK.
#pragma once

#include "Ribbon/RbnYMCS.h"

class RbnYMCKS : public RbnYMCS {
  public:
    // Takes ownership of `page`. Every panel carries print type 1 when the job uses
    // a split ribbon.
    RbnYMCKS(const JobInfo& info, xImage* page);

    bool SendOnePage() override;
    bool SendSplitFirstPart() override;
    bool SendSplitSecondPart() override;
    void CreateNormalPage() override;
    void CreateMonoPage() override;
};
