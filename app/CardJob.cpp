#include "CardJob.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "Command/CmdHandler.h"
#include "FolderDevice.h"
#include "ImageFile.h"
#include "Job/StandardOptions.h"
#include "JobQueue.h"
#include "Log/Log.h"
#include "PdfDocument.h"
#include "ProofStore.h"
#include "TarvixDrivers.h"
#include "TextCards.h"

namespace {

// What a run of a job that prints nothing more did in its first callback: a
// second run of a job that has printed (or one cancelled while it waited at the
// gate), or a job that sent its proof's bytes (ProofStore) instead of rendering
// its document, and whether they went out whole.
const char kAlreadyPrinted = 0;
const char kProofSent = 0;
const char kProofFailed = 0;

// The mark is the thread's, not the job's: PAPPL 1.3.1 may run one job on two
// threads at once, and the job data is then the other run's CardJob, which
// must stay its own.
struct RunMark {
    pappl_job_t* job = nullptr;
    const char* mark = nullptr;
};
thread_local RunMark t_run;

void Mark(pappl_job_t* job, const char* mark) {
    t_run.job = job;
    t_run.mark = mark;
}

const char* MarkOf(pappl_job_t* job) {
    return t_run.job == job ? t_run.mark : nullptr;
}

// Pages printed, counted on the job; not while its proof is made.
void CountPrinted(pappl_job_t* job, int pages) {
    if (!ProofRecorder::Current()) papplJobSetImpressionsCompleted(job, pages);
}

// What a job's print callback tells PAPPL: a job cancelled while it printed
// did not fail (PAPPL ends a job whose callback failed "aborted", even after a
// Cancel-Job).
bool Outcome(pappl_job_t* job, bool ok) {
    return ok || papplJobIsCanceled(job);
}

void DeviceError(const char* message, void* job) {
    papplLogJob(static_cast<pappl_job_t*>(job), PAPPL_LOGLEVEL_ERROR, "%s", message);
}

// An attribute's value as text ("ymcko", "true", "12"); null when absent. The text
// lives in `out` until its next use.
const char* Text(ipp_attribute_t* attr, std::string& out) {
    if (!attr) return nullptr;
    char buffer[1024];
    ippAttributeString(attr, buffer, sizeof(buffer));
    out = buffer;
    return out.c_str();
}

// Ends a job whose document cannot be read, before it starts: the reason as its
// message and in the log.
bool RefuseDocument(pappl_job_t* job, const std::string& reason) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", reason.c_str());
    papplJobSetMessage(job, "The document cannot be printed: %s.", reason.c_str());
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
    return false;
}

// The resolutions a model prints at: its base resolution, and 300 x 600 dpi where
// it has that mode.
bool Prints(tarvix::Model const& model, unsigned x, unsigned y) {
    if (x == (unsigned)model.dpi && y == (unsigned)model.dpi) return true;
    return model.tallModes && x == 300 && y == 600;
}

}  // namespace

CardJob::CardJob(pappl_job_t* job, pappl_device_t* device, tarvix::Model const& model)
    : m_job(job),
      m_printer(papplJobGetPrinter(job)),
      m_model(model),
      m_cancel(0),
      m_context(&m_cancel),
      m_ownDevice(nullptr),
      m_channel(device, job, &m_cancel),
      m_messages(job, papplJobGetPrinter(job)),
      m_pageSource(PAGE_RASTER),
      m_pageNumber(0),
      m_pageRows(0),
      m_pageOpen(false),
      m_failed(false),
      m_finished(false),
      m_xdpi(0),
      m_ydpi(0),
      m_copies(1),
      m_impressionsAdded(0) {
    // The job's messages go to its IPP state, its diagnostics to its own log as debug
    // lines, made only when the system logs debug lines.
    m_context.SetSink(&m_messages);
    m_context.SetLogsToFile(false);
    const bool debug =
        papplSystemGetLogLevel(papplPrinterGetSystem(m_printer)) <= PAPPL_LOGLEVEL_DEBUG;
    m_context.SetLogLevel(debug ? log4z::LOG_LEVEL_DEBUG : log4z::LOG_LEVEL_FATAL + 1);
    // A proof being made records what the printer would receive (ProofStore).
    Channel* channel = ProofRecorder::Current();
    m_pipeline.reset(new CardPipeline(m_context, channel ? channel : &m_channel));
}

