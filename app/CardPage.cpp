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
std::vector<CardPage::Tap> CardPage::Taps(int dst, int src, double scale) {
    std::vector<Tap> taps((size_t)dst);
    const double support = scale >= 1.0 ? 1.0 : 1.0 / scale;
    const double offset = (src - dst / scale) / 2.0;  // source coordinate of dst 0
    for (int i = 0; i < dst; ++i) {
        double centre = offset + (i + 0.5) / scale;  // in source pixels
        Tap& t = taps[(size_t)i];
        t.first = 0;
        if (centre < 0.0 || centre > src) continue;  // off the page: background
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
            continue;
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
    }
    return taps;
}

double CardPage::Placement(int model, unsigned xdpi, unsigned ydpi, double pageW, double pageH,
                           unsigned* cardW, unsigned* cardH) {
    if (pageW > pageH)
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
    m_in = in;
    m_out = nullptr;
    pixels.clear();
    const unsigned bpp = in.cupsBitsPerPixel;
    const uint64_t inBytes = (uint64_t)in.cupsHeight * in.cupsBytesPerLine;
    if (in.cupsWidth == 0 || in.cupsHeight == 0 || in.HWResolution[0] == 0 ||
        in.HWResolution[1] == 0 || in.HWResolution[0] > CardPipeline::MAX_RESOLUTION ||
        in.HWResolution[1] > CardPipeline::MAX_RESOLUTION) {
        *reason = "the page has no pixels or no resolution";
        return false;
    }
    if ((bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) || in.cupsBitsPerColor > 8 ||
        (bpp < 24 && in.cupsColorSpace != CUPS_CSPACE_W && in.cupsColorSpace != CUPS_CSPACE_SW &&
         in.cupsColorSpace != CUPS_CSPACE_K)) {
        *reason = "pages of " + std::to_string(bpp) + " bits per pixel in colour space " +
                  std::to_string((int)in.cupsColorSpace) +
                  " are not supported (8-bit gray or 24-bit colour are)";
        return false;
    }
    if ((uint64_t)in.cupsWidth * bpp > (uint64_t)in.cupsBytesPerLine * 8 ||
        inBytes > MAX_INPUT_BYTES) {
        *reason = "the page is too large (" + std::to_string(in.cupsWidth) + " x " +
                  std::to_string(in.cupsHeight) + " pixels)";
        return false;
    }
    // The card page at the job's resolution, turned like the page; sizes in inches
    // decide, pixels follow from each resolution.
    unsigned cardW = 0, cardH = 0;
    const double fit = Placement(model, xdpi, ydpi, (double)in.cupsWidth / in.HWResolution[0],
                                 (double)in.cupsHeight / in.HWResolution[1], &cardW, &cardH);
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
    unsigned space = in.cupsColorSpace;
    if (bpp < 8) space = CUPS_CSPACE_SW;  // 1- and 4-bit gray is expanded white-based
    m_background = (m_channels == 1 && space == CUPS_CSPACE_K) ? 0 : 255;

    header.cupsWidth = cardW;
    header.cupsHeight = cardH;
    header.HWResolution[0] = xdpi;
    header.HWResolution[1] = ydpi;
    header.cupsBitsPerColor = 8;
    header.cupsBitsPerPixel = (unsigned)m_channels * 8;
    header.cupsBytesPerLine = cardW * (unsigned)m_channels;
    header.cupsColorSpace = (cups_cspace_t)space;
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
    // resolutions of page and card.
    m_cols = Taps((int)cardW, (int)in.cupsWidth, fit * xdpi / in.HWResolution[0]);
    m_rows = Taps((int)cardH, (int)in.cupsHeight, fit * ydpi / in.HWResolution[1]);
    m_mid.assign((size_t)in.cupsHeight * header.cupsBytesPerLine, m_background);
    m_row.assign((size_t)in.cupsWidth * m_channels, m_background);
    return true;
}

void CardPage::WriteTo(uint8_t* out) {
    m_out = out;
    if (m_out && m_passThrough) std::vector<uint8_t>().swap(pixels);
}

void CardPage::AddRow(unsigned y, uint8_t const* row) {
    if (y >= m_in.cupsHeight || row == nullptr) return;
    if (m_passThrough) {
        uint8_t* out = m_out ? m_out : pixels.data();
        std::memcpy(out + (size_t)y * m_in.cupsBytesPerLine, row, m_in.cupsBytesPerLine);
        return;
    }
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
    uint8_t* out = m_mid.data() + (size_t)y * header.cupsBytesPerLine;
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
    if (m_passThrough) return;
    const size_t rowBytes = header.cupsBytesPerLine;
    uint8_t* page = m_out;
    if (!page) {
        pixels.assign((size_t)header.cupsHeight * rowBytes, m_background);
        page = pixels.data();
    }
    for (unsigned y = 0; y < header.cupsHeight; ++y) {
        const Tap& t = m_rows[y];
        uint8_t* out = page + (size_t)y * rowBytes;
        if (t.weight.empty()) {
            if (m_out) std::memset(out, m_background, rowBytes);
            continue;
        }
        for (size_t i = 0; i < rowBytes; ++i) {
            uint64_t acc = 0;
            for (size_t k = 0; k < t.weight.size(); ++k)
                acc += (uint64_t)t.weight[k] * m_mid[(size_t)(t.first + (int)k) * rowBytes + i];
            out[i] = (uint8_t)((acc + 32768) >> 16);
        }
    }
    std::vector<uint8_t>().swap(m_mid);
}
