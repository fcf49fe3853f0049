// Producer of the black for plastic cards (K2) ribbon: every side goes through the monochrome path
// and only the rows of the plane that hold ink are sent, as one "BlackPl" panel.
#pragma once

#include "Ribbon/RbnType.h"

class RbnK2Plastic : public RbnType {
  public:
    // Takes ownership of `page`.
    RbnK2Plastic(const JobInfo& info, xImage* page);

    void CreatePage() override;
    bool SendOnePage() override;
    bool SendSplitFirstPart() override;
    bool SendSplitSecondPart() override;
    // Sends one band of the plane as the "BlackPl" panel, never compressed.
    bool PrintK2Plastic(const tagXRECT& band);
};
