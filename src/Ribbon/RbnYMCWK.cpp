/*
 * Builds the white plane from the side's mask and sends it between the dye panels and black. A
 * mono job drops the dyes but keeps white under the same stop-at-first-failure chain.
 */
#include "Ribbon/RbnYMCWK.h"

#include "Log/Log.h"
#include "Ribbon/SpecialPanel.h"

const std::string RbnYMCWK::S_WValidPath[2] = {"wValid.bmp", "wValidR.bmp"};

RbnYMCWK::RbnYMCWK(const JobInfo& info, xImage* page) : RbnYMCK(info, page) {}

bool RbnYMCWK::CombiMask(xImage* /*mask*/) {
    const SpecialPanel::MaskResult r =
        SpecialPanel::MakeMaskedPlane(*this, m_xImageW, 255, S_WValidPath);
    if (r == SpecialPanel::kMaskMissing) {
        LOGD("RbnYMCWK Load wValid bitmap failed");
    }
    // A missing mask still counts as success, with the plane left at 255 throughout.
    return r != SpecialPanel::kMaskRefused;
}

bool RbnYMCWK::SendOnePage() {
    if (m_jobInfo.IsMonoPrint()) {
        return PrintW() && PrintK();
    }
    return PrintYMC() && PrintW() && PrintK();
}

bool RbnYMCWK::SendSplitFirstPart() {
    return PrintYMC() && PrintW();
}

bool RbnYMCWK::SendSplitSecondPart() {
    return PrintK();
}

bool RbnYMCWK::PrintW() {
    return SpecialPanel::SendPlane(m_pCmdHandler, m_jobInfo, m_printType, m_xImageW, "White");
}
