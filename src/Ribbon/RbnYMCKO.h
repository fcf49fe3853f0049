// Producer of the YMCKO ribbon: dye panels, resin black and an overlay panel shaped
// by the oValid mask; on erasable cards also an erase and an erase-write black panel.
#pragma once

#include <memory>

#include "Ribbon/RbnYMCK.h"

class RbnYMCKO : public RbnYMCK {
  public:
    // Overlay panel size and level (the overlay head always works on a 300-dpi card).
    static const int kOverlayWidth = 656;
    static const int kOverlayHeight = 1016;
    static const unsigned char kOverlayLevel = 200;
    // Mask file names in the driver folder, index 0 front, 1 back.
    static const char* const S_OValidPath[2];
    static const char* const S_EraseValidPath[2];

    RbnYMCKO(const JobInfo& info, xImage* page) : RbnYMCK(info, page) {}

    bool CombiMask(xImage* mask) override;
    bool SendOnePage() override;
    bool SendSplitFirstPart() override;
    bool SendSplitSecondPart() override;
    void CreateNormalPage() override;
    bool PrintK() override;
    using RbnType::PrintK;
    virtual bool PrintO();

    bool PrintEraseK();
    bool PrintEraseWriteK();
    bool ExtractEraseWriteK();
    bool ExtractEraseK();

    // The overlay plane: the side's kept one, or the one made for this card.
    const xImage& PlaneO() const { return m_keptO ? *m_keptO : m_xImageO; }
    const xImage& PlaneEraseK() const { return m_xImageEraseK; }
    const xImage& PlaneEraseWriteK() const { return m_xImageEraseWriteK; }

  protected:
    // Loads a mask of the driver folder for the erase planes: upright, gray, flipped
    // on 720/721; neither scaled nor turned. False (with `missingLine` logged) if absent.
    bool LoadEraseMask(const char* const names[2], const char* missingLine, xImage& mask);
    // Sends an erase plane as a whole "Black" panel with its erase mode and value.
    bool PrintErasePlane(const xImage& plane, const char* whiteLine, unsigned short eraseMode,
                         int eraseValue);

    xImage m_xImageO;
    std::shared_ptr<const xImage> m_keptO;
    xImage m_xImageEraseK;
    xImage m_xImageEraseWriteK;
};
