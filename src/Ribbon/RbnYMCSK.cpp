/*
 * Sends dyes, silver and black in that order, stopping at the first failure; a mono job sends
 * black alone.
 */
#include "Ribbon/RbnYMCSK.h"

RbnYMCSK::RbnYMCSK(const JobInfo& info, xImage* page) : RbnYMCKS(info, page) {}

bool RbnYMCSK::SendOnePage() {
    if (m_jobInfo.IsMonoPrint()) {
        return PrintK();
    }
    return PrintYMC() && PrintS() && PrintK();
}

bool RbnYMCSK::SendSplitFirstPart() {
    return PrintYMC() && PrintS();
}

bool RbnYMCSK::SendSplitSecondPart() {
    return PrintK();
}
