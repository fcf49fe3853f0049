// Producer of the black-only (K) ribbon: every side goes through the monochrome path and only
// the rows of the plane that hold ink are sent, as one "Black" panel.
#pragma once

#include "Ribbon/RbnType.h"

class RbnK : public RbnType {
  public:
    // Takes ownership of `page`.
    RbnK(const JobInfo& info, xImage* page);

    void CreatePage() override;
    bool SendOnePage() override;
    bool SendSplitFirstPart() override;
    bool SendSplitSecondPart() override;
};
