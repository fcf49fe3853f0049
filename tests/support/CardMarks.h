// Which way up a card side arrives: a card design with one dark mark in a known
// corner, and where that mark lands on the decoded card. Tests that print the
// design through different routes (the filter under CUPS, the Printer
// Application, other card sizes, short- or long-edge two-sided) compare where the
// mark lands instead of bytes, since each route rasterizes the page its own way.
#pragma once

#include <string>
#include <vector>

#include "Preview.h"

namespace tvcp_test {

// The CR80 card in points, as the PPD files give it.
constexpr double kCardShortPt = 157.5;
constexpr double kCardLongPt = 243.9;

// A landscape card design of `pages` pages (kCardLongPt x kCardShortPt): white,
// with a black block in the top left corner of every page.
std::string LandscapeMarkPdf(int pages);

// The same design as a PNG file of `width` x `height` pixels (landscape).
bool WriteLandscapeMarkPng(const std::string& path, int width, int height);

// Centre of the dark pixels of a card side's upright picture (Preview.h), in
// fractions of the card's width and height from its top left corner.
struct Mark {
    double x = -1, y = -1;
    long pixels = 0;  // dark pixels found
};
// The mark of side `side` (0 front, 1 back) of card `card` (1-based) of a decoded
// stream: from its composite, or from its black panel when it has no composite.
// `pixels` stays 0 when the side is not there or has nothing dark.
Mark FindMark(const std::vector<tvcp_decode::SidePreview>& previews, int card, int side);

// Where the design's mark lands on the portrait card: the filter turns a landscape
// page clockwise (its top left corner goes to the card's top right), and a
// side turned by 180 degrees has it at the bottom left.
Mark ExpectedLandscapeMark(bool turned180);

// Where the design's mark lands when the landscape page is put upright on the
// portrait card (orientation-requested portrait): fitted across the card's width,
// centred; a side turned by 180 degrees has it at the opposite corner.
Mark ExpectedUprightLandscapeMark(bool turned180);

// Whether two marks are within `tolerance` of each other in both directions.
bool SamePlace(const Mark& a, const Mark& b, double tolerance);
std::string Describe(const Mark& m);

}  // namespace tvcp_test
