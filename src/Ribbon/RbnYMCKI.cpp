#include "Ribbon/RbnYMCKI.h"

#include "Log/Log.h"
#include "Ribbon/SpecialPanel.h"

const std::string RbnYMCKI::S_IValidPath[2] = {"iValid.bmp", "iValidR.bmp"};

RbnYMCKI::RbnYMCKI(const JobInfo& info, xImage* page) : RbnYMCK(info, page) {}

bool RbnYMCKI::CombiMask(xImage* /*mask*/) {
    xImage pageMask;
    if (m_pxImage == nullptr ||
        !SpecialPanel::LoadSideMask(*this, S_IValidPath, pageMask, m_pxImage->GetWidth(),
                                    m_pxImage->GetHeight())) {
        // Without a mask there is no interval plane, and its panel will be refused.
        LOGD("RbnYMCKI Load iValid bitmap failed");
        return true;
    }
    // Neither dye nor black may print under the interval: whiten the page there before
    // it is separated, and make the plane only when that worked. Page and plane differ
    // in size on the 300-dpi models, so the mask is fitted to each of them.
    const std::string path = SpecialPanel::SideMaskPath(*this, S_IValidPath);
    if (!ApplyMask(*m_pxImage, pageMask, path, MASK_VALID_WHITE, 0, 255)) {
        return false;
    }
    xImage planeMask;
    return SpecialPanel::MakePlane(m_xImageI, 255) &&
           SpecialPanel::LoadSideMask(*this, S_IValidPath, planeMask) &&
           ApplyMask(m_xImageI, planeMask, path, MASK_VALID_BLACK, 0, 0);
}

bool RbnYMCKI::SendOnePage() {
    if (m_jobInfo.IsMonoPrint()) {
        return PrintK() && PrintI();
    }
    return PrintYMC() && PrintK() && PrintI();
}

bool RbnYMCKI::SendSplitFirstPart() {
    return PrintYMC();
}

bool RbnYMCKI::SendSplitSecondPart() {
    return PrintK() && PrintI();
}

bool RbnYMCKI::PrintI() {
    return SpecialPanel::SendPlane(m_pCmdHandler, m_jobInfo, m_printType, m_xImageI, "Interval");
}