CardJob::~CardJob() {
    Finish();
}

CardJob* CardJob::Of(pappl_job_t* job) {
    return AlreadyPrinted(job) ? nullptr : static_cast<CardJob*>(papplJobGetData(job));
}

bool CardJob::AlreadyPrinted(pappl_job_t* job) {
    return MarkOf(job) != nullptr;
}

MapJobOptions CardJob::Choices(pappl_job_t* job, pappl_pr_options_t const* options,
                               tarvix::Model const& model) {
    pappl_printer_t* printer = papplJobGetPrinter(job);
    ipp_t* defaults = papplPrinterGetDriverAttributes(printer);
    // The job's and the printer's values are looked up apart (PAPPL's print options
    // merge them), so that a job value the model does not take falls back to the
    // printer's default rather than to the PPD's.
    std::string jobText, defaultText;
    auto jobValue = [&](const char* name) {
        return Text(papplJobGetAttribute(job, name), jobText);
    };
    auto printerDefault = [&](const char* name) {
        std::string key = std::string(name) + "-default";
        return Text(ippFindAttribute(defaults, key.c_str(), IPP_TAG_ZERO), defaultText);
    };
    std::vector<std::string> unsupported;
    MapJobOptions choices = tarvix::JobChoices(model, jobValue, printerDefault, &unsupported);
    ippDelete(defaults);
    // Values the model does not take print with the printer's defaults, and the
    // job's log says which. (PAPPL 1.3.1 has created the job by now, its operation
    // callback never sees Print-Job, and it keeps no ipp-attribute-fidelity a
    // driver could look at.)
    if (!unsupported.empty()) {
        std::string list;
        for (const std::string& u : unsupported) list += (list.empty() ? "" : ", ") + u;
        papplLogJob(job, PAPPL_LOGLEVEL_WARN,
                    "Values not supported, printed with the printer's defaults: %s", list.c_str());
    }
    if (options) {
        // CUPS's standard options as the filter maps them: two sides over the long
        // or the short edge, and monochrome prints with the black panel only.
        const char* sides =
            options->sides == PAPPL_SIDES_ONE_SIDED              ? "one-sided"
            : options->sides == PAPPL_SIDES_TWO_SIDED_LONG_EDGE  ? "two-sided-long-edge"
            : options->sides == PAPPL_SIDES_TWO_SIDED_SHORT_EDGE ? "two-sided-short-edge"
                                                                 : nullptr;
        // A job at 300 x 600 dpi (printer-resolution, or print-quality high) prints its
        // colour and black panels at 300 x 600 dpi too, rather than at the PPD's
        // default 300 x 300 dpi, which would scale the finer page back down.
        unsigned x = 0, y = 0;
        JobResolution(job, model, &x, &y);
        if (model.tallModes && x == 300 && y == 600) {
            choices.Set("ResolutionColor", 2);
            choices.Set("ResolutionMono", 2);
        }
        int twoSided = StandardOptions::TwoSided(sides, nullptr);
        if (model.duplex && twoSided >= 0) choices.Set("DualSidePrinting", twoSided);
        if (StandardOptions::Monochrome(
                options->print_color_mode == PAPPL_COLOR_MODE_MONOCHROME ? "monochrome" : nullptr,
                nullptr))
            choices.Set("MonoPrint", 1);
    }
    return choices;
}

