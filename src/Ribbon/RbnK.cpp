#include "Ribbon/RbnK.h"

#include "Ribbon/SpecialPanel.h"

RbnK::RbnK(const JobInfo& info, xImage* page) : RbnType(info, page) {}

// The ribbon has only this one panel, so every job is prepared as a monochrome one.
void RbnK::CreatePage() {
    CreateMonoPage();
}

// Only the rows holding ink are sent; a side without ink sends nothing.
bool RbnK::SendOnePage() {
    tagXRECT band;
    return !SpecialPanel::InkedBand(m_xImageK, IsRetransferModel(), band) || PrintK(band);
}

// One panel serves both sides of a split ribbon: each half sends its whole side.
bool RbnK::SendSplitFirstPart() {
    return SendOnePage();
}

bool RbnK::SendSplitSecondPart() {
    return SendOnePage();
}
