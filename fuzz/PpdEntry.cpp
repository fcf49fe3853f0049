// The job option reader on a fuzzed PPD and option string.
#include <cups/cups.h>
#include <cups/ppd.h>

#include <cstring>
#include <string>

#include "FuzzEntries.h"
#include "FuzzSupport.h"
#include "Job/JobInfo.h"

namespace tvcp_fuzz {

int FuzzPpd(const uint8_t* data, size_t size) {
    if (size == 0) return 0;  // no option line and no PPD (and memchr needs a buffer)
    UsePrivateLogDir();
    const uint8_t* nl = static_cast<const uint8_t*>(memchr(data, '\n', size));
    size_t optLen = nl ? size_t(nl - data) : 0;
    std::string jobOptions(reinterpret_cast<const char*>(data), optLen);
    size_t at = nl ? optLen + 1 : 0;

    MemFile file(data + at, size - at);
    ppd_file_t* ppd = ppdOpenFile(file.path().c_str());
    if (ppd == nullptr) return 0;
    // As the filter's start of job does: defaults, then the job's options.
    ppdMarkDefaults(ppd);
    cups_option_t* options = nullptr;
    int count = cupsParseOptions(jobOptions.c_str(), 0, &options);
    if (count != 0 && options != nullptr) cupsMarkOptions(ppd, count, options);
    cupsFreeOptions(count, options);

    JobInfo job;
    job.Initialize(ppd, "1");
    // The copy every later stage takes must hold everything the reader made.
    JobInfo copy = job;
    (void)copy;
    ppdClose(ppd);
    return 0;
}

}  // namespace tvcp_fuzz
