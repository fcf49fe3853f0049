// What the card pipeline tells CUPS in the filter, told to PAPPL in the Printer
// Application: the job's failure reason and progress as its job-state-message,
// printer errors as printer-state-reasons ("other" while the printer reports an
// error code), copies beyond the first as completed impressions, diagnostics in
// the job's log.
#pragma once

#include <pappl/pappl.h>

#include <string>

#include "Log/CupsMessages.h"

class JobMessages : public CupsMessages::Sink {
  public:
    JobMessages(pappl_job_t* job, pappl_printer_t* printer);
    void Line(const char* prefix, const std::string& text) override;

    // The first failure reason of the job, empty while there is none.
    const std::string& Error() const { return m_error; }
    // Cards sent, copies included, as the pipeline counted them in PAGE lines.
    int PagesSent() const { return m_pages; }

  private:
    pappl_job_t* m_job;
    pappl_printer_t* m_printer;
    std::string m_error;
    int m_pages;
};