bool CardJob::StartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
    JobQueue::JobThreadStarted(job);
    Mark(nullptr, nullptr);  // a new run (a client thread runs one raster job after another)
    pappl_printer_t* printer = papplJobGetPrinter(job);
    const tarvix::Model* model = tarvix::FindModel(papplPrinterGetDriverName(printer));
    if (!model) {
        papplJobSetMessage(job, "The printer's driver is not a TARVIX card printer driver.");
        return false;
    }
    // A proof is made beside the printer's jobs, into its own file (ProofStore).
    if (ProofRecorder::Current()) return Start(job, options, device, *model, nullptr);
    // A file:// folder gets a file of the job's own (FolderDevice); the one PAPPL's
    // device made after the job's name stays empty and goes.
    const char* uri = papplPrinterGetDeviceURI(printer);
    const std::string ownName = FolderDevice::TakeOver(uri, papplPrinterGetName(printer),
                                                       papplJobGetID(job), papplJobGetName(job));
    // One job of the printer in the pipeline at a time, each once, whatever PAPPL
    // started (JobQueue).
    const JobQueue::Entry entry = JobQueue::Enter(job);
    // A job cancelled while it waited at the gate goes on as one with nothing left
    // to print, so that PAPPL ends it "canceled" (a failed callback would end it
    // "aborted").
    if (entry == JobQueue::CANCELLED || entry == JobQueue::ALREADY_DONE) {
        Mark(job, &kAlreadyPrinted);
        return true;
    }
    // On a file:// printer the job writes through a device of its own: the device
    // PAPPL hands over may be the file of the job before, which PAPPL closes at
    // that job's end, after the next job may have started; and a folder's file is
    // named for the job (above).
    pappl_device_t* own = nullptr;
    if (uri && std::strncmp(uri, "file:", 5) == 0) {
        own = papplDeviceOpen(uri, ownName.c_str(), DeviceError, job);
        if (!own) {
            papplJobSetMessage(job, "The printer's device %s cannot be opened.", uri);
            JobQueue::Leave(job);
            JobQueue::JobEnding(job);
            return false;
        }
    }
    // A job whose proof was made sends the proof's bytes: what prints is what was
    // shown, not a second rendering.
    ProofStore::Recorded proof;
    if (ProofStore::ForPrinting(job, &proof)) {
        CardJob* card = new CardJob(job, own ? own : device, *model);
        card->m_ownDevice = own;
        const bool sent = card->SendProof(proof);
        delete card;
        Mark(job, sent ? &kProofSent : &kProofFailed);
        return true;
    }
    return Start(job, options, own ? own : device, *model, own);
}

bool CardJob::Start(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                    tarvix::Model const& model, pappl_device_t* own) {
    MapJobOptions choices = Choices(job, options, model);
    std::string line;
    for (const auto& c : choices.Codes())
        line += (line.empty() ? "" : " ") + c.first + "=" + c.second;
    CardJob* card = new CardJob(job, device, model);
    JobContext::Scope use(card->m_context);
    card->m_ownDevice = own;
    papplJobSetData(job, card);
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Job options: %s", line.c_str());
    card->m_layout = JobLayout(job, options);
    card->m_copies = options->copies < 1                          ? 1
                     : options->copies > CardPipeline::MAX_COPIES ? CardPipeline::MAX_COPIES
                                                                  : options->copies;
    card->m_pipeline->StartJob(choices, std::to_string(papplJobGetID(job)).c_str());
    return true;
}

bool CardJob::StartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*,
                        unsigned page) {
    if (AlreadyPrinted(job)) return true;
    CardJob* card = Of(job);
    if (!card) return false;
    JobContext::Scope use(card->m_context);
    return card->BeginPage(options->header, page, PAGE_RASTER);
}

CardPage::Layout CardJob::JobLayout(pappl_job_t* job, pappl_pr_options_t const* options) {
    ipp_attribute_t* asked = papplJobGetAttribute(job, "orientation-requested");
    if (asked) return CardPage::LayoutOf(ippGetInteger(asked, 0));
    if (options && options->orientation_requested != IPP_ORIENT_PORTRAIT)
        return CardPage::LayoutOf(options->orientation_requested);
    return CardPage::Layout();
}

