#include "Ribbon/RbnYMCKS.h"

#include "Ribbon/SpecialPanel.h"

RbnYMCKS::RbnYMCKS(const JobInfo& info, xImage* page) : RbnYMCS(info, page) {
    if (m_jobInfo.IsNeedSplit()) {
        m_printType = PRINT_TYPE_SPLIT;
    }
}

void RbnYMCKS::CreateNormalPage() {
    if (!CreateSplitPage()) {
        CreateColorPlanes();
    }
}

// This ribbon has a black panel again, so monochrome jobs take the black-only path.
void RbnYMCKS::CreateMonoPage() {
    RbnType::CreateMonoPage();
}

bool RbnYMCKS::SendOnePage() {
    if (m_jobInfo.IsMonoPrint()) {
        return PrintK();
    }
    return PrintYMC() && PrintK() && PrintS();
}

bool RbnYMCKS::SendSplitFirstPart() {
    return PrintYMC();
}

bool RbnYMCKS::SendSplitSecondPart() {
    return PrintK() && PrintS();
}
