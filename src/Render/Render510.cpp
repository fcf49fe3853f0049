#include "Render/Render510.h"

#include "Log/Log.h"

bool Render510::RenderPage(xImage* image) {
    LOGD("Render510 render page");
    if (image == nullptr) {
        return false;
    }
    Render::RenderPage(image);
    // The print head of this family starts at the bottom edge of the card.
    LOGD("Printer is T510C, need to filp vertical");
    image->FlipVertical();
    return true;
}
