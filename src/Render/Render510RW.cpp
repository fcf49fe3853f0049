/*
 * Logs, then runs the base sequence; no vertical flip is added.
 */
#include "Render/Render510RW.h"

#include "Log/Log.h"

bool Render510RW::RenderPage(xImage* image) {
    LOGD("Render510RW render page");
    return Render::RenderPage(image);
}
