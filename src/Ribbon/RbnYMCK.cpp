/*
 * Sends the dyes, then black only if they succeeded; a monochrome job sends black alone.
 */
#include "Ribbon/RbnYMCK.h"

#include "Log/Log.h"

RbnYMCK::RbnYMCK(const JobInfo& info, xImage* page) : RbnType(info, page) {
    // Decided once from the constructor's job; a later SetJobInfo leaves the print type unchanged.
    if (m_jobInfo.IsNeedSplit()) {
        m_printType = PRINT_TYPE_SPLIT;
    }
}

bool RbnYMCK::SendOnePage() {
    if (m_jobInfo.IsMonoPrint()) {
        return PrintK();
    }
    return PrintYMC() && PrintK();
}

bool RbnYMCK::SendSplitFirstPart() {
    return PrintYMC();
}

bool RbnYMCK::SendSplitSecondPart() {
    return PrintK();
}

void RbnYMCK::CreateNormalPage() {
    if (!CreateSplitPage()) {
        CreateColorPlanes();
    }
}
