#include "CardPage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "CardPipeline.h"
#include "Job/JobInfo.h"

// Scaling is a separable tent filter, as wide as one source pixel when enlarging
// and as one destination pixel when reducing, so that text on a reduced page keeps
// its strokes. The source is scaled about its centre onto the card's centre; what
// lies outside it is the background (white).
CardPage::Tap CardPage::TapOf(int i, int dst, int src, double scale) {
    const double support = scale >= 1.0 ? 1.0 : 1.0 / scale;
    const double offset = (src - dst / scale) / 2.0;   // source coordinate of dst 0
    const double centre = offset + (i + 0.5) / scale;  // in source pixels
    Tap t;
    t.first = 0;
    if (centre < 0.0 || centre > src) return t;  // off the page: background
    int lo = std::max((int)std::floor(centre - support), 0);
    int hi = std::min((int)std::ceil(centre + support), src - 1);
    std::vector<double> w;
    double sum = 0.0;
    for (int s = lo; s <= hi; ++s) {
        double d = std::fabs(s + 0.5 - centre) / support;
        w.push_back(d < 1.0 ? 1.0 - d : 0.0);
        sum += w.back();
    }
    if (sum <= 0.0) {
        t.first = std::min(std::max((int)centre, 0), src - 1);
        t.weight.assign(1, 65536);
        return t;
    }
    t.first = lo;
    uint32_t given = 0;
    for (double v : w) {
        t.weight.push_back((uint32_t)std::lround(v / sum * 65536.0));
        given += t.weight.back();
    }
    // The rounding error goes to the largest weight, so that a flat area stays flat.
    size_t big = (size_t)(std::max_element(w.begin(), w.end()) - w.begin());
    t.weight[big] += 65536u - given;
    return t;
}

CardPage::Layout CardPage::LayoutOf(int orientationRequested) {
    Layout layout;
    switch (orientationRequested) {
        case 3:  // portrait
            layout.orientation = Orientation::PORTRAIT;
            break;
        case 4:  // landscape: turned clockwise, as the PPD's Minus90 turns it
            layout.orientation = Orientation::LANDSCAPE;
            break;
        case 5:  // reverse-landscape: the other way round
            layout.orientation = Orientation::LANDSCAPE;
            layout.halfTurn = true;
            break;
        case 6:  // reverse-portrait
            layout.orientation = Orientation::PORTRAIT;
            layout.halfTurn = true;
            break;
        default:  // none (7): the page's own shape decides
            break;
    }
    return layout;
}

double CardPage::Placement(int model, unsigned xdpi, unsigned ydpi, double pageW, double pageH,
                           unsigned* cardW, unsigned* cardH, Orientation orientation) {
    const bool landscape = orientation == Orientation::LANDSCAPE ||
                           (orientation == Orientation::AUTO && pageW > pageH);
    if (landscape)
        JobInfo::CardPageDots(model, ydpi, xdpi, cardH, cardW);
    else
        JobInfo::CardPageDots(model, xdpi, ydpi, cardW, cardH);
    if (*cardW == 0 || *cardH == 0) return 0.0;
    const double cardWi = (double)*cardW / xdpi;
    const double cardHi = (double)*cardH / ydpi;
    const bool design = std::fabs(pageW / cardWi - 1.0) <= CARD_SIZE_TOLERANCE &&
                        std::fabs(pageH / cardHi - 1.0) <= CARD_SIZE_TOLERANCE;
    return design ? std::max(cardWi / pageW, cardHi / pageH)
                  : std::min(cardWi / pageW, cardHi / pageH);
}

bool CardPage::Start(int model, unsigned xdpi, unsigned ydpi, cups_page_header2_t const& in,
                     std::string* reason) {
    return Start(model, xdpi, ydpi, in, reason, Layout());
}

