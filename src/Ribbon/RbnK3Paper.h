// Producer of the black for paper cards (K3) ribbon: every side goes through the monochrome path
// and only the rows of the plane that hold ink are sent, as one "BlackPa" panel.
#pragma once

#include "Ribbon/RbnType.h"

class RbnK3Paper : public RbnType {
  public:
    // Takes ownership of `page`.
    RbnK3Paper(const JobInfo& info, xImage* page);

    void CreatePage() override;
    bool SendOnePage() override;
    bool SendSplitFirstPart() override;
    bool SendSplitSecondPart() override;
    // Sends one band of the plane as the "BlackPa" panel, never compressed.
    bool PrintK3Paper(const tagXRECT& band);
};
