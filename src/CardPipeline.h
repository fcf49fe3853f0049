// The card pipeline of one job, shared by the CUPS filter and the Printer
// Application: job settings from a source of option choices, pages given as a
// page header and its raster bytes (as a whole or row by row), and the command
// channel to the printer's endpoint. Per page it renders the page for the model,
// separates it into ribbon panels and sends the card; in bidirectional jobs it
// waits for the printer between cards.
//
// A job runs StartJob, then per page BeginPage, the page's bytes (into PageBuffer,
// as a whole or row by row as they arrive) and FinishPage, then Finish: the page loop both
// front ends share. Every failure records its reason (CupsMessages) where it
// happens; a stage that fails also records which stage of which page failed and
// stops the job.
#pragma once

#include <cups/raster.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "Image/ximage.h"
#include "Job/JobInfo.h"
#include "JobContext.h"
#include "Status/StatusHandler.h"

class CardPrinter;
class Channel;
class CmdHandler;
class JobOptions;
class Render;

class CardPipeline {
  public:
    // Largest page accepted, the image layer's limits: its raster bytes (cupsHeight x
    // cupsBytesPerLine) and its image bytes each at most 64 MiB, and at most 2^24
    // pixels (16.7 million: a card at 1200 x 1200 dpi has 5.1 million). Beyond that
    // a page is refused before anything is allocated, which keeps memory bounded.
    static constexpr uint64_t MAX_PAGE_BYTES = xImage::MAX_BYTES;
    static constexpr uint64_t MAX_PAGE_PIXELS = xImage::MAX_PIXELS;
    // Highest page resolution accepted, in dpi: the card size at the page's
    // resolution is computed from it (2400 dpi makes a card of 8 times the 300-dpi
    // size, which the image limits still refuse at the end).
    static constexpr unsigned MAX_RESOLUTION = 4800;
    // Copies made of a card at most (CUPS's own default limit of copies).
    static constexpr int MAX_COPIES = 9999;

    // `job` is the job's context (not owned): its stop flag (a cancel, or a failure
    // of a stage) is read at fixed points and by the command and status handlers,
    // and its report holds the job's failure. The front end makes it the current
    // job of the thread that runs the pipeline. `channel` is the printer's
    // endpoint, not owned; null is the CUPS filter's (standard output and the back
    // channel).
    CardPipeline(JobContext& job, Channel* channel);
    ~CardPipeline();
    CardPipeline(CardPipeline const&) = delete;
    CardPipeline& operator=(CardPipeline const&) = delete;

    // Reads the job's settings and opens the command channel.
    void StartJob(JobOptions const& options, char const* jobId);

    // --- the page loop ---
    // Starts a page (StartPage). False, with "Page N could not be started" recorded
    // and the job stopped, when it cannot start.
    bool BeginPage(cups_page_header2_t const& header);
    // Ends a started page: prints it (PrintPage) when `bytesGiven` (its bytes were
    // given; false when reading them failed, the reason recorded), then ends it
    // (EndPage). A failed print records "Page N could not be printed", a failed end
    // "Page N could not be finished"; either stops the job. False when the job is to
    // stop.
    bool FinishPage(bool bytesGiven);
    // Ends the job: EndJob, "The job has no pages" when no page came (unless it
    // failed or was cancelled), the job's printer-state reasons taken back. False
    // when the job failed.
    bool Finish();

    // --- the stages ---

