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

  protected:
    // Unsharp mask of the page when the job asks for sharpening (radius 5, amount =
    // option / 10, threshold 0).
    void Sharpen();
    // Black first from the page at its rendered size (hard edges, own scaling), then
    // the dye planes from the sharpened, scaled and colour-managed page.
    void CreateColorPlanes();
    // Front of a split double-sided card: dye planes only; its black goes with the dyes.
    void CreateDyePlanes();
    // Double-sided card on a split ribbon: the back gets a monochrome page (black
    // only), the front its dye planes only. False, doing nothing, on other jobs.
    bool CreateSplitPage();
    // Back of a double-sided card on a split ribbon.
    bool IsSplitBack() const;
};
