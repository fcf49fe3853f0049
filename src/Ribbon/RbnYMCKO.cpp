#include "Ribbon/RbnYMCKO.h"

#include <cstring>

#include "Log/Log.h"

const char* const RbnYMCKO::S_OValidPath[2] = {"oValid.bmp", "oValidR.bmp"};
const char* const RbnYMCKO::S_EraseValidPath[2] = {"eValid.bmp", "eValidR.bmp"};

bool RbnYMCKO::CombiMask(xImage* /*mask*/) {
    const std::string path = m_jobInfo.ConfigFolder() + S_OValidPath[m_jobInfo.Side()];
    // The overlay of a side is the same on every card while its mask file is: made
    // once per job and side, and then shared.
    m_keptO = KeptOverlay(path.c_str(), kOverlayWidth, kOverlayHeight, kOverlayLevel);
    if (m_keptO) {
        return true;
    }
    m_xImageO.CreateForOverwrite(kOverlayWidth, kOverlayHeight, 8);  // filled next
    if (!m_xImageO.IsEmpty()) {
        memset(m_xImageO.GetBits(), kOverlayLevel, m_xImageO.GetDataSize());
    }
    // Overlay only where the mask is black. The overlay is 656 x 1016 on every model,
    // so the mask is fitted to it rather than to the page (1324 x 2112 on 720/721).
    // Only the overlay made from it is kept, not the mask itself.
    xImage loaded;
    const xImage* shaped =
        ShapedMask(path.c_str(), loaded, kOverlayWidth, kOverlayHeight, false, false);
    if (shaped == nullptr) {
        LOGD("RbnYMCKO Load oValid bitmap failed");
        return true;
    }
    // A mask kept by another producer is combined from a copy, the loaded one as it is.
    xImage copy;
    if (shaped != &loaded) {
        copy = *shaped;
    }
    xImage& mask = shaped == &loaded ? loaded : copy;
    if (!ApplyMask(m_xImageO, mask, path, MASK_VALID_BLACK, 0, 0)) {
        return false;
    }
    m_keptO = KeepOverlay(path.c_str(), kOverlayLevel, m_xImageO);
    return true;
}

bool RbnYMCKO::SendOnePage() {
    if (m_jobInfo.Side() == 1 && m_jobInfo.EraseWritePrintType() > 0) {
        // The back of an erasable card is only erased and rewritten.
        return PrintEraseK() && PrintEraseWriteK();
    }
    if (m_jobInfo.IsMonoPrint()) {
        return PrintK() && PrintEraseK() && PrintO();
    }
    return PrintYMC() && PrintK() && PrintEraseK() && PrintEraseWriteK() && PrintO();
}

bool RbnYMCKO::SendSplitFirstPart() {
    return PrintYMC() && PrintO();
}

bool RbnYMCKO::SendSplitSecondPart() {
    return PrintK();
}

void RbnYMCKO::CreateNormalPage() {
    const int type = m_jobInfo.EraseWritePrintType();
    if (CreateSplitPage()) {
        return;  // no erase planes on a split double-sided card
    }
    ExtractK(m_jobInfo.KValidMaskPath().c_str());
    if (type > 0 && ExtractEraseWriteK() && type == 2) {
        ExtractEraseK();
    }
    Sharpen();
    YMCToOutputSize();
    KToOutputSize();
    const unsigned kw = m_xImageK.GetWidth();
    const unsigned kh = m_xImageK.GetHeight();
    if (type > 0 && !m_xImageEraseWriteK.IsEmpty()) {
        m_xImageEraseWriteK.Resample(kw, kh, xImage::IM_LANCZOS);
    }
    if (type == 2 && !m_xImageEraseK.IsEmpty()) {
        m_xImageEraseK.Resample(kw, kh, xImage::IM_LANCZOS);
    }
    ColorTransform();
    ExtractYMC();
}

bool RbnYMCKO::PrintK() {
    return RbnType::PrintK();
}