bool CardPage::Start(int model, unsigned xdpi, unsigned ydpi, cups_page_header2_t const& in,
                     std::string* reason, Layout layout) {
    m_in = in;
    m_halfTurn = layout.halfTurn;
    m_out = nullptr;
    pixels.clear();
    m_open.clear();
    m_nextCardRow = 0;
    m_nextRow = 0;
    m_haveNextTap = false;
    const unsigned bpp = in.cupsBitsPerPixel;
    const uint64_t inBytes = (uint64_t)in.cupsHeight * in.cupsBytesPerLine;
    if (in.cupsWidth == 0 || in.cupsHeight == 0 || in.HWResolution[0] == 0 ||
        in.HWResolution[1] == 0 || in.HWResolution[0] > CardPipeline::MAX_RESOLUTION ||
        in.HWResolution[1] > CardPipeline::MAX_RESOLUTION) {
        *reason = "the page has no pixels or no resolution";
        return false;
    }
    // The colour space as the number it is: a header from outside may hold any
    // value, which is no value of the enumeration.
    unsigned space = 0;
    std::memcpy(&space, &in.cupsColorSpace, sizeof space);
    if ((bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) || in.cupsBitsPerColor > 8 ||
        (bpp < 24 && space != CUPS_CSPACE_W && space != CUPS_CSPACE_SW && space != CUPS_CSPACE_K)) {
        *reason = "pages of " + std::to_string(bpp) + " bits per pixel in colour space " +
                  std::to_string(space) + " are not supported (8-bit gray or 24-bit colour are)";
        return false;
    }
    if ((uint64_t)in.cupsWidth * bpp > (uint64_t)in.cupsBytesPerLine * 8 ||
        inBytes > MAX_INPUT_BYTES || in.cupsWidth > MAX_INPUT_WIDTH) {
        *reason = "the page is too large (" + std::to_string(in.cupsWidth) + " x " +
                  std::to_string(in.cupsHeight) + " pixels)";
        return false;
    }
    // The card page at the job's resolution, turned like the page; sizes in inches
    // decide, pixels follow from each resolution.
    unsigned cardW = 0, cardH = 0;
    const double fit =
        Placement(model, xdpi, ydpi, (double)in.cupsWidth / in.HWResolution[0],
                  (double)in.cupsHeight / in.HWResolution[1], &cardW, &cardH, layout.orientation);
    if (cardW == 0 || cardH == 0) {
        *reason = "the printer does not print at " + std::to_string(xdpi) + " x " +
                  std::to_string(ydpi) + " dpi";
        return false;
    }
    m_passThrough = in.cupsWidth == cardW && in.cupsHeight == cardH && in.HWResolution[0] == xdpi &&
                    in.HWResolution[1] == ydpi && (bpp == 8 || bpp == 24);
    header = in;
    if (m_passThrough) {
        pixels.assign((size_t)inBytes, 0);
        return true;
    }

    m_channels = bpp == 24 ? 3 : 1;
    if (bpp < 8) space = CUPS_CSPACE_SW;  // 1- and 4-bit gray is expanded white-based
    m_background = (m_channels == 1 && space == CUPS_CSPACE_K) ? 0 : 255;

    header.cupsWidth = cardW;
    header.cupsHeight = cardH;
    header.HWResolution[0] = xdpi;
    header.HWResolution[1] = ydpi;
    header.cupsBitsPerColor = 8;
    header.cupsBitsPerPixel = (unsigned)m_channels * 8;
    header.cupsBytesPerLine = cardW * (unsigned)m_channels;
    std::memcpy(&header.cupsColorSpace, &space, sizeof space);
    header.cupsNumColors = (unsigned)m_channels;
    header.PageSize[0] = (unsigned)std::lround(cardW * 72.0 / xdpi);
    header.PageSize[1] = (unsigned)std::lround(cardH * 72.0 / ydpi);
    header.cupsPageSize[0] = (float)(cardW * 72.0 / xdpi);
    header.cupsPageSize[1] = (float)(cardH * 72.0 / ydpi);
    std::memset(header.ImagingBoundingBox, 0, sizeof header.ImagingBoundingBox);
    std::memset(header.Margins, 0, sizeof header.Margins);
    uint64_t bytes = 0;
    if (!CardPipeline::CheckPageHeader(header, &bytes, reason)) return false;

    // One scale for both axes in inches; in pixels it differs per axis with the
    // resolutions of page and card. Across, every column's weights are kept (the
    // page is at most MAX_INPUT_WIDTH wide); down, each card row's weights are
    // made when its first source row comes and dropped when the row is written, so
    // that a page millions of rows tall takes no more than a card-sized one.
    const double colScale = fit * xdpi / in.HWResolution[0];
    m_cols.clear();
    m_cols.reserve(cardW);
    for (unsigned x = 0; x < cardW; ++x)
        m_cols.push_back(TapOf((int)x, (int)cardW, (int)in.cupsWidth, colScale));
    m_rowScale = fit * ydpi / in.HWResolution[1];
    m_rowBytes = header.cupsBytesPerLine;
    m_across.assign(m_rowBytes, m_background);
    m_row.assign((size_t)in.cupsWidth * m_channels, m_background);
    return true;
}

void CardPage::WriteTo(uint8_t* out) {
    m_out = out;
    if (m_out) std::vector<uint8_t>().swap(pixels);
}

uint8_t* CardPage::OutRow(unsigned y) {
    if (!m_out && pixels.empty())
        pixels.assign((size_t)header.cupsHeight * m_rowBytes, m_background);
    return (m_out ? m_out : pixels.data()) + (size_t)y * m_rowBytes;
}

void CardPage::AddRow(unsigned y, uint8_t const* row) {
    if (y >= m_in.cupsHeight || row == nullptr) return;
    if (m_passThrough) {
        uint8_t* out = m_out ? m_out : pixels.data();
        std::memcpy(out + (size_t)y * m_in.cupsBytesPerLine, row, m_in.cupsBytesPerLine);
        m_nextRow = std::max(m_nextRow, y + 1);
        return;
    }
    if (y < m_nextRow) return;
    SkipTo(y);
    Open(y);
    // A row that no card row takes (above or below the card's part of the page)
    // is not scaled at all.
    if (!m_open.empty()) {
        ScaleAcross(row);
        Take(y, m_across.data());
    }
    m_nextRow = y + 1;
}

