// Pieces shared by the producers whose ribbons carry a special panel (fluorescent,
// heat-seal, interval, silver, white) and by the single-panel producers: the
// full-card special plane cut down by its mask, the one-command send of such a
// plane, the inked band of a monochrome plane and its send under a panel name.
#pragma once

#include <string>

#include "Command/CmdHandler.h"
#include "Image/ximage.h"
#include "Job/JobInfo.h"

class RbnType;

class SpecialPanel {
  public:
    // Size of every special plane: the whole card at 600 dpi.
    static const unsigned kWidth = 1324;
    static const unsigned kHeight = 2112;

    // Outcome of building a mask-shaped plane.
    enum MaskResult {
        kMaskApplied,  // the panel lies where the mask is black
        kMaskMissing,  // no mask file: the panel covers the whole card
        kMaskRefused,  // the mask does not fit the plane: the panel covers the whole card
    };

    // Makes `plane` a kWidth x kHeight 8-bit plane with every byte `fill`. False when
    // the plane could not be made (it is then empty).
    static bool MakePlane(xImage& plane, unsigned char fill);

    // Path of the side's mask of `pair` (index 0 front, 1 back) in the driver folder.
    static std::string SideMaskPath(const RbnType& producer, const std::string (&pair)[2]);

    // The side's mask of `pair`, loaded and formatted by the producer and fitted to
    // width x height, the size of what it will be combined with (by default a
    // special plane). False when it does not load.
    static bool LoadSideMask(RbnType& producer, const std::string (&pair)[2], xImage& mask,
                             unsigned width = kWidth, unsigned height = kHeight);

    // Full plane of `fill`, then every byte whose mask pixel is not black set to 0.
    // The mask is fitted to the plane, not to the page: on the 300-dpi models the page
    // is half the plane's size.
    static MaskResult MakeMaskedPlane(RbnType& producer, xImage& plane, unsigned char fill,
                                      const std::string (&pair)[2]);

    // Sends the whole special plane as one panel: no band announcement, no blank test,
    // never compressed. A plane that was never made has no data, which the channel
    // refuses.
    static bool SendPlane(CmdHandler* channel, const JobInfo& job, print_type_e printType,
                          const xImage& plane, const char* name);

    // Band of a monochrome plane that holds its ink: full width, the rows from the
    // first to the last inked row, `top` counted from the card's top edge (buffer row
    // 0 is the top on the retransfer models and the bottom elsewhere). False for a
    // blank plane.
    static bool InkedBand(const xImage& plane, bool retransfer, tagXRECT& band);

    // Sends one band of a monochrome plane as the panel `name`, raw rows at their full
    // pitch: nothing for a blank plane; else the print-area announcement on models other
    // than 720/721, then the panel. A band whose rows do not lie inside the plane is
    // refused rather than read past the plane's buffer.
    static bool SendMonoBand(CmdHandler* channel, const JobInfo& job, print_type_e printType,
                             const xImage& plane, const tagXRECT& band, const char* name);
};
