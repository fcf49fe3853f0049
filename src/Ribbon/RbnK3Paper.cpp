#include "Ribbon/RbnK3Paper.h"

#include "Log/Log.h"
#include "Ribbon/SpecialPanel.h"

RbnK3Paper::RbnK3Paper(const JobInfo& info, xImage* page) : RbnType(info, page) {}

// The ribbon has only this one panel, so every job is prepared as a monochrome one.
void RbnK3Paper::CreatePage() {
    CreateMonoPage();
}

// Only the rows holding ink are sent; a side without ink sends nothing.
bool RbnK3Paper::SendOnePage() {
    tagXRECT band;
    return !SpecialPanel::InkedBand(m_xImageK, IsRetransferModel(), band) || PrintK3Paper(band);
}

// One panel serves both sides of a split ribbon: each half sends its whole side.
bool RbnK3Paper::SendSplitFirstPart() {
    return SendOnePage();
}

bool RbnK3Paper::SendSplitSecondPart() {
    return SendOnePage();
}

bool RbnK3Paper::PrintK3Paper(const tagXRECT& band) {
    LOGD("Method PrintK3Paper in");
    return SpecialPanel::SendMonoBand(m_pCmdHandler, m_jobInfo, m_printType, m_xImageK, band,
                                      "BlackPa");
}
