/*
 * Builds a side's silver plane from its mask and sends it after the dye panels. The plane made by
 * CombiMask() stays in m_xImageS until PrintS() sends it, and a failed dye send keeps silver from
 * being sent.
 */
#include "Ribbon/RbnYMCS.h"

#include "Log/Log.h"
#include "Ribbon/SpecialPanel.h"

const std::string RbnYMCS::S_SValidPath[2] = {"sValid.bmp", "sValidR.bmp"};

RbnYMCS::RbnYMCS(const JobInfo& info, xImage* page) : RbnType(info, page) {}

bool RbnYMCS::CombiMask(xImage* /*mask*/) {
    const SpecialPanel::MaskResult r =
        SpecialPanel::MakeMaskedPlane(*this, m_xImageS, 255, S_SValidPath);
    if (r == SpecialPanel::kMaskMissing) {
        LOGD("RbnYMCS Load sValid bitmap failed");
    }
    return r != SpecialPanel::kMaskRefused;
}

void RbnYMCS::CreateNormalPage() {
    LOGD("RbnYMCS CreateNormalPage in");
    YMCToOutputSize();
    ColorTransform();
    ExtractYMC();
}

void RbnYMCS::CreateMonoPage() {
    // The qualified call bypasses virtual dispatch, so a subclass's own CreateNormalPage() does
    // not change its mono page.
    RbnYMCS::CreateNormalPage();
}

bool RbnYMCS::SendOnePage() {
    return PrintYMC() && PrintS();
}

// Without a black panel both halves of a split ribbon carry the whole side.
bool RbnYMCS::SendSplitFirstPart() {
    return SendOnePage();
}

bool RbnYMCS::SendSplitSecondPart() {
    return SendOnePage();
}

bool RbnYMCS::PrintS() {
    return SpecialPanel::SendPlane(m_pCmdHandler, m_jobInfo, m_printType, m_xImageS, "Silver");
}
