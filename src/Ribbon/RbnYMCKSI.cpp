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
        m_xImageS.CombiMask(&silverMask, MASK_VALID_BLACK, 0, 0);
    }

    xImage intervalMask;
    if (!SpecialPanel::LoadSideMask(*this, RbnYMCKI::S_IValidPath, intervalMask)) {
        return true;
    }
    LOGD("RbnYMCKSI Load iValid bitmap succeeded!");
    if (m_pxImage != nullptr) {
        m_pxImage->CombiMask(&intervalMask, MASK_VALID_WHITE, 0, 255);
    }
    if (SpecialPanel::MakePlane(m_xImageI, 255)) {
        m_xImageI.CombiMask(&intervalMask, MASK_VALID_BLACK, 0, 0);
    }
    // Silver is removed wherever the interval goes.
    m_xImageS.CombiMask(&intervalMask, MASK_VALID_WHITE, 0, 0);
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
