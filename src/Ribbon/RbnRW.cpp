#include "Ribbon/RbnRW.h"

#include <cstring>

#include "Log/Log.h"

RbnRW::RbnRW(const JobInfo& info, xImage* page)
    : RbnType(info, page), m_width(info.Model().cardWidth) {}

RbnRW::~RbnRW() {
    std::vector<unsigned char>().swap(m_imageBytes);
    std::vector<unsigned char>().swap(m_eraseBytes);
    m_xImageErase.Destory();
}

std::string RbnRW::GetEraseMask(rw_erasing_e erasing) {
    switch (erasing) {
        case RW_ERASING_BLACK:
            return "erasing_black.bmp";
        case RW_ERASING_WHITE:
            return "erasing_white.bmp";
        case RW_ERASING_ISO:
            return "erasing_ISO.bmp";
        case RW_ERASING_AFNOR:
            return "erasing_AFNOR.bmp";
        case RW_ERASING_MAGNETIC:
            return "erasing_Magnetic.bmp";
        case RW_ERASING_CUSTOM:
            return "erasing_custom.bmp";
        case RW_ERASING_CUSTOM_R:
            return "erasing_custom_r.bmp";
    }
    return "";
}

void RbnRW::CreatePage() {
    if (m_pxImage == nullptr) {
        LOGE("Rewritable side without a page image");
        return;
    }
    if ((int)m_pxImage->GetWidth() != m_width || (int)m_pxImage->GetHeight() != kHeight) {
        m_pxImage->Resample(m_width, kHeight, xImage::IM_LANCZOS);
    }
    // The thermal layer writes where the page is dark: invert, so that dark pixels
    // come out of the dither as white (set) bits.
    m_pxImage->Invert();
    m_pxImage->Dither(m_jobInfo.Halftone());
    CreateEraseMask();
}

bool RbnRW::SendOnePage() {
    return PrintImage() && PrintErase();
}

std::string RbnRW::EraseMaskPath() const {
    const std::string path =
        m_jobInfo.ConfigFolder() + GetEraseMask((rw_erasing_e)m_jobInfo.RWErasing());
    LOGD("EraseMask is %s", path.c_str());
    return path;
}

void RbnRW::CreateEraseMask() {
    FormatEraseMask(EraseMaskPath());
    ExtractImageBytes();
}

void RbnRW::FormatEraseMask(std::string const& path) {
    if (!m_xImageErase.Load(path.c_str(), CXIMAGE_FORMAT_BMP)) {
        const bool created = m_xImageErase.Create(m_width, kHeight, 1);
        LOGD("Load EraseMask failed, Create: %d", created ? 1 : 0);
        if (m_xImageErase.GetBits() != nullptr) {
            memset(m_xImageErase.GetBits(), 0xFF, m_xImageErase.GetDataSize());
        }
    }
    if (m_xImageErase.GetWidth() > m_xImageErase.GetHeight()) {
        m_xImageErase.Rotate(-90);
    }
    m_xImageErase.FlipVertical();
    // A mask of the card's exact size is not resampled. A one-bit mask is taken as
    // it is; a deeper one is still thresholded, since the printer takes one bit per
    // pixel and a gray mask sent as it is would be eight times the erase image's size.
    if ((int)m_xImageErase.GetWidth() == m_width && (int)m_xImageErase.GetHeight() == kHeight) {
        if (m_xImageErase.GetBpp() != 1) {
            m_xImageErase.Thresdhold(55);
        }
        return;
    }
    m_xImageErase.Resample(m_width, kHeight, xImage::IM_BOX);
    m_xImageErase.Thresdhold(55);
}

void RbnRW::ExtractImageBytes() {
    if (m_pxImage != nullptr) {
        m_pxImage->ExtractValidBytes(m_imageBytes, false, 0, 0);
    }
    // With a palette starting at black, black pixels are 0 bits: complement them so
    // that the area to erase is made of set bits.
    m_xImageErase.ExtractValidBytes(m_eraseBytes, m_xImageErase.GetColorType() == 1, 0, 0);
}

bool RbnRW::HasBytes(const std::vector<unsigned char>& bytes, const char* what) {
    if (bytes.empty()) {
        LOGE("No %s prepared for the rewritable side", what);
        return false;
    }
    return true;
}

bool RbnRW::PrintImage() {
    LOGD("Print RW image function");
    if (!HasChannel() || !HasBytes(m_imageBytes, "write image")) {
        return false;
    }
    return m_pCmdHandler->wRWImageData(m_imageBytes.data(), (int)m_imageBytes.size());
}

bool RbnRW::PrintErase() {
    LOGD("Print Erase function");
    if (!HasChannel() || !HasBytes(m_eraseBytes, "erase image")) {
        return false;
    }
    return m_pCmdHandler->wRWEraseImageData(m_eraseBytes.data(), (int)m_eraseBytes.size());
}
