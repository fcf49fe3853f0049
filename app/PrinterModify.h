// Changes of a printer that PAPPL's own request handling does not make: its
// device URI ("tarvix-printer-app modify -d PRINTER -v URI").
//
// PAPPL 1.3.1's "modify" sub-command sends Set-Printer-Attributes with only the
// "-o" options the printer lists in printer-settable-attributes: "-v" (and "-m")
// are dropped without a word, and it exits 0 ("Printer attributes set."). PAPPL
// answers a device-uri in Set-Printer-Attributes "Unsupported device-uri uri
// value.", and it has no call that changes a printer's device URI.
//
// PAPPL calls the system's operation callback only for operations it does not
// implement itself (measured: not for Set-Printer-Attributes, Print-Job or any
// other of its own). So the sub-command's "-v" is sent here (Command, before
// PAPPL's main loop parses the command line) as CUPS-Add-Modify-Printer with
// device-uri alone, which PAPPL leaves to the callback, and the server answers
// it itself (Handle): the printer is made again with the same id, name, driver
// and IEEE 1284 device ID on the new URI, and its settings are put back (see
// Recreate). That is only done while the printer has no active job (held,
// pending or printing); otherwise the request is refused with the reason and
// the sub-command exits 1 showing it.
#pragma once

#include <pappl/pappl.h>

#include <string>

class PrinterModify {
  public:
    // Handles the client's request when it is one this class answers; false
    // leaves it to PAPPL.
    static bool Handle(pappl_client_t* client);

    // The "modify" sub-command with "-v URI": sends the new device URI to the
    // running server. -1 when the command line is not such a command (or has no
    // "-d"), and after the URI was changed, with "-v URI" taken out of argv and
    // *argc made smaller (PAPPL then sets the other options, if any, as usual);
    // else the exit status, the reason written to standard error.
    static int Command(int* argc, char* argv[]);

    // Makes `printer` again on `deviceUri` with its settings; the new printer, or
    // null with the reason (then the old one is kept when it had to be deleted,
    // on its old URI). The printer must have no active job.
    static pappl_printer_t* Recreate(pappl_printer_t* printer, const char* deviceUri,
                                     std::string* reason);

    // The running server of a client sub-command: the one "-u ipp://HOST:PORT/..."
    // names (`server`, or null), else the local socket where PAPPL's own client
    // sub-commands of the program `base` look for it. Null when none answers.
    static http_t* Connect(const char* base, const char* server);
};
