// The system's saved state (printers, their settings, jobs).
#pragma once

#include <pappl/pappl.h>

class StateFile {
  public:
    // Sets up loading and saving of the state for the system (called once, before
    // the system runs).
    static void Install(pappl_system_t* system);
};