void CardJob::JobResolution(pappl_job_t* job, tarvix::Model const& model, unsigned* x,
                            unsigned* y) {
    *x = *y = (unsigned)model.dpi;
    ipp_attribute_t* asked = papplJobGetAttribute(job, "printer-resolution");
    ipp_attribute_t* quality = papplJobGetAttribute(job, "print-quality");
    if (asked) {
        ipp_res_t units;
        int yres = 0;
        int xres = ippGetResolution(asked, 0, &yres, &units);
        if (units == IPP_RES_PER_INCH && Prints(model, (unsigned)xres, (unsigned)yres)) {
            *x = (unsigned)xres;
            *y = (unsigned)yres;
        }
    } else if (quality && ippGetInteger(quality, 0) == IPP_QUALITY_HIGH &&
               Prints(model, 300, 600)) {
        *y = 600;
    }
}

bool CardJob::BeginPage(cups_page_header2_t const& pageHeader, unsigned page, PageSource source) {
    if (m_failed || m_finished || m_channel.Cancelled()) return false;
    JobContext::Scope use(m_context);
    // Raster pages come at the resolution their sender chose, which stays when the
    // model prints at it; other documents print at the job's resolution.
    unsigned x = pageHeader.HWResolution[0], y = pageHeader.HWResolution[1];
    if (source != PAGE_RASTER || !Prints(m_model, x, y)) JobResolution(&x, &y);
    m_xdpi = x;
    m_ydpi = y;

    m_pageNumber = page;
    m_pageRows = pageHeader.cupsHeight;
    m_pageSource = source;
    const cups_page_header2_t& in = pageHeader;
    std::string reason;
    const CardPage::Layout layout = source == PAGE_RASTER ? CardPage::Layout() : m_layout;
    if (!m_page.Start(m_model.number, m_xdpi, m_ydpi, in, &reason, layout)) {
        Fail(("Page " + std::to_string(page) + " cannot be printed: " + reason).c_str());
        return false;
    }
    // The card page starts in the pipeline now, and its rows are made straight in
    // the pipeline's page buffer.
    cups_page_header2_t card = m_page.header;
    card.NumCopies = (unsigned)m_copies;
    if (!m_pipeline->BeginPage(card)) {
        m_failed = true;
        return false;
    }
    uint64_t size = 0;
    unsigned char* buffer = m_pipeline->PageBuffer(&size);
    if (!buffer) {
        m_pipeline->FinishPage(false);
        m_failed = true;
        return false;
    }
    m_page.WriteTo(buffer);
    m_pageOpen = true;
    return true;
}

bool CardJob::WriteLine(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned y,
                        const unsigned char* line) {
    if (AlreadyPrinted(job)) return true;
    CardJob* card = Of(job);
    if (!card || !card->m_pageOpen || card->m_failed) return false;
    JobContext::Scope use(card->m_context);
    card->m_page.AddRow(y, line);
    return true;
}

bool CardJob::EndPage(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned) {
    if (AlreadyPrinted(job)) return true;
    CardJob* card = Of(job);
    if (!card || !card->m_pageOpen || card->m_failed) return false;
    JobContext::Scope use(card->m_context);
    card->m_pageOpen = false;
    if (card->m_channel.Cancelled()) return false;
    // PAPPL ends a streamed raster page whose data stopped early as if it were
    // whole; the rest would print white.
    if (card->m_pageSource == PAGE_RASTER && card->m_page.RowsGiven() < card->m_pageRows) {
        card->Fail(card->CutPageReason().c_str());
        return false;
    }
    card->m_page.Finish();
    const bool ok = card->m_pipeline->FinishPage(true);
    if (!ok) card->m_failed = true;
    card->CountCopies();
    return ok;
}

bool CardJob::EndJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
    if (AlreadyPrinted(job)) {
        const char* data = MarkOf(job);
        Mark(nullptr, nullptr);
        if (data == &kAlreadyPrinted) {
            // Its end runs PAPPL's check for the next job as any other's does.
            JobQueue::JobEnding(job);
            return true;
        }
        JobQueue::Leave(job);
        JobQueue::JobEnding(job);
        return data == &kProofSent;
    }
    CardJob* card = Of(job);
    if (!card) return false;
    bool ok = card->Finish();
    papplJobSetData(job, nullptr);
    delete card;
    // The pages' memory goes back to the system, not only to the allocator's free
    // lists, so that a server that printed many jobs stays as small as an idle one.
    malloc_trim(0);
    if (!ProofRecorder::Current()) {
        JobQueue::Leave(job);
        JobQueue::JobEnding(job);
    }
    return ok;
}

