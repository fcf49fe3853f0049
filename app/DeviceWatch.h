// Watches the printers whose device cannot be opened and says why.
#pragma once

#include <pappl/pappl.h>

class DeviceWatch {
  public:
    // Registers the watch with the system (called once, before the system runs).
    static void Install(pappl_system_t* system);
};
