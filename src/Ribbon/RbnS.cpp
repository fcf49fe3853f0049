#include "Ribbon/RbnS.h"

#include "Log/Log.h"
#include "Ribbon/SpecialPanel.h"

RbnS::RbnS(const JobInfo& info, xImage* page) : RbnType(info, page) {}

// The ribbon has only this one panel, so every job is prepared as a monochrome one.
void RbnS::CreatePage() {
    CreateMonoPage();
}

// Only the rows holding ink are sent; a side without ink sends nothing.
bool RbnS::SendOnePage() {
    tagXRECT band;
    return !SpecialPanel::InkedBand(m_xImageK, IsRetransferModel(), band) || PrintS(band);
}

// One panel serves both sides of a split ribbon: each half sends its whole side.
bool RbnS::SendSplitFirstPart() {
    return SendOnePage();
}

bool RbnS::SendSplitSecondPart() {
    return SendOnePage();
}

bool RbnS::PrintS(const tagXRECT& band) {
    LOGD("Method PrintS in");
    return SpecialPanel::SendMonoBand(m_pCmdHandler, m_jobInfo, m_printType, m_xImageK, band,
                                      "Silver");
}
