/*
 * Makes the heat-seal plane from the side's mask and sends it last; since the calls are chained
 * with &&, a failed dye or black panel leaves the card without it.
 */
#include "Ribbon/RbnYMCKH.h"

#include "Log/Log.h"
#include "Ribbon/SpecialPanel.h"

const std::string RbnYMCKH::S_HValidPath[2] = {"hValid.bmp", "hValidR.bmp"};

RbnYMCKH::RbnYMCKH(const JobInfo& info, xImage* page) : RbnYMCK(info, page) {}

bool RbnYMCKH::CombiMask(xImage* /*mask*/) {
    const SpecialPanel::MaskResult r =
        SpecialPanel::MakeMaskedPlane(*this, m_xImageH, 255, S_HValidPath);
    if (r == SpecialPanel::kMaskMissing) {
        LOGD("RbnYMCKH Load hValid bitmap failed");
    }
    // Only a refused mask fails; a missing one is logged and still returns true.
    return r != SpecialPanel::kMaskRefused;
}

bool RbnYMCKH::SendOnePage() {
    // Monochrome jobs drop the dyes but still get the heat seal.
    if (m_jobInfo.IsMonoPrint()) {
        return PrintK() && PrintH();
    }
    return PrintYMC() && PrintK() && PrintH();
}

// The heat seal follows the black panel, so on a split ribbon it goes with the back.
bool RbnYMCKH::SendSplitFirstPart() {
    return PrintYMC();
}

bool RbnYMCKH::SendSplitSecondPart() {
    return PrintK() && PrintH();
}

bool RbnYMCKH::PrintH() {
    return SpecialPanel::SendPlane(m_pCmdHandler, m_jobInfo, m_printType, m_xImageH, "HeatSeal");
}