    // A page starts: its header (copied) and, at the job's first page in a
    // bidirectional job, the wait for a printer that can take a card.
    bool StartPage(cups_page_header2_t const& header);
    // Where the page's raster bytes go: `*size` bytes, the whole page in its colour
    // order (cupsHeight x cupsBytesPerLine; three times that for a planar colour
    // page). Checks the header first (CheckPageHeader); null when the page is
    // refused or cannot be allocated.
    unsigned char* PageBuffer(uint64_t* size);
    // Renders the page whose bytes have been given and prints the card when the
    // page ends it (every copy of it).
    bool PrintPage();
    // Ends the page: the card's printer is released at the card's last page, a
    // bidirectional job waits for the printer, and the page's pause.
    bool EndPage();
    // Checks a page header before a page buffer is allocated: width and height not
    // 0, a bit depth the image layer takes (1, 4, 8, 24, 32; 1 and 4 bits only as
    // one gray colour), in banded or planar colour order only 8 bits per colour in
    // an RGB space (RGB, sRGB, AdobeRGB) or gray, a resolution of 1 to
    // MAX_RESOLUTION dpi each way, each row's pixels within cupsBytesPerLine (a
    // banded row: one band per colour, a third each), and the page within
    // MAX_PAGE_BYTES and MAX_PAGE_PIXELS (its raster bytes, and its image at 24 bits
    // for the gray pages that become 24-bit). Logs an error line and returns false
    // otherwise; `reason` then receives the reason in words. `bufferBytes` receives
    // the raster bytes of the page (64-bit), as PageBuffer gives them.
    static bool CheckPageHeader(cups_page_header2_t const& header, uint64_t* bufferBytes,
                                std::string* reason = nullptr);
    // Expands a 1- or 4-bit gray page in place of its raster bytes into 8-bit gray
    // rows (255 white), the page layout the renderers take. Other pages are left.
    static void ExpandGrayPage(cups_page_header2_t const& header, std::vector<uint8_t>& bytes,
                               unsigned* bytesPerLine, unsigned* bitsPerPixel);

    // Model factories: the card printer and the page renderer of the job's model;
    // null (with an error line) for a model outside the family.
    CardPrinter* CreatePrinter();
    Render* CreateRender();

    JobInfo const& Job() const { return m_jobInfo; }
    int PageCount() const { return m_page; }
    int CardCount() const { return m_cards; }

  private:
    // Finish: a pending front page of an unfinished two-sided card prints
    // single-sided, unless the job stopped.
    bool EndJob();
    void LogPageHeader();
    // Copies the current page header asks for: NumCopies, at least 1, at most MAX_COPIES.
    int Copies() const;
    // The page's image from the bytes given, in the layout the renderers take:
    // 8-bit gray for a page of black and white only, 24-bit colour for any other
    // (banded and planar pages made chunky, gray pages with tones made colour);
    // null (reason recorded) when there are none or it cannot be allocated.
    xImage* TakePageImage();
    // Records that the page could not be given its memory.
    void OutOfMemory();
    // A colour profile the page's panels were made without: a WARNING line, once
    // per job.
    void WarnMissingProfile();
    void DropPageData();

    // Prints the card whose last page has been prepared, as many times as the card's
    // first page asks for copies: a status wait between copies in bidirectional
    // jobs, an INFO line before and PAGE lines after each copy. `simplexFront`
    // prints a pending front page single-sided.
    bool PrintCopies(bool simplexFront);
    // StartPage: make the card printer of the card when there is none, hand it the settings.
    bool PrepareCardPrinter();
    // PrintPage: render the page image and hand it to the card printer; owns `image`.
    bool PrintPageImage(xImage* image);
    // EndPage: release the card printer at the card's last page.
    void FinishCard();
    // EndJob: print a pending front page of an unfinished duplex card single-sided.
    bool PrintPendingFront();

    JobContext& m_job;
    Channel* m_channel;
    cups_page_header2_t m_header;
    int m_page;
    JobInfo m_jobInfo;
    StatusHandler m_statusHandler;
    CardPrinter* m_printer;  // printer of the current card, owned; null between cards
    CmdHandler* m_cmdHandler;
    int m_cards;       // cards sent so far, copies included
    int m_cardCopies;  // copies of the current card
    // The current page's bytes: straight in the page image when its rows have the
    // image's layout, else in m_pageBytes.
    xImage* m_pageImage;
    std::vector<uint8_t> m_pageBytes;
    uint64_t m_pageSize;
    bool m_pageReady;      // PageBuffer succeeded for the current page
    bool m_profileWarned;  // the job was told of a missing colour profile
};
