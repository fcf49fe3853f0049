// The IPP operations PAPPL does not handle itself, given to the application's
// handlers before PAPPL answers them as unsupported. (PAPPL 1.3.1 calls the
// system's operation callback only for those: Print-Job, Create-Job and the
// other operations it knows never reach it.)
#pragma once

#include <pappl/pappl.h>

class IppOperations {
  public:
    static void Install(pappl_system_t* system);
};
