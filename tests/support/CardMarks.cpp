/*
 * Draws a landscape card with one black block, finds that block in decoded previews, and works out
 * where it should land. The block's constants feed the PDF, the PNG and both expected positions,
 * so a change to them moves all of these together. Positions are fractions measured from the top
 * left corner, which lets SamePlace compare pictures of different resolutions.
 */
#include "support/CardMarks.h"

#include <cmath>
#include <cstdio>

#include "support/TestPdf.h"

namespace tvcp_test {

namespace {
// The block: 15 points from the top and left edges, 45 x 30 points.
constexpr double kBlockLeft = 15, kBlockTop = 15, kBlockWidth = 45, kBlockHeight = 30;
// Gray level (0-255) under which a composite pixel counts as the mark.
constexpr int kDark = 80;

// The block's centre on the landscape page, in fractions from its top left corner.
constexpr double kMarkU = (kBlockLeft + kBlockWidth / 2) / kCardLongPt;
// On the 243.9 x 157.5 point page the centre is U = 37.5 / 243.9 = 0.154 and V = 30 / 157.5 =
// 0.190.
constexpr double kMarkV = (kBlockTop + kBlockHeight / 2) / kCardShortPt;

Mark TurnedHalf(Mark m, bool turned180) {
    if (turned180) {
        m.x = 1 - m.x;
        m.y = 1 - m.y;
    }
    // A computed mark has no pixels to count, but SamePlace and Describe take 0 as "no mark", so
    // it gets 1.
    m.pixels = 1;
    return m;
}
}  // namespace

std::string LandscapeMarkPdf(int pages) {
    char content[160];
    // PDF measures y upwards from the bottom edge, so the block's lower edge is at 157.5 - 15 - 30
    // = 112.5 points.
    snprintf(content, sizeof content,
             "1 1 1 rg 0 0 %.2f %.2f re f 0 0 0 rg %.2f %.2f %.2f %.2f re f", kCardLongPt,
             kCardShortPt, kBlockLeft, kCardShortPt - kBlockTop - kBlockHeight, kBlockWidth,
             kBlockHeight);
    return MakePdfPages(std::vector<std::string>((size_t)pages, content), kCardLongPt,
                        kCardShortPt);
}

bool WriteLandscapeMarkPng(const std::string& path, int width, int height) {
    tvcp_decode::Picture picture(width, height, 3, 255);
    // Edges are rounded, not sizes, and the end edges are exclusive: at 2439 x 1575 pixels the
    // block fills columns 150 to 599 and rows 150 to 449.
    const int x0 = (int)std::lround(kBlockLeft / kCardLongPt * width);
    const int y0 = (int)std::lround(kBlockTop / kCardShortPt * height);
    const int x1 = (int)std::lround((kBlockLeft + kBlockWidth) / kCardLongPt * width);
    const int y1 = (int)std::lround((kBlockTop + kBlockHeight) / kCardShortPt * height);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c) picture.At(x, y)[c] = 0;
    return tvcp_decode::WritePng(path, picture);
}

Mark FindMark(const std::vector<tvcp_decode::SidePreview>& previews, int card, int side) {
    Mark m;
    for (const tvcp_decode::SidePreview& p : previews) {
        if (p.card != card || p.side != side) continue;
        // The composite wins when it has a width; otherwise the first panel named "Black" is used.
        // The first preview matching card and side decides the result.
        const tvcp_decode::Picture* picture = p.composite.width > 0 ? &p.composite : nullptr;
        for (const tvcp_decode::PanelPicture& panel : p.panels)
            if (!picture && panel.name == "Black") picture = &panel.picture;
        if (!picture) return m;
        double sx = 0, sy = 0;
        for (int y = 0; y < picture->height; ++y)
            for (int x = 0; x < picture->width; ++x) {
                const uint8_t* px = picture->At(x, y);
                int level = 0;
                for (int c = 0; c < picture->channels; ++c) level += px[c];
                // The channel average is an integer division: three channels summing to 239 give
                // 79 and count as dark, 240 gives 80 and does not.
                if (level / picture->channels >= kDark) continue;
                sx += x;
                sy += y;
                ++m.pixels;
            }
        if (m.pixels > 0) {
            // The 0.5 moves from pixel indices to pixel centres: dark columns 2 and 3 of 10
            // average 2.5 and give 3 / 10 = 0.3.
            m.x = (sx / (double)m.pixels + 0.5) / picture->width;
            m.y = (sy / (double)m.pixels + 0.5) / picture->height;
        }
        return m;
    }
    return m;
}

// Gives about (0.810, 0.154), or (0.190, 0.846) when turned by 180 degrees.
Mark ExpectedLandscapeMark(bool turned180) {
    Mark m;
    m.x = 1 - kMarkV;  // a clockwise quarter turn: the page's top edge becomes the right edge
    m.y = kMarkU;
    return TurnedHalf(m, turned180);
}

Mark ExpectedUprightLandscapeMark(bool turned180) {
    // The page, as wide as the card, takes (short / long)^2 of the card's height.
    const double share = (kCardShortPt / kCardLongPt) * (kCardShortPt / kCardLongPt);
    Mark m;
    m.x = kMarkU;
    // Only the distance from the middle shrinks: share is about 0.417, so 0.190 becomes 0.5 -
    // 0.310 * 0.417 = 0.371.
    m.y = 0.5 + (kMarkV - 0.5) * share;
    return TurnedHalf(m, turned180);
}

bool SamePlace(const Mark& a, const Mark& b, double tolerance) {
    return a.pixels > 0 && b.pixels > 0 && std::fabs(a.x - b.x) <= tolerance &&
           std::fabs(a.y - b.y) <= tolerance;
}

std::string Describe(const Mark& m) {
    if (m.pixels == 0) return "no mark";
    char text[96];
    snprintf(text, sizeof text, "mark at (%.3f, %.3f) of the card, %ld pixels", m.x, m.y, m.pixels);
    return text;
}

}  // namespace tvcp_test
