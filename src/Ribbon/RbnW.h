// Producer of the white ribbon: every side goes through the monochrome path and only
// the rows of the plane that hold ink are sent, as one "White" panel.
#pragma once

#include "Ribbon/RbnType.h"

class RbnW : public RbnType {
  public:
    // Takes ownership of `page`.
    RbnW(const JobInfo& info, xImage* page);

    void CreatePage() override;
    bool SendOnePage() override;
    bool SendSplitFirstPart() override;
    bool SendSplitSecondPart() override;
    // Sends one band of the plane as the "White" panel, never compressed.
    bool PrintW(const tagXRECT& band);
};
