/*
 * Prepares the erase mask and sends the two one-bit images of a side. CreateEraseMask shapes the
 * mask, widens its white area and packs both images into byte vectors. PrintImage and PrintErase
 * then pass those vectors to SendBitmap, so a side has to be prepared before it is printed.
 */
#include "Ribbon/RbnRW2.h"

#include "Log/Log.h"

RbnRW2::RbnRW2(const JobInfo& info, xImage* page) : RbnRW(info, page) {}

RbnRW2::~RbnRW2() {}

bool RbnRW2::LoadAndFormatMask(std::string const& path, xImage* mask, unsigned int width,
                               unsigned int height, int horOffset, int verOffset) {
    if (mask == nullptr) {
        return false;
    }
    if (!mask->Load(path.c_str(), CXIMAGE_FORMAT_BMP)) {
        mask->Create(width, height, 8);
    }
    LOGD("Color type is %d", mask->GetColorType());
    if (mask->GetBpp() != 8) {
        mask->ToGray();
    }
    // The offsets are given in the file's own orientation, so they apply before the
    // turn.
    if (horOffset != 0 || verOffset != 0) {
        mask->Offset(horOffset, verOffset);
    }
    // The turn comes before the size check: a 1016 x 656 file becomes 656 x 1016 and then needs no
    // resampling for a 656 x 1016 target.
    if (mask->GetWidth() > mask->GetHeight()) {
        mask->Rotate(-90);
    }
    mask->FlipVertical();
    if (mask->GetWidth() != width || mask->GetHeight() != height) {
        mask->Resample(width, height, xImage::IM_BOX);
    }
    return true;
}

void RbnRW2::CreateEraseMask() {
    LoadAndFormatMask(EraseMaskPath(), &m_xImageErase, m_width, kHeight,
                      m_jobInfo.RW8100HorOffsetOfErasable(), m_jobInfo.RW8100VerOffsetOfErasable());
    // Keep a margin of the card unerased: the white (kept) area grows by it.
    const unsigned char white = m_xImageErase.GetColorType() == 1 ? 255 : 0;
    m_xImageErase.EnlargeWhite(m_jobInfo.RW8100MarginOfErasable(), white);
    m_xImageErase.Thresdhold(55);
    // Packing comes last because the bytes, not the mask, are what PrintErase sends.
    ExtractImageBytes();
}

bool RbnRW2::SendBitmap(const char* name, const std::vector<unsigned char>& bytes) {
    // An unprepared side is refused here, before wrColor is reached.
    if (!HasChannel() || !HasBytes(bytes, name)) {
        return false;
    }
    return m_pCmdHandler->wrColor(name, (unsigned short)m_width, kHeight, 0, (rbn_type_e)0,
                                  bytes.data(), bytes.size(), m_jobInfo.Bidirection(),
                                  PRINT_TYPE_NORMAL, PRINT_SIDE_DEFAULT, false, 0, 0);
}

bool RbnRW2::PrintImage() {
    LOGD("Print RW2 image function");
    return SendBitmap("WrBitMap", m_imageBytes);
}

bool RbnRW2::PrintErase() {
    LOGD("Print RW2 Erase function");
    return SendBitmap("ErBitMap", m_eraseBytes);
}