bool RbnYMCKO::PrintO() {
    // A model without an overlay head (the retransfer model 720) sends none.
    if (!m_jobInfo.Model().overlayHead) {
        return true;
    }
    if (!HasChannel()) {
        return false;
    }
    const bool bidi = m_jobInfo.Bidirection();
    if (!m_pCmdHandler->wrSetO(0, 0, kOverlayWidth, kOverlayHeight, DPI_300x300, bidi)) {
        return false;
    }
    return m_pCmdHandler->wrColor("OverCort", kOverlayWidth, kOverlayHeight, 0,
                                  (rbn_type_e)m_jobInfo.Ribbon(), PlaneO().GetBits(),
                                  (unsigned long)PlaneO().GetPitch() * PlaneO().GetHeight(), bidi,
                                  m_printType, PRINT_SIDE_DEFAULT, false, 0, 0);
}

bool RbnYMCKO::PrintEraseK() {
    return PrintErasePlane(m_xImageEraseK, "m_xImageEraseK is empty or is white", 1,
                           m_jobInfo.EraseValue(m_jobInfo.Side()));
}

bool RbnYMCKO::PrintEraseWriteK() {
    return PrintErasePlane(m_xImageEraseWriteK, "m_xImageEraseWriteK is empty or is white", 2,
                           m_jobInfo.EraseWriteValue(m_jobInfo.Side()));
}

bool RbnYMCKO::PrintErasePlane(const xImage& plane, const char* whiteLine, unsigned short eraseMode,
                               int eraseValue) {
    if (IsWhite(const_cast<xImage*>(&plane))) {
        LOGD("%s", whiteLine);
        return true;
    }
    tagXRECT band = {0, 0, (int32_t)plane.GetWidth(), (int32_t)plane.GetHeight()};
    return SendBlackBand(plane, band, eraseMode, (unsigned short)eraseValue);
}

bool RbnYMCKO::LoadEraseMask(const char* const names[2], const char* missingLine, xImage& mask) {
    std::string path = m_jobInfo.ConfigFolder() + names[m_jobInfo.Side()];
    if (!mask.Load(path.c_str(), CXIMAGE_FORMAT_BMP)) {
        LOGD("%s", missingLine);
        return false;
    }
    FormatMask(mask, false);
    return true;
}

bool RbnYMCKO::ExtractEraseWriteK() {
    xImage mask;
    if (!LoadEraseMask(S_OValidPath, "No valid o mask bmp", mask)) {
        return true;  // no erase-write plane: all black stays in K
    }
    m_xImageK.Resample(mask.GetWidth(), mask.GetHeight(), xImage::IM_LANCZOS);
    m_xImageEraseWriteK.Create(m_xImageK.GetWidth(), m_xImageK.GetHeight(), m_xImageK.GetBpp());
    if (!m_xImageEraseWriteK.IsEmpty() &&
        m_xImageEraseWriteK.GetDataSize() == m_xImageK.GetDataSize()) {
        memcpy(m_xImageEraseWriteK.GetBits(), m_xImageK.GetBits(), m_xImageK.GetDataSize());
    }
    // K keeps the black inside the overlay area, the erase-write plane the rest.
    const std::string path = m_jobInfo.ConfigFolder() + S_OValidPath[m_jobInfo.Side()];
    if (!ApplyMask(m_xImageK, mask, path, MASK_VALID_BLACK, 0, 0)) {
        return false;
    }
    return ApplyMask(m_xImageEraseWriteK, mask, path, MASK_VALID_WHITE, 0, 0);
}

bool RbnYMCKO::ExtractEraseK() {
    xImage mask;
    if (!LoadEraseMask(S_EraseValidPath, "No valid erase mask bmp", mask)) {
        return true;  // no erase plane
    }
    m_xImageEraseK.Create(mask.GetWidth(), mask.GetHeight(), mask.GetBpp());
    if (!m_xImageEraseK.IsEmpty()) {
        memset(m_xImageEraseK.GetBits(), 255, m_xImageEraseK.GetDataSize());
    }
    return ApplyMask(m_xImageEraseK, mask,
                     m_jobInfo.ConfigFolder() + S_EraseValidPath[m_jobInfo.Side()],
                     MASK_VALID_BLACK, 0, 0);
}
