#include "Ribbon/RbnYMCK.h"

#include "Log/Log.h"

RbnYMCK::RbnYMCK(const JobInfo& info, xImage* page) : RbnType(info, page) {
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

bool RbnYMCK::CreateSplitPage() {
    if (!m_jobInfo.IsDuplex() || !m_jobInfo.IsNeedSplit()) {
        return false;
    }
    if (m_jobInfo.IsEvenPage()) {
        CreateMonoPage();
    } else {
        CreateDyePlanes();
    }
    return true;
}

void RbnYMCK::Sharpen() {
    const int value = m_jobInfo.SharpeningValue();
    if (value != 0 && m_pxImage != nullptr) {
        m_pxImage->UnsharpMask(5.0f, (float)value / 10.0f, 0);
    }
}

void RbnYMCK::CreateColorPlanes() {
    ExtractK(m_jobInfo.KValidMaskPath().c_str());
    Sharpen();
    YMCToOutputSize();
    KToOutputSize();
    ColorTransform();
    ExtractYMC();
}

void RbnYMCK::CreateDyePlanes() {
    Sharpen();
    YMCToOutputSize();
    ColorTransform();
    ExtractYMC();
}

bool RbnYMCK::IsSplitBack() const {
    return m_jobInfo.IsDuplex() && m_jobInfo.IsNeedSplit() && m_jobInfo.IsEvenPage();
}
