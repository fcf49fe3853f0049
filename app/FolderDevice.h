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

    // The folder of a file:// device URI that names a directory (false for a file
    // or any other device).
    static bool Folder(const char* deviceUri, std::string* folder);
    // The file PAPPL's own device makes for a job of this name in the folder.
    static std::string PapplFile(const char* deviceUri, const char* jobName);
    // The name the application opens the job's own device with (without the
    // extension, which PAPPL's device adds).
    static std::string JobFileName(const char* printerName, int jobId, const char* jobName);
    // Why PAPPL's device cannot make the job's file in the folder ("" when it can).
    static std::string NameProblem(const char* deviceUri, const char* jobName);
    // Removes the empty file PAPPL's device made for the job, unless it is `keep`.
    static void RemovePapplFile(const char* deviceUri, const char* jobName,
                                const std::string& keep);
};