void CardPage::SkipTo(unsigned y) {
    // The rows skipped are background rows.
    for (unsigned r = m_nextRow; r < y; ++r) {
        Open(r);
        if (m_open.empty()) {
            // Nothing wants rows before the next card row's first one.
            if (!m_haveNextTap) break;
            if ((unsigned)m_nextTap.first > r) r = std::min(y, (unsigned)m_nextTap.first) - 1;
            continue;
        }
        Take(r, nullptr);
    }
    m_nextRow = y;
}

void CardPage::Open(unsigned y) {
    const unsigned rows = header.cupsHeight;
    while (m_nextCardRow < rows) {
        if (!m_haveNextTap) {
            m_nextTap = TapOf((int)m_nextCardRow, (int)rows, (int)m_in.cupsHeight, m_rowScale);
            m_haveNextTap = true;
        }
        if (m_nextTap.weight.empty()) {
            std::memset(OutRow(m_nextCardRow), m_background, m_rowBytes);
        } else {
            if ((unsigned)m_nextTap.first > y) return;
            m_open.push_back(OpenRow{m_nextCardRow, std::move(m_nextTap),
                                     std::vector<uint32_t>(m_rowBytes, 0), 0});
        }
        m_haveNextTap = false;
        ++m_nextCardRow;
    }
}

void CardPage::Take(unsigned y, uint8_t const* across) {
    for (size_t k = 0; k < m_open.size();) {
        OpenRow& r = m_open[k];
        const unsigned first = (unsigned)r.tap.first;
        const unsigned last = first + (unsigned)r.tap.weight.size() - 1;
        if (y >= first && y <= last) {
            const uint32_t w = r.tap.weight[y - first];
            uint32_t* sum = r.sum.data();
            if (across)
                for (size_t i = 0; i < m_rowBytes; ++i) sum[i] += w * across[i];
            else
                r.background += w;
        }
        if (y < last) {
            ++k;
            continue;
        }
        // All its source rows are in: the row is written and its memory goes.
        uint8_t* out = OutRow(r.y);
        const uint32_t background = r.background * m_background + 32768;
        for (size_t i = 0; i < m_rowBytes; ++i) out[i] = (uint8_t)((r.sum[i] + background) >> 16);
        m_open.erase(m_open.begin() + (long)k);
    }
}

void CardPage::ScaleAcross(uint8_t const* row) {
    const uint8_t* in = row;
    const unsigned bpp = m_in.cupsBitsPerPixel;
    if (bpp < 8) {
        // The pipeline's own expansion of a gray row, one row at a time.
        cups_page_header2_t one = m_in;
        one.cupsHeight = 1;
        std::vector<uint8_t> bytes(row, row + m_in.cupsBytesPerLine);
        unsigned pitch = 0, bits = 0;
        CardPipeline::ExpandGrayPage(one, bytes, &pitch, &bits);
        std::memcpy(m_row.data(), bytes.data(), m_row.size());
        in = m_row.data();
    }
    uint8_t* out = m_across.data();
    const int c = m_channels;
    for (size_t x = 0; x < m_cols.size(); ++x) {
        const Tap& t = m_cols[x];
        if (t.weight.empty()) continue;  // background already
        for (int k = 0; k < c; ++k) {
            uint64_t acc = 0;
            for (size_t i = 0; i < t.weight.size(); ++i)
                acc += (uint64_t)t.weight[i] * in[(size_t)(t.first + (int)i) * c + k];
            out[x * c + k] = (uint8_t)((acc + 32768) >> 16);
        }
    }
}

void CardPage::Finish() {
    if (!m_passThrough) {
        if (m_nextRow < m_in.cupsHeight) SkipTo(m_in.cupsHeight);
        Open(m_in.cupsHeight);
        // Every card row has had all its source rows by now; none is left open.
        for (const OpenRow& r : m_open) std::memset(OutRow(r.y), m_background, m_rowBytes);
        m_open.clear();
    }
    if (m_halfTurn) TurnHalf();
}

void CardPage::TurnHalf() {
    // Centred placement is symmetric: the page turned and then placed is the
    // placed page turned, so the card page (never larger than the card) is turned
    // rather than the incoming page.
    uint8_t* p = m_out ? m_out : pixels.data();
    const unsigned rows = header.cupsHeight, width = header.cupsWidth;
    const size_t c = header.cupsBitsPerPixel / 8, pitch = header.cupsBytesPerLine;
    if (!p || rows == 0 || width == 0 || c == 0) return;
    // Pixel x of row `a` trades places with pixel width-1-x of row rows-1-a.
    for (unsigned a = 0; a <= (rows - 1) / 2; ++a) {
        uint8_t* top = p + a * pitch;
        uint8_t* bottom = p + (size_t)(rows - 1 - a) * pitch;
        const unsigned n = top == bottom ? width / 2 : width;
        for (unsigned x = 0; x < n; ++x)
            for (size_t k = 0; k < c; ++k)
                std::swap(top[x * c + k], bottom[(width - 1 - x) * c + k]);
    }
}