bool CardJob::SendProof(ProofStore::Recorded const& proof) {
    papplLogJob(m_job, PAPPL_LOGLEVEL_INFO, "Printing its proof: %d card%s, %s", proof.cards,
                proof.cards == 1 ? "" : "s", proof.path.c_str());
    papplJobSetImpressions(m_job, proof.cards);
    m_pipeline.reset();
    const bool sent = ProofReplay::Send(proof.path, proof.waits, (printer_e)m_model.number,
                                        &m_channel, m_context);
    if (sent) {
        papplJobSetImpressionsCompleted(m_job, proof.cards);
        papplJobSetMessage(m_job, "Printed from its proof.");
    }
    m_failed = !sent;
    return Finish() && sent;
}

void CardJob::CountCopies() {
    // PAPPL counts one impression per page it hands over; the cards sent beyond
    // that are the copies the pipeline made (a page's "PAGE" lines). A front page
    // of a two-sided card is sent with its back, so the count may lag a page.
    int beyond = m_messages.PagesSent() - m_pipeline->PageCount() - m_impressionsAdded;
    if (beyond <= 0) return;
    CountPrinted(m_job, beyond);
    m_impressionsAdded += beyond;
}

void CardJob::Fail(const char* reason) {
    JobContext::Scope use(m_context);
    JOB_FAILED("%s", reason);
    m_context.Stop();
    m_failed = true;
}

bool CardJob::Finish() {
    if (m_finished) return !m_failed;
    m_finished = true;
    JobContext::Scope use(m_context);
    const bool cancelled = m_channel.Cancelled();
    if (m_pipeline) {
        m_pipeline->Finish();
        CountCopies();
    }
    // A cancel can cut a card off before its eject, and PAPPL counts each raster
    // page it handed over as printed: a cancelled job counts the cards that went
    // out whole.
    if (m_channel.Cancelled() && !ProofRecorder::Current()) {
        const int counted = papplJobGetImpressionsCompleted(m_job);
        const int sent = m_messages.PagesSent();
        if (counted > sent) papplJobSetImpressionsCompleted(m_job, sent - counted);
    }
    int error = 0;
    m_channel.Flush(&error);
    const bool failed = m_context.Failed() || m_failed;
    if (failed && !cancelled) {
        if (m_messages.Error().empty()) JOB_FAILED("The job could not be printed");
        papplJobSetReasons(m_job, PAPPL_JREASON_JOB_COMPLETED_WITH_ERRORS, PAPPL_JREASON_NONE);
    }
    m_pipeline.reset();
    if (m_ownDevice) {
        papplDeviceClose(m_ownDevice);
        m_ownDevice = nullptr;
    }
    m_context.SetSink(nullptr);
    return !failed || cancelled;
}

