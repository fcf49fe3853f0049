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
