// Producer of the YMCKK ribbon: a second black panel serves the back of the card.
#pragma once

#include "Ribbon/RbnYMCK.h"

class RbnYMCKK : public RbnYMCK {
  public:
    RbnYMCKK(const JobInfo& info, xImage* page) : RbnYMCK(info, page) {}

    bool SendSplitFirstPart() override;
    bool SendSplitSecondPart() override;
    void CreateNormalPage() override;
};