bool CardJob::PrintPdf(pappl_job_t* job, pappl_device_t* device, void*) {
    JobQueue::JobThreadStarted(job);
    JobQueue::Ending ending{job};
    const char* filename = papplJobGetFilename(job);
    // A second run PAPPL makes of a job that has printed, or a run of a job
    // cancelled before it started, may find its document gone: it does nothing,
    // so that the job keeps its outcome (or ends "canceled", not "aborted").
    if (!filename) return Outcome(job, JobQueue::HasPrinted(job));
    PdfDocument source;
    std::string reason;
    const char* temp = papplGetTempDir();
    const std::string tempDir = temp ? temp : "/tmp";
    if (!source.Open(filename, tempDir, &reason)) return RefuseDocument(job, reason);
    // Text from a CUPS queue comes as the PDF of CUPS's text filter, laid out for a
    // page rather than a card: it is set again for the card (TextCards), or printed
    // as it came when it cannot be read back.
    PdfDocument text;
    std::string textFile;
    struct RemoveFile {
        std::string& path;
        ~RemoveFile() {
            if (!path.empty()) unlink(path.c_str());
        }
    } removeText{textFile};
    if (source.FromCupsText()) {
        std::string why;
        if (TextCards::Reflow(filename, tempDir, &textFile, &why) &&
            text.Open(textFile, tempDir, &why)) {
            papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Text from CUPS set for the card: %d cards",
                        text.Pages());
        } else {
            papplLogJob(job, PAPPL_LOGLEVEL_WARN, "Text from CUPS printed as CUPS laid it out: %s",
                        why.c_str());
            if (!textFile.empty()) unlink(textFile.c_str());
            textFile.clear();
        }
    }
    PdfDocument& pdf = textFile.empty() ? source : text;
    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, (unsigned)pdf.Pages(), true);
    if (!options) return false;
    bool ok = StartJob(job, options, device);
    CardJob* card = ok ? Of(job) : nullptr;
    if (card) {
        unsigned first = std::max(1u, options->first_page);
        unsigned last = std::min((unsigned)pdf.Pages(),
                                 options->last_page ? options->last_page : (unsigned)pdf.Pages());
        papplJobSetImpressions(job, last >= first ? (int)(last - first + 1) : 0);
        unsigned x = 0, y = 0;
        card->JobResolution(&x, &y);
        for (unsigned page = first; ok && page <= last; ++page) {
            if (card->m_channel.Cancelled()) break;
            ImageFile rendered;
            unsigned rx = 0, ry = 0;
            if (!pdf.Render((int)page, (int)last, card->m_model.number, x, y,
                            card->m_layout.orientation, &rendered, &rx, &ry, &reason)) {
                card->Fail(
                    ("Page " + std::to_string(page) + " cannot be printed: " + reason).c_str());
                ok = false;
                break;
            }
            cups_page_header2_t in = rendered.Header(rx, ry);
            ok = card->BeginPage(in, page, PAGE_RENDERED);
            for (unsigned row = 0; ok && row < rendered.height; ++row)
                card->m_page.AddRow(row,
                                    rendered.pixels.data() + (size_t)row * in.cupsBytesPerLine);
            ok = ok && EndPage(job, options, device, page);
            // PAPPL counts the pages of its own raster processing only.
            if (ok) CountPrinted(job, 1);
        }
    }
    ok = EndJob(job, options, device) && ok;
    papplJobDeletePrintOptions(options);
    return Outcome(job, ok);
}

bool CardJob::PrintImage(pappl_job_t* job, pappl_device_t* device, void*) {
    JobQueue::JobThreadStarted(job);
    JobQueue::Ending ending{job};
    const char* filename = papplJobGetFilename(job);
    if (!filename) return Outcome(job, JobQueue::HasPrinted(job));
    // The header is read and the size checked before the job takes the printer.
    ImageReader image;
    std::string reason;
    if (!image.Open(filename, papplJobGetFormat(job), &reason)) return RefuseDocument(job, reason);
    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 1, true);
    if (!options) return false;
    bool ok = StartJob(job, options, device);
    CardJob* card = ok ? Of(job) : nullptr;
    if (card) {
        papplJobSetImpressions(job, 1);
        ok = card->PrintImagePage(image);
        if (ok) CountPrinted(job, 1);
    }
    ok = EndJob(job, options, device) && ok;
    papplJobDeletePrintOptions(options);
    return Outcome(job, ok);
}

