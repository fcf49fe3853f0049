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

    // The reason of a job that PAPPL aborted before the job reached the
    // application's code (a raster document whose data PAPPL's own raster reader
    // could not read, a document of a format it could not tell, a raster job that
    // came while the printer was busy), in place of PAPPL's bare "Job aborted.".
    // Null when the job keeps its message. `neverStarted`: the job never became
    // "processing".
    static const char* AbortReason(const char* format, const char* message, bool neverStarted);
    // For the system's event callback: gives a job PAPPL aborted its reason.
    static void JobEvent(pappl_job_t* job, pappl_event_t event);

  private:
    pappl_job_t* m_job;
    pappl_printer_t* m_printer;
    std::string m_error;
    int m_pages;
};
