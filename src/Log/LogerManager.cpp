// Placeholder until the log facility lands.
#include "Log/Log.h"

namespace log4z {
void LogFormat(int, const char*, int, const char*, ...) {}
std::string LogFolder() { return "/tmp/tvcp_log/"; }
std::string LogFilePath() { return LogFolder() + "cp.log"; }
}  // namespace log4z
