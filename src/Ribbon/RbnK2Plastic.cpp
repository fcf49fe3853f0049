#include "Ribbon/RbnK2Plastic.h"

#include "Log/Log.h"
#include "Ribbon/SpecialPanel.h"

RbnK2Plastic::RbnK2Plastic(const JobInfo& info, xImage* page) : RbnType(info, page) {}

// The ribbon has only this one panel, so every job is prepared as a monochrome one.
void RbnK2Plastic::CreatePage() {
    CreateMonoPage();
}

// Only the rows holding ink are sent; a side without ink sends nothing.
bool RbnK2Plastic::SendOnePage() {
    tagXRECT band;
    return !SpecialPanel::InkedBand(m_xImageK, IsRetransferModel(), band) || PrintK2Plastic(band);
}

// One panel serves both sides of a split ribbon: each half sends its whole side.
bool RbnK2Plastic::SendSplitFirstPart() {
    return SendOnePage();
}

bool RbnK2Plastic::SendSplitSecondPart() {
    return SendOnePage();
}

bool RbnK2Plastic::PrintK2Plastic(const tagXRECT& band) {
    LOGD("Method PrintK2Plastic in");
    return SpecialPanel::SendMonoBand(m_pCmdHandler, m_jobInfo, m_printType, m_xImageK, band,
                                      "BlackPl");
}
