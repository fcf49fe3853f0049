#include "Ribbon/RbnYMCKSI.h"

#include "Log/Log.h"
#include "Ribbon/SpecialPanel.h"

const std::string RbnYMCKSI::S_SValidPath[2] = {"sValid.bmp", "sValidR.bmp"};

RbnYMCKSI::RbnYMCKSI(const JobInfo& info, xImage* page) : RbnYMCKI(info, page) {}

bool RbnYMCKSI::CombiMask(xImage* /*mask*/) {
    // Without its mask the silver panel covers the whole card.
    SpecialPanel::MakePlane(m_xImageS, 255);
    xImage silverMask;
    if (SpecialPanel::LoadSideMask(*this, S_SValidPath, silverMask)) {
        LOGD("RbnYMCKSI Load sValid bitmap succeeded!");
        ApplyMask(m_xImageS, silverMask, SpecialPanel::SideMaskPath(*this, S_SValidPath),
                  MASK_VALID_BLACK, 0, 0);
    }

    xImage intervalMask;
    if (!SpecialPanel::LoadSideMask(*this, RbnYMCKI::S_IValidPath, intervalMask)) {
        return true;
    }
    LOGD("RbnYMCKSI Load iValid bitmap succeeded!");
    const std::string path = SpecialPanel::SideMaskPath(*this, RbnYMCKI::S_IValidPath);
    // The page keeps clear under the interval; it has its own size, so the mask is
    // fitted to it separately from the planes'.
    xImage pageMask;
    if (m_pxImage != nullptr &&
        SpecialPanel::LoadSideMask(*this, RbnYMCKI::S_IValidPath, pageMask, m_pxImage->GetWidth(),
                                   m_pxImage->GetHeight())) {
        ApplyMask(*m_pxImage, pageMask, path, MASK_VALID_WHITE, 0, 255);
    }
    if (SpecialPanel::MakePlane(m_xImageI, 255)) {
        ApplyMask(m_xImageI, intervalMask, path, MASK_VALID_BLACK, 0, 0);
    }
    // Silver is removed wherever the interval goes.
    ApplyMask(m_xImageS, intervalMask, path, MASK_VALID_WHITE, 0, 0);
    return true;
}

bool RbnYMCKSI::SendOnePage() {
    if (m_jobInfo.IsMonoPrint()) {
        return PrintK() && PrintS() && PrintI();
    }
    return PrintYMC() && PrintK() && PrintS() && PrintI();
}

bool RbnYMCKSI::SendSplitFirstPart() {
    return PrintYMC();
}

bool RbnYMCKSI::SendSplitSecondPart() {
    return PrintK() && PrintS() && PrintI();
}

bool RbnYMCKSI::PrintS() {
    return SpecialPanel::SendPlane(m_pCmdHandler, m_jobInfo, m_printType, m_xImageS, "Silver");
}
