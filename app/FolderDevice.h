// A printer whose device is a file:// folder: one file per job, named so that it
// can always be made and no job's file replaces another's.
//
// PAPPL 1.3.1's own file device names a job's file after the job as it came
// ("FOLDER/<job-name>.prn", a "/" and bytes that are not printable ASCII made
// "_"), and opens it before any callback of the driver runs. So two jobs of the
// same name wrote one file, the second job's card over the first's, and a name
// longer than the file system takes failed the open: PAPPL then retries every 5
// seconds with the printer stopped, and nothing else of the printer prints.
//
// What the application does instead:
// - the job writes its card through a device it opens itself (CardJob::StartJob)
//   on a name of its own: "<printer>-<job-id>-<job-name>.prn" (the job id as
//   PAPPL's "submit" shows it, "cards-12"), the job name cut to NAME_BYTES and
//   kept to printable ASCII;
// - the empty file PAPPL's own open left is removed at once (it never gets a byte:
//   the job writes through its own device);
// - a job whose name PAPPL's device cannot make a file of is cancelled by the
//   device watch with the reason in its message, so that the printer goes on with
//   the next job (PAPPL has no way to rename a job or to open its device otherwise).
#pragma once

#include <string>

class FolderDevice {
  public:
    // The most bytes of the job's name in the file's name.
    static constexpr size_t NAME_BYTES = 96;

    // The name a job's own device is opened with: on a folder its own file's
    // ("<printer>-<job id>-<job name>", PAPPL's device adds the extension), once the
    // empty file PAPPL's device made for the job is removed; the job's name on any
    // other device.
    static std::string TakeOver(const char* deviceUri, const char* printerName, int jobId,
                                const char* jobName);
    // Why PAPPL's device cannot make the job's file in the folder ("" when it can).
    static std::string NameProblem(const char* deviceUri, const char* jobName);
    // Why a file:// device does not open, as far as can be seen from outside (""
    // when nothing is seen).
    static std::string OpenProblem(const char* deviceUri);
};
