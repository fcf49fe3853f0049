/*
 * Narrows the dye panels to the page's content rows.
 */
#include "Ribbon/RbnYMCKHalf.h"

#include "Log/Log.h"

int HalfPanelHeight(const tagXRECT& content, int pageHeight) {
    // Both end rows count: 100 to 299 is 200 rows, while 0 to 1015 of 1016 is cut to 508.
    int height = content.bottom - content.top + 1;
    if (height >= pageHeight / 2) {
        height = pageHeight / 2;
    }
    return height;
}

bool RbnYMCKHalf::PrintYMC() {
    if (m_pxImage == nullptr) {
        return RbnType::PrintYMC();
    }
    const int width = (int)m_pxImage->GetWidth();
    const tagXRECT content = m_pxImage->GetValidRect(false);
    // The band's bottom field holds its height, not its last row.
    tagXRECT band = {0, content.top, width, HalfPanelHeight(content, (int)m_pxImage->GetHeight())};
    LOGD("Rect left:%d, right: %d, top: %d, bottom: %d", 0, width, band.top, band.bottom);
    return RbnType::PrintYMC(band);
}
