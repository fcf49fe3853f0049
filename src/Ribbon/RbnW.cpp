#include "Ribbon/RbnW.h"

#include "Log/Log.h"
#include "Ribbon/SpecialPanel.h"

RbnW::RbnW(const JobInfo& info, xImage* page) : RbnType(info, page) {}

// The ribbon has only this one panel, so every job is prepared as a monochrome one.
void RbnW::CreatePage() {
    CreateMonoPage();
}

// Only the rows holding ink are sent; a side without ink sends nothing.
bool RbnW::SendOnePage() {
    tagXRECT band;
    return !SpecialPanel::InkedBand(m_xImageK, IsRetransferModel(), band) || PrintW(band);
}

// One panel serves both sides of a split ribbon: each half sends its whole side.
bool RbnW::SendSplitFirstPart() {
    return SendOnePage();
}

bool RbnW::SendSplitSecondPart() {
    return SendOnePage();
}

bool RbnW::PrintW(const tagXRECT& band) {
    LOGD("Method PrintW in");
    return SpecialPanel::SendMonoBand(m_pCmdHandler, m_jobInfo, m_printType, m_xImageK, band,
                                      "White");
}
