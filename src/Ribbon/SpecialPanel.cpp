/*
 * Builds full-card planes cut down by a side's mask file and hands finished planes to the command
 * channel. No state is kept between calls: producer, plane, job and channel all come from the
 * caller, who makes a plane first and sends it later. Monochrome planes take a second path, where
 * InkedBand measures the inked rows and SendMonoBand turns such a band back into buffer rows.
 */
#include "Ribbon/SpecialPanel.h"

#include <cstring>

#include "Log/Log.h"
#include "Ribbon/RbnType.h"

bool SpecialPanel::MakePlane(xImage& plane, unsigned char fill) {
    plane.Create(kWidth, kHeight, 8);
    unsigned char* bits = plane.GetBits();
    if (bits == nullptr) {
        LOGE("Special plane %ux%u could not be made", kWidth, kHeight);
        return false;
    }
    memset(bits, fill, plane.GetDataSize());
    return true;
}

std::string SpecialPanel::SideMaskPath(const RbnType& producer, const std::string (&pair)[2]) {
    const JobInfo& job = producer.Job();
    return job.ConfigFolder() + pair[job.Side()];
}

bool SpecialPanel::LoadSideMask(RbnType& producer, const std::string (&pair)[2], xImage& mask,
                                unsigned width, unsigned height) {
    return producer.GetFormatMask(SideMaskPath(producer, pair), mask, width, height);
}

// Both a plane that could not be made and a mask that could not be applied end in kMaskRefused, so
// that result alone does not tell whether the plane has data.
SpecialPanel::MaskResult SpecialPanel::MakeMaskedPlane(RbnType& producer, xImage& plane,
                                                       unsigned char fill,
                                                       const std::string (&pair)[2]) {
    if (!MakePlane(plane, fill)) {
        return kMaskRefused;
    }
    xImage mask;
    if (!LoadSideMask(producer, pair, mask, plane.GetWidth(), plane.GetHeight())) {
        return kMaskMissing;
    }
    return RbnType::ApplyMask(plane, mask, SideMaskPath(producer, pair), MASK_VALID_BLACK, 0, 0)
               ? kMaskApplied
               : kMaskRefused;
}

// The size sent is the constant kWidth x kHeight while the byte count comes from the plane, so the
// two agree only for a plane of MakePlane's size.
bool SpecialPanel::SendPlane(CmdHandler* channel, const JobInfo& job, print_type_e printType,
                             const xImage& plane, const char* name) {
    if (channel == nullptr) {
        LOGE("No command channel for the %s panel", name);
        return false;
    }
    return channel->wrColor(name, kWidth, kHeight, 0, (rbn_type_e)job.Ribbon(), plane.GetBits(),
                            plane.GetDataSize(), job.Bidirection(), printType, PRINT_SIDE_DEFAULT,
                            false, 0, 0);
}

bool SpecialPanel::InkedBand(const xImage& plane, bool retransfer, tagXRECT& band) {
    if (RbnType::IsWhite(const_cast<xImage*>(&plane))) {
        return false;
    }
    const tagXRECT r = plane.GetValidRect(true);
    band.left = 0;
    band.right = (int32_t)plane.GetWidth();
    // In a band, right and bottom hold a width and a row count, not edges: rows 100 to 299 give
    // 200.
    band.bottom = r.bottom - r.top + 1;
    // Where row 0 is the card's bottom, the last inked row lies nearest the top edge: with 2112
    // rows and ink in 100 to 299, top is 2112 - 1 - 299 = 1812.
    band.top = retransfer ? r.top : (int32_t)plane.GetHeight() - 1 - r.bottom;
    return true;
}

bool SpecialPanel::SendMonoBand(CmdHandler* channel, const JobInfo& job, print_type_e printType,
                                const xImage& plane, const tagXRECT& band, const char* name) {
    // Tested before the channel, so a blank plane succeeds even without one.
    if (RbnType::IsWhite(const_cast<xImage*>(&plane))) {
        return true;
    }
    if (channel == nullptr) {
        LOGE("No command channel for the %s panel", name);
        return false;
    }
    // Buffer row 0 is the top of the card on the retransfer models, the bottom elsewhere.
    const bool retransfer = job.Model().Retransfer();
    // Undoes the flip made by InkedBand to find the band's first buffer row: 2112 - 1812 - 200 =
    // 100. The cast to long lets a band that is too tall go negative, which the next test catches,
    // instead of wrapping.
    const long start = retransfer ? band.top : (long)plane.GetHeight() - band.top - band.bottom;
    if (band.bottom <= 0 || start < 0 || start + band.bottom > (long)plane.GetHeight()) {
        LOGE("%s band top:%d, height:%d lies outside the %ux%u plane", name, band.top, band.bottom,
             plane.GetWidth(), plane.GetHeight());
        return false;
    }
    const bool bidi = job.Bidirection();
    if (!retransfer && !channel->wrSetK((unsigned short)band.left, (unsigned short)band.top,
                                        (unsigned short)band.right, (unsigned short)band.bottom,
                                        (dpi_mode_e)job.DpiModeMono(), bidi)) {
        return false;
    }
    const unsigned long size = (unsigned long)plane.GetPitch() * (unsigned long)band.bottom;
    return channel->wrColor(name, (unsigned short)band.right, (unsigned short)band.bottom,
                            (unsigned short)band.top, (rbn_type_e)job.Ribbon(),
                            plane.GetScanLine((int)start), size, bidi, printType,
                            PRINT_SIDE_DEFAULT, false, 0, 0);
}
