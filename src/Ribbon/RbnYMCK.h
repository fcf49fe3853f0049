// Producer of the standard YMCK ribbon (three dye panels and resin black), and the
// base of every colour producer with a black panel.
#pragma once

#include "Ribbon/RbnType.h"

class RbnYMCK : public RbnType {
  public:
    // Takes ownership of `page`. Every panel carries print type 1 when the job uses
    // a split ribbon, single-sided jobs included.
    RbnYMCK(const JobInfo& info, xImage* page);

    bool SendOnePage() override;
    bool SendSplitFirstPart() override;
    bool SendSplitSecondPart() override;
    void CreateNormalPage() override;
};
