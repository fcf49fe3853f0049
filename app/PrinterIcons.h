// The printers' own icon: data/icon/printer.svg, rendered at build time as the
// three PNG sizes of "printer-icons" and compiled into the program. The icon is
// part of the program, like its pages' texts, not a file a site replaces: with
// the bytes in the program every printer has it however the program was
// installed or started (build tree, another TARVIX_APP_DATADIR), and there is no
// missing file that would leave PAPPL's placeholder in its place.
#pragma once

#include <pappl/pappl.h>

#include <cstddef>

namespace tarvix {

struct PrinterIcon {
    const unsigned char* data;
    size_t size;
    int pixels;  // width and height
};

// Small (48 pixels), medium (128) and large (512), the order of
// pappl_pr_driver_data_t::icons and of the printer's icon-sm/md/lg.png.
extern const PrinterIcon kPrinterIcons[3];

// Gives a printer's driver data the icons.
void SetPrinterIcons(pappl_pr_driver_data_t* data);

}  // namespace tarvix
