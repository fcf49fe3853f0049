// The filter driver: a process-wide singleton that opens the raster stream and
// the PPD, applies the job's options, feeds the pages to the card pipeline and
// closes everything at the end.
#pragma once

#include <cups/ppd.h>
#include <cups/raster.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

class CardPipeline;
class JobContext;

// Null-safe release of a malloc'ed buffer: frees *p when not null and sets it to null.
void freeMem(unsigned char** p);

class RasterProc {
  public:
    // Returns the singleton, creating it on the first call. `cancelFlag` is written by
    // the SIGTERM handler; it becomes the cancel flag of the process's job (the
    // filter runs one job per process, in JobContext::Process()).
    static RasterProc* CreateInstance(int argc, char** argv, volatile sig_atomic_t* cancelFlag);
    static RasterProc* Instance() { return s_instance; }
    ~RasterProc();
    RasterProc(RasterProc const&) = delete;
    RasterProc& operator=(RasterProc const&) = delete;

    // Runs the whole job: StartDoc, per page the pipeline's page loop (BeginPage, the
    // page's bytes read by PageProc, FinishPage), then EndDoc.
    bool Process();

    bool StartDoc();
    // Reads the page's raster bytes into the pipeline's page buffer; false (the
    // reason recorded) when the page is refused or its data ends early.
    bool PageProc();
    // Ends the job (the pipeline's Finish), flushes the printer data and closes the
    // PPD and the raster stream.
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

  private:
    RasterProc(int argc, char** argv);

    static RasterProc* s_instance;

    int m_fd;
    cups_raster_t* m_raster;
    cups_page_header2_t m_header;
    ppd_file_t* m_ppd;
    int m_argc;
    char** m_argv;
    CardPipeline* m_pipeline;  // made once the job's settings are read
    JobContext& m_job;
};
