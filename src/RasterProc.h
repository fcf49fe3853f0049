// The filter driver: a process-wide singleton that opens the raster
// stream and the PPD, applies the job's options, runs the page loop and closes
// everything at the end.
#pragma once

#include <cups/ppd.h>
#include <cups/raster.h>

#include <csignal>
#include <cstdint>

#include "Job/JobInfo.h"
#include "Status/StatusHandler.h"

class CardPrinter;
class CmdHandler;
class Render;
class xImage;

// Null-safe release of a malloc'ed buffer: frees *p when not null and sets it to null.
void freeMem(unsigned char** p);

class RasterProc {
  public:
    // Largest page buffer and page image accepted (the image layer's limit, 2^28 bytes).
    static const uint64_t MAX_PAGE_BYTES = 268435456ull;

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

    // Page steps.
    xImage* CreatePageImage();
    void LogPageHeader();
    // Checks the current header against itself before a page buffer is allocated:
    // width and height not 0, a bit depth the image layer takes (1, 4, 8, 24, 32),
    // each row's pixels within cupsBytesPerLine, and the page buffer and the page
    // image within MAX_PAGE_BYTES. Logs an error line and returns false otherwise.
    // `bufferBytes` receives cupsHeight x cupsBytesPerLine (64-bit).
    static bool CheckPageHeader(cups_page_header2_t const& header, uint64_t* bufferBytes);
    // Model factories: the card printer and the page renderer of the job's model;
    // null (with an error line) for a model outside the family.
    CardPrinter* CreatePrinter();
    Render* CreateRender();

    JobInfo const& Job() const { return m_jobInfo; }
    int PageCount() const { return m_page; }

  private:
    RasterProc(int argc, char** argv);

    // Stages of the page road that involve the renderer and the card printer.
    // StartPage: make the card printer of the card when there is none, hand it the settings.
    bool PrepareCardPrinter();
    // PageProc: render the page image and hand it to the card printer; owns `image`.
    bool PrintPageImage(xImage* image);
    // EndPage: release the card printer at the card's last page.
    void FinishCard();
    // EndDoc: print a pending front page of an unfinished duplex card single-sided.
    void PrintPendingFront();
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
};
