/*
 * Shapes the fluorescent plane from the side's mask, then sends it after the dyes and before
 * black; in each chain a failed panel keeps the later ones from being sent.
 */
#include "Ribbon/RbnYMCFK.h"

#include "Log/Log.h"
#include "Ribbon/SpecialPanel.h"

const std::string RbnYMCFK::S_FValidPath[2] = {"fValid.bmp", "fValidR.bmp"};

RbnYMCFK::RbnYMCFK(const JobInfo& info, xImage* page) : RbnYMCK(info, page) {}

bool RbnYMCFK::CombiMask(xImage* /*mask*/) {
    // The fluorescent panel is laid at level 180, not at full strength.
    const SpecialPanel::MaskResult r =
        SpecialPanel::MakeMaskedPlane(*this, m_xImageF, 180, S_FValidPath);
    if (r == SpecialPanel::kMaskMissing) {
        LOGD("RbnYMCFK Load fValid bitmap failed");
    }
    // A missing mask is only logged and still counts as success; a refused one fails.
    return r != SpecialPanel::kMaskRefused;
}

bool RbnYMCFK::SendOnePage() {
    if (m_jobInfo.IsMonoPrint()) {
        return PrintF() && PrintK();
    }
    return PrintYMC() && PrintF() && PrintK();
}

// The fluorescent panel comes before black, so it goes with the dyes.
bool RbnYMCFK::SendSplitFirstPart() {
    return PrintYMC() && PrintF();
}

bool RbnYMCFK::SendSplitSecondPart() {
    return PrintK();
}

bool RbnYMCFK::PrintF() {
    return SpecialPanel::SendPlane(m_pCmdHandler, m_jobInfo, m_printType, m_xImageF, "Fluor");
}
