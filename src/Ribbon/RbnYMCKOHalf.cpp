/*
 * Sends dye panels for a content band of limited height.
 */
#include "Ribbon/RbnYMCKOHalf.h"

#include "Log/Log.h"
#include "Ribbon/RbnYMCKHalf.h"

bool RbnYMCKOHalf::PrintYMC() {
    if (m_pxImage == nullptr) {
        return RbnType::PrintYMC();
    }
    const int width = (int)m_pxImage->GetWidth();
    const int height = (int)m_pxImage->GetHeight();
    const tagXRECT content = m_pxImage->GetValidRect(false);
    // With 1016 rows and content 100 to 299, top is 716 and height 200; BandStartRow gives 1016 -
    // 716 - 200 = 100 off 720/721.
    tagXRECT band = {0, height - content.bottom - 1, width, HalfPanelHeight(content, height)};
    LOGD("Rect left:%d, right: %d, top: %d, bottom: %d", 0, width, band.top, band.bottom);
    return RbnType::PrintYMC(band);
}
