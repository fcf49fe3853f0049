// The system's saved state (printers, their settings, jobs): where it lives, how
// it is written so that a crash never leaves it cut, and how a damaged one is
// read at start.
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <vector>

class StateFile {
  public:
    // Loads the saved state into the system and takes over its saving (called
    // once from the system callback, before the system runs). papplMainloop
    // loads the state file and saves it in place only when the system callback
    // has set no save callback: with this one set, the loading is done here.
    static void Install(pappl_system_t* system);

    // The system's event callback (set by Install): a change of a printer or of
    // the system is saved before the request that made it is answered. PAPPL
    // keeps one event callback per system: other code of the application that
    // needs events calls this one from its own.
    static void Event(pappl_system_t* system, pappl_printer_t* printer, pappl_job_t* job,
                      pappl_event_t event, void* data);

    // The state file papplMainloop itself would use for a program of this name
    // (the same place, so that an existing state is found): $SNAP_COMMON,
    // /var/lib as root, $XDG_CONFIG_HOME or ~/.config, else the temporary folder.
    static std::string Path(const std::string& programName);

    // What to load from a state file as found at start. `previous` is the state
    // saved before it (the ".bak" file), null when there is none.
    struct Recovery {
        bool damaged = false;
        std::string problem;             // what is wrong with the file ("" when intact)
        std::string text;                // the state to load
        std::vector<std::string> notes;  // what was lost or restored, one sentence each
    };
    static Recovery Recover(const std::string& current, const std::string* previous);
};