bool CardJob::PrintImagePage(ImageReader& image) {
    JobContext::Scope use(m_context);
    // The image as a page whose resolution makes it just fit the card one way at
    // the model's resolution: a card design then covers the card and anything
    // else fits on it (CardPage).
    const unsigned dpi = (unsigned)m_model.dpi;
    const double w = image.Width(), h = image.Height();
    unsigned cardW = 0, cardH = 0;
    JobInfo::CardPageDots(m_model.number, dpi, dpi, &cardW, &cardH);
    if (w > h) std::swap(cardW, cardH);
    const double ppi = std::max(w * dpi / cardW, h * dpi / cardH);
    // Decoded no larger than it lands on the card at the job's resolution.
    unsigned x = 0, y = 0;
    JobResolution(&x, &y);
    unsigned pageW = 0, pageH = 0;
    const double scale = CardPage::Placement(m_model.number, x, y, w / ppi, h / ppi, &pageW, &pageH,
                                             m_layout.orientation);
    const unsigned needW = (unsigned)std::ceil(w / ppi * scale * x);
    const unsigned needH = (unsigned)std::ceil(h / ppi * scale * y);
    std::string reason;
    if (!image.Start(needW, needH, &reason)) {
        Fail(("The document cannot be printed: " + reason + ".").c_str());
        return false;
    }
    const char* format = papplJobGetFormat(m_job);
    papplLogJob(m_job, PAPPL_LOGLEVEL_INFO, "%s image of %ux%u pixels, read as %ux%u",
                format && std::strcmp(format, "image/png") == 0 ? "PNG" : "JPEG", image.Width(),
                image.Height(), image.RowWidth(), image.Rows());
    if (!BeginPage(image.Header(ppi), 1, PAGE_RENDERED)) return false;
    auto cancelled = [this] { return m_channel.Cancelled(); };
    for (unsigned row = 0; row < image.Rows(); ++row) {
        const uint8_t* line = image.NextRow(cancelled, &reason);
        if (!line) {
            m_pageOpen = false;
            if (!reason.empty()) Fail(("The document cannot be printed: " + reason + ".").c_str());
            return false;
        }
        m_page.AddRow(row, line);
    }
    return EndPage(m_job, nullptr, nullptr, 1);
}

bool CardJob::PrintRaster(pappl_job_t* job, pappl_device_t* device, void*) {
    JobQueue::JobThreadStarted(job);
    JobQueue::Ending ending{job};
    const char* filename = papplJobGetFilename(job);
    if (!filename && (JobQueue::HasPrinted(job) || papplJobIsCanceled(job))) return true;
    int fd = filename ? open(filename, O_RDONLY | O_CLOEXEC) : -1;
    cups_raster_t* raster = fd >= 0 ? cupsRasterOpen(fd, CUPS_RASTER_READ) : nullptr;
    if (!raster) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The raster document cannot be read.");
        papplJobSetMessage(job, "The document cannot be printed: it is not PWG or Apple raster.");
        papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
        if (fd >= 0) close(fd);
        return false;
    }
    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 1, true);
    bool ok = options && StartJob(job, options, device);
    CardJob* card = ok ? Of(job) : nullptr;
    cups_page_header2_t header;
    std::vector<unsigned char> row;
    unsigned page = 0;
    while (card && ok && !card->m_channel.Cancelled() && cupsRasterReadHeader2(raster, &header)) {
        ++page;
        papplJobSetImpressions(job, (int)page);
        // The row buffer is only made for a page CardPage takes.
        ok = card->BeginPage(header, page, PAGE_RASTER);
        if (!ok) break;
        row.resize(header.cupsBytesPerLine);
        for (unsigned y = 0; ok && y < header.cupsHeight; ++y) {
            if (cupsRasterReadPixels(raster, row.data(), header.cupsBytesPerLine) !=
                header.cupsBytesPerLine) {
                card->m_pageOpen = false;
                card->Fail(card->CutPageReason().c_str());
                ok = false;
                break;
            }
            card->m_page.AddRow(y, row.data());
        }
        ok = ok && EndPage(job, options, device, page);
        if (ok) CountPrinted(job, 1);
    }
    if (card || AlreadyPrinted(job)) ok = EndJob(job, options, device) && ok;
    if (options) papplJobDeletePrintOptions(options);
    cupsRasterClose(raster);
    close(fd);
    return Outcome(job, ok);
}

bool CardJob::PrintRasterFile(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
    return PrintRaster(job, device, nullptr);
}
