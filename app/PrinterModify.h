// Changes of a printer that PAPPL's own request handling does not make.
#pragma once

#include <pappl/pappl.h>

class PrinterModify {
  public:
    // Handles the client's request when it is one this class answers; false
    // leaves it to PAPPL.
    static bool Handle(pappl_client_t* client);
};
