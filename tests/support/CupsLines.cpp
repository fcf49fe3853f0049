/*
 * Parses a filter run's standard error into prefix and text pairs and checks them with Google
 * Test. CupsLines() does the parsing for the other functions, and the success and failure checks
 * end with ExpectOnlyCupsMessages(). The failures are non-fatal, so one call can report several.
 */
#include "support/CupsLines.h"

#include <gtest/gtest.h>

namespace tvcp_test {

namespace {

bool KnownPrefix(const std::string& prefix) {
    static const char* const known[] = {"DEBUG",   "INFO",   "ERROR", "PAGE", "STATE",
                                        "WARNING", "NOTICE", "ATTR",  "PPD"};
    for (const char* k : known)
        if (prefix == k) return true;
    return false;
}

}  // namespace

std::vector<CupsLine> CupsLines(const std::string& err) {
    std::vector<CupsLine> lines;
    for (const std::string& line : SplitLines(err)) {
        CupsLine l;
        size_t colon = line.find(": ");
        // The first character that is not a capital must be the colon: "PAGE: 1 1" splits into
        // "PAGE" and "1 1", while "Error: x" stays whole as text with an empty prefix.
        if (colon != std::string::npos && colon > 0 &&
            line.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == colon) {
            l.prefix = line.substr(0, colon);
            l.text = line.substr(colon + 2);
        } else {
            l.text = line;
        }
        lines.push_back(l);
    }
    return lines;
}

std::vector<std::string> CupsTexts(const std::string& err, const std::string& prefix) {
    std::vector<std::string> texts;
    for (const CupsLine& l : CupsLines(err))
        if (l.prefix == prefix) texts.push_back(l.text);
    return texts;
}

std::vector<std::string> CupsNonDebug(const std::string& err) {
    std::vector<std::string> lines;
    for (const CupsLine& l : CupsLines(err))
        if (l.prefix != "DEBUG") lines.push_back(l.prefix + ": " + l.text);
    return lines;
}

void ExpectOnlyCupsMessages(const FilterRun& r) {
    int shown = 0;
    for (const CupsLine& l : CupsLines(r.err)) {
        if (KnownPrefix(l.prefix)) continue;
        // Reports stop after ten lines, so that stray output cannot flood the test log.
        if (shown++ < 10) ADD_FAILURE() << "not a CUPS message on standard error: " << l.text;
    }
    // Splitting into lines hides a missing final newline, so the raw text is checked.
    if (!r.err.empty()) {
        EXPECT_EQ('\n', r.err.back()) << "last line on standard error unfinished";
    }
}

void ExpectSucceeded(const FilterRun& r) {
    EXPECT_EQ(0, r.exitStatus);
    EXPECT_EQ(0, r.termSignal);
    EXPECT_EQ(std::vector<std::string>(), CupsTexts(r.err, "ERROR"));
    ExpectOnlyCupsMessages(r);
}

void ExpectFailed(const FilterRun& r, const std::string& reason) {
    EXPECT_EQ(1, r.exitStatus);
    EXPECT_EQ(0, r.termSignal);
    EXPECT_EQ(std::vector<std::string>{reason}, CupsTexts(r.err, "ERROR"));
    ExpectOnlyCupsMessages(r);
}

}  // namespace tvcp_test
