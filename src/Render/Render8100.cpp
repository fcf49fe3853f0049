/*
 * Runs the 511 renderer as is; Printer8100::SetRibbon flips the colour page.
 */
#include "Render/Render8100.h"

#include "Log/Log.h"

bool Render8100::RenderPage(xImage* image) {
    LOGD("Render8100 render page");
    return Render510RW::RenderPage(image);
}
