#include "JobMessages.h"

#include <cstring>

JobMessages::JobMessages(pappl_job_t* job, pappl_printer_t* printer)
    : m_job(job), m_printer(printer), m_pages(0) {}

void JobMessages::Line(const char* prefix, const std::string& text) {
    if (std::strcmp(prefix, "DEBUG") == 0) {
        papplLogJob(m_job, PAPPL_LOGLEVEL_DEBUG, "%s", text.c_str());
    } else if (std::strcmp(prefix, "ERROR") == 0) {
        if (m_error.empty()) m_error = text;
        papplLogJob(m_job, PAPPL_LOGLEVEL_ERROR, "%s", text.c_str());
        papplJobSetMessage(m_job, "%s", text.c_str());
    } else if (std::strcmp(prefix, "WARNING") == 0) {
        // Something the job goes on without (a missing colour profile): in the log,
        // and as the job's message until progress replaces it.
        papplLogJob(m_job, PAPPL_LOGLEVEL_WARN, "%s", text.c_str());
        if (m_error.empty()) papplJobSetMessage(m_job, "%s", text.c_str());
    } else if (std::strcmp(prefix, "INFO") == 0) {
        papplLogJob(m_job, PAPPL_LOGLEVEL_INFO, "%s", text.c_str());
        // Progress must not hide the reason of a failure.
        if (m_error.empty()) papplJobSetMessage(m_job, "%s", text.c_str());
    } else if (std::strcmp(prefix, "PAGE") == 0) {
        ++m_pages;
    } else if (std::strcmp(prefix, "STATE") == 0) {
        // PAPPL has one reason for a printer error without a name of its own:
        // "other". Warnings have none and stay in the log and job message.
        if (text == "+other-error")
            papplPrinterSetReasons(m_printer, PAPPL_PREASON_OTHER, PAPPL_PREASON_NONE);
        else if (text == "-other-error")
            papplPrinterSetReasons(m_printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OTHER);
        papplLogJob(m_job, PAPPL_LOGLEVEL_INFO, "Printer state %s", text.c_str());
    }
}

const char* JobMessages::AbortReason(const char* format, const char* message, bool neverStarted) {
    // PAPPL's own message for an abort it gives no reason for; any other message
    // is a reason already (the application's, or PAPPL's own).
    if (message && *message && std::strcmp(message, "Job aborted.") != 0) return nullptr;
    const bool raster = format && (std::strcmp(format, "image/pwg-raster") == 0 ||
                                   std::strcmp(format, "image/urf") == 0);
    if (raster && neverStarted)
        return "Not printed: raster documents are taken only while the printer is not printing "
               "another job; the sender was told to send it again.";
    if (raster) return "The document cannot be printed: its raster data is damaged or ends early.";
    if (!format || std::strcmp(format, "application/octet-stream") == 0)
        return "The document cannot be printed: its format is not one the printer takes (PDF, "
               "JPEG, PNG, PWG or Apple raster).";
    return "The job was stopped before it reached the printer.";
}

void JobMessages::JobEvent(pappl_job_t* job, pappl_event_t event) {
    if (!job || !(event & (PAPPL_EVENT_JOB_COMPLETED | PAPPL_EVENT_JOB_STATE_CHANGED))) return;
    if (papplJobGetState(job) != IPP_JSTATE_ABORTED) return;
    // PAPPL refuses a raster job while another job prints, after it made the job:
    // that job never started processing.
    const bool busy = papplJobGetTimeProcessed(job) == 0;
    const char* reason = AbortReason(papplJobGetFormat(job), papplJobGetMessage(job), busy);
    if (!reason) return;
    // PAPPL has logged the abort; the reason goes to the job's state only.
    papplJobSetMessage(job, "%s", reason);
}
