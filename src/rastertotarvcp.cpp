// Program entry of the CUPS filter:
//   rastertotarvcp job-id user title copies options [file]
// The exit status is always 0; SIGTERM cancels the job.
#include <csignal>

#include "Log/Log.h"
#include "RasterProc.h"

// The job's cancel flag: 0 at start, 1 once cancelled. Written by the SIGTERM handler.
volatile sig_atomic_t Canceled = 0;

static void CancelJob(int /*signal*/) {
    Canceled = 1;
}

int main(int argc, char** argv) {
    signal(SIGTERM, CancelJob);
    signal(SIGPIPE, SIG_IGN);

    Canceled = 0;
    RasterProc* proc = RasterProc::CreateInstance(argc, argv, &Canceled);
    if (proc) {
        proc->Process();
        delete proc;
        return 0;
    }
    LOGD("Create RasterProc instance failed!!");
    return 0;
}
