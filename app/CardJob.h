// One print job of the Printer Application through the card pipeline: PAPPL's
// raster callbacks (start job, start page, lines, end page, end job) feed the
// same CardPipeline the CUPS filter feeds, with the job's settings from its IPP
// attributes over the printer's defaults, every page made the model's card page
// (CardPage), and the command channel on the printer's device.
//
// Each job has a context of its own (JobContext: its stop flag, failure, state
// reasons, messages and log lines), made current on the thread of every callback,
// so the jobs of different printers run through the pipeline side by side; the
// jobs of one printer go one after another (JobQueue).
#pragma once

#include <pappl/pappl.h>

#include <csignal>
#include <memory>
#include <string>

#include "CardPage.h"
#include "CardPipeline.h"
#include "DeviceChannel.h"
#include "ImageFile.h"
#include "Job/JobOptions.h"
#include "JobContext.h"
#include "JobMessages.h"
#include "ProofStore.h"

struct PrinterModel;
namespace tarvix {
using Model = PrinterModel;
}

class CardJob {
  public:
    // PAPPL's raster callbacks.
    static bool StartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
    static bool StartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                          unsigned page);
    static bool WriteLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                          unsigned y, const unsigned char* line);
    static bool EndPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                        unsigned page);
    static bool EndJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
    // PAPPL's filter for PDF documents: each page is rendered by Poppler's pdftoppm
    // at the job's resolution and made the card page like any other page.
    static bool PrintPdf(pappl_job_t* job, pappl_device_t* device, void* data);
    // PAPPL's filter for JPEG and PNG documents (ImageReader): the image is read
    // once, row by row, no larger than the card needs, and made the card page; a
    // design of the card's shape covers the card, anything else fits on it.
    static bool PrintImage(pappl_job_t* job, pappl_device_t* device, void* data);
    // The driver's own document format: PWG or Apple raster read from a spool file.
    static constexpr const char* SPOOLED_RASTER_FORMAT = "application/vnd.tarvix-raster";
    // PAPPL's filter for spooled raster documents: the pages are read from the
    // spool file (with the filter's check that each page is complete).
    static bool PrintRaster(pappl_job_t* job, pappl_device_t* device, void* data);
    // The same as PAPPL's print-file callback (documents of the driver's format).
    static bool PrintRasterFile(pappl_job_t* job, pappl_pr_options_t* options,
                                pappl_device_t* device);

    // The job's option choices: its vendor attributes over the printer's defaults
    // (values the model does not take fall back), "sides" and "print-color-mode"
    // as the filter reads CUPS's standard options.
    static MapJobOptions Choices(pappl_job_t* job, pappl_pr_options_t const* options,
                                 tarvix::Model const& model);

    ~CardJob();

  private:
    CardJob(pappl_job_t* job, pappl_device_t* device, tarvix::Model const& model);
    // The job's CardJob; null when there is none or when this run of the job is a
    // second one PAPPL started (AlreadyPrinted).
    static CardJob* Of(pappl_job_t* job);
    // Whether this run of the job (this thread's) is one PAPPL started after the
    // job had printed, or one cancelled at the gate: it does nothing and succeeds,
    // so that PAPPL keeps the job's outcome. A job that sent its proof's bytes has
    // printed too. The job data stays untouched: it may be another run's CardJob.
    static bool AlreadyPrinted(pappl_job_t* job);
    // StartJob once the job has the printer's pipeline (or makes its proof): the
    // job's CardJob on `device`; `own` is a device opened for the job, or null.
    static bool Start(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                      tarvix::Model const& model, pappl_device_t* own);
    // Sends the job's proof (ProofReplay) on the job's device and ends the job's use
    // of it; true when it went out whole.
    bool SendProof(ProofStore::Recorded const& proof);
    enum PageSource {
        PAGE_RASTER,   // the lines of a raster document, at its own resolution
        PAGE_RENDERED  // a page rendered or read here for the job's resolution
    };
    // The resolution of documents that are not raster: the job's printer-resolution
    // when the model prints at it, else 300 x 600 dpi for print-quality=high where
    // the model has it, else the model's base resolution. (PAPPL derives one from
    // print-quality, the middle one of the list for "normal", which would be
    // 300 x 600 dpi.)
    static void JobResolution(pappl_job_t* job, tarvix::Model const& model, unsigned* x,
                              unsigned* y);
    void JobResolution(unsigned* x, unsigned* y) const { JobResolution(m_job, m_model, x, y); }
    // The layout of the job's orientation-requested; without one, the printer's
    // default unless that is portrait: IPP allows no "none" as a default, so the
    // printers' portrait default means the page's own shape.
    static CardPage::Layout JobLayout(pappl_job_t* job, pappl_pr_options_t const* options);
    // Starts a page from its incoming header: the card page's resolution chosen,
    // CardPage started.
    bool BeginPage(cups_page_header2_t const& in, unsigned page, PageSource source);
    // Prints an image document as the job's one page.
    bool PrintImagePage(ImageReader& image);
    // Records a failure that the pipeline has not reported (its reason in words).
    void Fail(const char* reason);
    // The reason of a raster page whose data ends before its last row.
    std::string CutPageReason() const {
        return "The print data ends in the middle of page " + std::to_string(m_pageNumber);
    }
    // Adds the copies made beyond PAPPL's own count to job-impressions-completed.
    void CountCopies();
    // Ends the job's use of the pipeline; true when nothing failed.
    bool Finish();

    pappl_job_t* m_job;
    pappl_printer_t* m_printer;
    tarvix::Model const& m_model;
    volatile sig_atomic_t m_cancel;  // set once PAPPL says the job is cancelled
    JobContext m_context;
    pappl_device_t* m_ownDevice;  // a device opened for this job (see StartJob), or null
    DeviceChannel m_channel;
    JobMessages m_messages;
    std::unique_ptr<CardPipeline> m_pipeline;
    CardPage m_page;
    PageSource m_pageSource;  // of the current page
    unsigned m_pageNumber;    // the current page, from 1
    unsigned m_pageRows;      // the current page's rows, as it came
    bool m_pageOpen;
    bool m_failed;
    bool m_finished;
    unsigned m_xdpi, m_ydpi;
    // How documents the application renders (PDF, JPEG, PNG) go onto the card:
    // the job's orientation-requested. Raster pages come laid out by their sender.
    CardPage::Layout m_layout;
    int m_copies;
    int m_impressionsAdded;  // impressions counted here on top of PAPPL's
};
