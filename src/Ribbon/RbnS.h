// Producer of the silver ribbon: every side goes through the monochrome path and only
// the rows of the plane that hold ink are sent, as one "Silver" panel.
#pragma once

#include "Ribbon/RbnType.h"

class RbnS : public RbnType {
  public:
    // Takes ownership of `page`.
    RbnS(const JobInfo& info, xImage* page);

    void CreatePage() override;
    bool SendOnePage() override;
    bool SendSplitFirstPart() override;
    bool SendSplitSecondPart() override;
    // Sends one band of the plane as the "Silver" panel, never compressed.
    bool PrintS(const tagXRECT& band);
};
