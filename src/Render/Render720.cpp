/*
 * Adds only a log line; the base class does the rendering.
 */
#include "Render/Render720.h"

#include "Log/Log.h"

bool Render720::RenderPage(xImage* image) {
    LOGD("Render720 render page");
    return Render::RenderPage(image);
}
