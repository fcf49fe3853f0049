#include "Ribbon/RbnYMCKK.h"

// With a split ribbon the front keeps its own black (the first K panel) and the
// back prints the second one.
bool RbnYMCKK::SendSplitFirstPart() {
    return SendOnePage();
}

bool RbnYMCKK::SendSplitSecondPart() {
    return PrintK();
}

void RbnYMCKK::CreateNormalPage() {
    if (IsSplitBack()) {
        CreateMonoPage();
        return;
    }
    CreateColorPlanes();
}
