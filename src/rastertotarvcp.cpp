// Program entry of the CUPS filter:
//   rastertotarvcp job-id user title copies options [file]
// Exit status 0 when every card was printed or the job was cancelled with SIGTERM,
// 1 when the job failed (the reason is on standard error as a CUPS "ERROR:" line).
#include <csignal>

#include "Log/CupsMessages.h"
#include "Log/Log.h"
#include "RasterProc.h"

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
