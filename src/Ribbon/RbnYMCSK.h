// Producer of the YMCSK ribbon: as YMCKS with the silver panel before the black one,
// so on a split ribbon silver goes with the front.
#pragma once

#include "Ribbon/RbnYMCKS.h"

class RbnYMCSK : public RbnYMCKS {
  public:
    // Takes ownership of `page`.
    RbnYMCSK(const JobInfo& info, xImage* page);

    bool SendOnePage() override;
    bool SendSplitFirstPart() override;
    bool SendSplitSecondPart() override;
};
