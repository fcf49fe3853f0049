// The filter driver: a process-wide singleton that opens the raster
// stream and the PPD, applies the job's options, runs the page loop and closes
// everything at the end.
#pragma once

#include <cups/ppd.h>
#include <cups/raster.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "Image/ximage.h"
#include "Job/JobInfo.h"
#include "Status/StatusHandler.h"

class CardPrinter;
class CmdHandler;
class Render;

// Null-safe release of a malloc'ed buffer: frees *p when not null and sets it to null.
void freeMem(unsigned char** p);

class RasterProc {
  public:
    // Largest page accepted, the image layer's limits: its raster bytes (cupsHeight x
    // cupsBytesPerLine) and its image bytes each at most 64 MiB, and at most 2^24
    // pixels (16.7 million: a card at 1200 x 1200 dpi has 5.1 million). Beyond that
    // a page is refused before anything is allocated, which keeps the filter's
    // memory bounded.
    static constexpr uint64_t MAX_PAGE_BYTES = xImage::MAX_BYTES;
    static constexpr uint64_t MAX_PAGE_PIXELS = xImage::MAX_PIXELS;
    // Highest page resolution accepted, in dpi: the card size at the page's
    // resolution is computed from it (2400 dpi makes a card of 8 times the 300-dpi
    // size, which the image limits still refuse at the end).
    static constexpr unsigned MAX_RESOLUTION = 4800;
    // Copies made of a card at most (CUPS's own default limit of copies).
    static constexpr int MAX_COPIES = 9999;

    // The cancel flag: written by the SIGTERM handler, read at fixed points.
    static volatile sig_atomic_t* s_Cancel;

    // Returns the singleton, creating it (and storing `cancelFlag`) on the first call.
    static RasterProc* CreateInstance(int argc, char** argv, volatile sig_atomic_t* cancelFlag);
    static RasterProc* Instance() { return s_instance; }
    ~RasterProc();
    RasterProc(RasterProc const&) = delete;
    RasterProc& operator=(RasterProc const&) = delete;

    // Runs the whole job: StartDoc, per page StartPage, PageProc, EndPage, then EndDoc.
    bool Process();

    bool StartDoc();
    bool StartPage();
    bool PageProc();
    bool EndPage();
    void EndDoc();

    // Steps of StartDoc.
    bool CheckArgc();
    bool OpenPageStream();
    bool GetPPD();
    void InitializeSetting(char* options);
    // Maps the standard job options "sides", "Duplex", "print-color-mode" and
    // "ColorModel" onto the driver's "DualSidePrinting" and "MonoPrint" unless the
    // job gives those itself.
    void MarkStandardOptions(int count, cups_option_t* options);

    // Page steps.
    xImage* CreatePageImage();
    void LogPageHeader();
    // Checks the current header against itself before a page buffer is allocated:
    // width and height not 0, a bit depth the image layer takes (1, 4, 8, 24, 32;
    // 1 and 4 bits only as one gray colour), a resolution of 1 to MAX_RESOLUTION
    // dpi each way, each row's pixels within
    // cupsBytesPerLine, and the page within MAX_PAGE_BYTES and MAX_PAGE_PIXELS.
    // Logs an error line and returns false otherwise; `reason` then receives the
    // reason in words for the job's error message. `bufferBytes` receives
    // cupsHeight x cupsBytesPerLine (64-bit).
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

  private:
    RasterProc(int argc, char** argv);

    // Prints the card whose last page has been prepared, as many times as the page
    // header asks for copies: a status wait between copies in bidirectional jobs,
    // an INFO line before and PAGE lines after each copy. `simplexFront` prints a
    // pending front page single-sided.
    bool PrintCopies(bool simplexFront);
    // Reads the current page's `size` bytes of pixels; a short read fails the job.
    bool ReadPagePixels(unsigned char* pixels, uint64_t size);
    // Copies the current page header asks for: NumCopies, at least 1, at most
    // MAX_COPIES.
    int Copies() const;

    // Stages of the page road that involve the renderer and the card printer.
    // StartPage: make the card printer of the card when there is none, hand it the settings.
    bool PrepareCardPrinter();
    // PageProc: render the page image and hand it to the card printer; owns `image`.
    bool PrintPageImage(xImage* image);
    // EndPage: release the card printer at the card's last page.
    void FinishCard();
    // EndDoc: print a pending front page of an unfinished duplex card single-sided.
    bool PrintPendingFront();
    // Destructor: release a card printer left over by EndDoc or a cancelled card.
    void ReleaseCardPrinter();

    static RasterProc* s_instance;

    int m_fd;
    cups_raster_t* m_raster;
    cups_page_header2_t m_header;
    ppd_file_t* m_ppd;
    int m_page;
    JobInfo m_jobInfo;
    StatusHandler m_statusHandler;
    CardPrinter* m_printer;  // printer of the current card, owned; null between cards
    int m_argc;
    char** m_argv;
    CmdHandler* m_cmdHandler;
    int m_cards;       // cards sent so far, copies included
    int m_cardCopies;  // copies of the current card
};
