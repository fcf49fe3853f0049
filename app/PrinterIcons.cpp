// The printers' own icon in the driver data (the PNG bytes are generated,
// PrinterIconData.cpp in the build tree).
#include "PrinterIcons.h"

namespace tarvix {

void SetPrinterIcons(pappl_pr_driver_data_t* data) {
    for (size_t i = 0; i < 3; ++i) {
        data->icons[i].filename[0] = '\0';
        data->icons[i].data = kPrinterIcons[i].data;
        data->icons[i].datalen = kPrinterIcons[i].size;
    }
}

}  // namespace tarvix
