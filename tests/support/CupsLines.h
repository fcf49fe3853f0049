// Standard error of a filter run read the way CUPS reads it: one message per line,
// "PREFIX: text" (man 7 filter).
#pragma once

#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace tvcp_test {

struct CupsLine {
    std::string
        prefix;  // "ERROR", "INFO", "PAGE", "STATE", "DEBUG", ...; "" when the line has none
    std::string text;
};

std::vector<CupsLine> CupsLines(const std::string& err);
// The texts of the lines with `prefix`, in order.
std::vector<std::string> CupsTexts(const std::string& err, const std::string& prefix);
// Every line but the DEBUG ones (which repeat the log), as "PREFIX: text".
std::vector<std::string> CupsNonDebug(const std::string& err);

// Standard error holds CUPS messages only: every line has a known prefix.
void ExpectOnlyCupsMessages(const FilterRun& r);
// The job printed what it was given: exit status 0, no ERROR line.
void ExpectSucceeded(const FilterRun& r);
// The job failed: exit status 1, exactly one ERROR line, and it is `reason`.
void ExpectFailed(const FilterRun& r, const std::string& reason);

}  // namespace tvcp_test
