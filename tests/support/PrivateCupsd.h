// A private CUPS scheduler for the tests that print through CUPS: its own
// configuration, spool and logs in a temporary folder, listening only on a local
// socket. Running it needs root (it drops to user lp for filters and backends).
#pragma once

#include <string>
#include <vector>

#include "support/Process.h"
#include "support/TestSupport.h"

namespace tvcp_test {

// CUPS's ServerBin (`cups-config --serverbin`, or /usr/lib/cups without it).
std::string CupsServerBin();

class PrivateCupsd {
  public:
    PrivateCupsd() = default;
    ~PrivateCupsd();  // stops the scheduler and removes its folder
    PrivateCupsd(PrivateCupsd const&) = delete;
    PrivateCupsd& operator=(PrivateCupsd const&) = delete;

    // Why no scheduler can be started here ("" when one can).
    static std::string Unavailable();
    // Starts cupsd with the filters and backends of `serverBin` (CUPS's own when
    // empty) and waits (at most 10 s) for its socket; false with Error(). What a
    // test puts into folder() before stays there; the folder is opened to user lp.
    bool Start(const std::string& serverBin = "");
    void Stop();

    const std::string& Error() const { return m_error; }
    const std::string& socket() const { return m_socket; }
    const std::string& folder() const { return m_dir.path(); }
    std::string file(const std::string& name) const { return m_dir.file(name); }
    std::string ErrorLog() const;
    // A CUPS client program ("lpadmin", "lp", "lpstat", ...) run against this
    // scheduler (-h <socket> first); standard output and standard error together.
    ProgramRun Client(const std::string& program, const std::vector<std::string>& args) const;
    // Adds a driverless queue ("-m everywhere") for an IPP printer and waits (at
    // most `seconds`) until the scheduler has made its PPD file from the
    // printer's attributes; returns the PPD's path, "" with Error() on failure.
    std::string AddDriverlessQueue(const std::string& queue, const std::string& printerUri,
                                   int seconds = 90);

  private:
    TempDir m_dir;
    std::string m_socket;
    std::string m_error;
    Process m_cupsd;
};

}  // namespace tvcp_test
