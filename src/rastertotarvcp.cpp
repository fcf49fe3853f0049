// Program entry of the CUPS filter:
//   rastertotarvcp job-id user title copies options [file]
// Exit status 0 when every card was printed or the job was cancelled with SIGTERM,
// 1 when the job failed (the reason is on standard error as a CUPS "ERROR:" line).
#include <csignal>

#include "Log/CupsMessages.h"
#include "Log/Log.h"
#include "RasterProc.h"

#if defined(__SANITIZE_ADDRESS__)
// LeakSanitizer, in sanitizer builds only: libcups 2.4 does not free the two-sided
// and colour-mode entries of the PPD cache that cupsMarkOptions makes for IPP
// options such as "sides" (ppdClose leaves them; any PPD with a Duplex option, CUPS's
// own generic ones included). Those leaks are the library's, not the filter's, and
// must not turn every job under the scheduler into a failed one.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:_ppdCacheCreateWithPPD\nleak:cupsAddOption\n";
}
// The statistics of those suppressions would go to standard error at exit, where
// CUPS takes every line for a message of the job's.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
#endif

// The job's cancel flag: 0 at start, 1 once cancelled. Written by the SIGTERM handler.
volatile sig_atomic_t Canceled = 0;

static void CancelJob(int /*signal*/) {
    Canceled = 1;
}

int main(int argc, char** argv) {
    // Without SA_RESTART: a write blocked on a printer that does not read, or a wait
    // for its reply, returns with EINTR, so that cancelling ends the job at once
    // wherever it is, not only at the page loop's next test.
    struct sigaction action = {};
    action.sa_handler = CancelJob;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    Canceled = 0;
    RasterProc* proc = RasterProc::CreateInstance(argc, argv, &Canceled);
    if (!proc) {
        LOGD("Create RasterProc instance failed!!");
        return 1;
    }
    proc->Process();
    delete proc;
    return CupsMessages::Failed() ? 1 : 0;
}
