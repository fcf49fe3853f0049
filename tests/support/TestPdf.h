// Small PDF documents written byte for byte, for tests that print PDF through
// CUPS's filters or a Printer Application.
#pragma once

#include <string>
#include <vector>

namespace tvcp_test {

// A PDF whose pages are `widthPt` x `heightPt` points and carry the given content
// streams (PDF page operators). Every page has the font /F1 (Helvetica) at hand.
std::string MakePdfPages(const std::vector<std::string>& contents, double widthPt, double heightPt);

// A PDF with one page per colour (RGB, 0 to 1), each page of `widthPt` x
// `heightPt` points filled with that colour and carrying a pure black bar 20
// points from the bottom and the sides.
std::string MakePdf(const std::vector<std::vector<double>>& pageColours, double widthPt,
                    double heightPt);

}  // namespace tvcp_test
