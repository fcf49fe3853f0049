#include "PrinterModify.h"

bool PrinterModify::Handle(pappl_client_t* /*client*/) {
    return false;
}
