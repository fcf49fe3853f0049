// The Printer Application's document path: JPEG and PNG files through its image
// reader (ImageReader), raster pages into the card scaler (CardPage), and the
// reader's rows into CardPage as a job makes them. CardPage scales the card rows
// as the source rows come; each page is also scaled the plain way (every row
// across into a page-tall buffer, then down) and the two must give the same bytes.
#include <cups/raster.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "CardPage.h"
#include "CardPipeline.h"
#include "CupsTextReader.h"
#include "FuzzEntries.h"
#include "FuzzSupport.h"
#include "ImageFile.h"
#include "TextCards.h"

namespace tvcp_fuzz {

namespace {

// The model whose card the pages are made for (300 dpi, 656 x 1016 dots).
const int kModel = 510;
// Pages up to this many rows are also scaled the plain way (its buffer is the
// page's height times the card's width); taller pages are only scaled.
const unsigned kMaxReferenceRows = 4096;
// Pages and images larger than these are skipped: they only take time.
const unsigned kMaxRows = 1u << 20;
const uint64_t kMaxImagePixels = 4u << 20;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

std::vector<uint8_t> PlainCardPage(int model, unsigned xdpi, unsigned ydpi,
                                   cups_page_header2_t const& in,
                                   const std::vector<std::vector<uint8_t>>& rows,
                                   int orientationRequested) {
    const CardPage::Layout layout = CardPage::LayoutOf(orientationRequested);
    unsigned cardW = 0, cardH = 0;
    const double fit = CardPage::Placement(
        model, xdpi, ydpi, (double)in.cupsWidth / in.HWResolution[0],
        (double)in.cupsHeight / in.HWResolution[1], &cardW, &cardH, layout.orientation);
    const unsigned bpp = in.cupsBitsPerPixel;
    const size_t c = bpp == 24 ? 3 : 1;
    unsigned space = 0;  // any number in a header from outside
    std::memcpy(&space, &in.cupsColorSpace, sizeof space);
    const uint8_t background = (c == 1 && bpp >= 8 && space == CUPS_CSPACE_K) ? 0 : 255;
    const size_t rowBytes = cardW * c;
    std::vector<CardPage::Tap> cols;
    for (unsigned x = 0; x < cardW; ++x)
        cols.push_back(CardPage::TapOf((int)x, (int)cardW, (int)in.cupsWidth,
                                       fit * xdpi / in.HWResolution[0]));
    std::vector<uint8_t> mid((size_t)in.cupsHeight * rowBytes, background);
    for (size_t y = 0; y < rows.size() && y < in.cupsHeight; ++y) {
        if (rows[y].empty()) continue;
        std::vector<uint8_t> bytes = rows[y];
        if (bpp < 8) {
            cups_page_header2_t one = in;
            one.cupsHeight = 1;
            unsigned pitch = 0, bits = 0;
            CardPipeline::ExpandGrayPage(one, bytes, &pitch, &bits);
        }
        for (size_t x = 0; x < cols.size(); ++x) {
            const CardPage::Tap& t = cols[x];
            if (t.weight.empty()) continue;
            for (size_t k = 0; k < c; ++k) {
                uint64_t acc = 0;
                for (size_t i = 0; i < t.weight.size(); ++i)
                    acc += (uint64_t)t.weight[i] * bytes[(size_t)(t.first + (int)i) * c + k];
                mid[y * rowBytes + x * c + k] = (uint8_t)((acc + 32768) >> 16);
            }
        }
    }
    std::vector<uint8_t> out((size_t)cardH * rowBytes, background);
    for (unsigned y = 0; y < cardH; ++y) {
        const CardPage::Tap t = CardPage::TapOf((int)y, (int)cardH, (int)in.cupsHeight,
                                                fit * ydpi / in.HWResolution[1]);
        if (t.weight.empty()) continue;
        for (size_t i = 0; i < rowBytes; ++i) {
            uint64_t acc = 0;
            for (size_t k = 0; k < t.weight.size(); ++k)
                acc += (uint64_t)t.weight[k] * mid[(size_t)(t.first + (int)k) * rowBytes + i];
            out[(size_t)y * rowBytes + i] = (uint8_t)((acc + 32768) >> 16);
        }
    }
    if (layout.halfTurn) {
        // Pixel i of the card trades places with pixel n - 1 - i.
        const size_t n = (size_t)cardW * cardH;
        for (size_t i = 0; i < n / 2; ++i)
            for (size_t k = 0; k < c; ++k) std::swap(out[i * c + k], out[(n - 1 - i) * c + k]);
    }
    return out;
}

namespace {

// Raster pages of the stream into CardPage: every `step`-th row given (the rest
// skipped, which CardPage takes as white), compared with the plain scale; with
// `step` 0 only the pages' headers are read and their card pages started.
void RasterPages(const uint8_t* data, size_t size, unsigned xdpi, unsigned ydpi, unsigned step,
                 int orientationRequested) {
    const CardPage::Layout layout = CardPage::LayoutOf(orientationRequested);
    MemFile file(data, size);
    cups_raster_t* raster = cupsRasterOpen(file.fd(), CUPS_RASTER_READ);
    if (!raster) return;
    cups_page_header2_t header;
    for (int page = 0; page < 2 && cupsRasterReadHeader2(raster, &header); ++page) {
        if (header.cupsHeight > kMaxRows) break;
        CardPage card;
        std::string reason;
        if (!card.Start(kModel, xdpi, ydpi, header, &reason, layout)) {
            Check(!reason.empty());
            break;
        }
        if (step == 0) continue;
        const bool plain = header.cupsHeight <= kMaxReferenceRows;
        std::vector<std::vector<uint8_t>> rows;
        std::vector<uint8_t> row(header.cupsBytesPerLine);
        bool whole = true;
        for (unsigned y = 0; y < header.cupsHeight; ++y) {
            if (cupsRasterReadPixels(raster, row.data(), header.cupsBytesPerLine) !=
                header.cupsBytesPerLine) {
                whole = false;
                break;
            }
            const bool given = y % step == 0;
            if (given) card.AddRow(y, row.data());
            if (plain) rows.push_back(given ? row : std::vector<uint8_t>());
        }
        card.Finish();
        Check(card.pixels.size() == (size_t)card.header.cupsHeight * card.header.cupsBytesPerLine);
        // A page of the card's size, resolution and depth goes through as it is.
        const bool passThrough = std::memcmp(&card.header, &header, sizeof header) == 0;
        if (plain && !passThrough)
            Check(card.pixels ==
                  PlainCardPage(kModel, xdpi, ydpi, header, rows, orientationRequested));
        if (!whole) break;
    }
    cupsRasterClose(raster);
}

// A JPEG or PNG file through the reader, for rows of at least want x want pixels,
// and (with `toCard`) into CardPage as CardJob puts an image on the card.
void Image(const uint8_t* data, size_t size, const char* format, unsigned wantW, unsigned wantH,
           bool toCard, unsigned xdpi, unsigned ydpi) {
    MemFile file(data, size);
    ImageReader image;
    std::string reason;
    if (!image.Open(file.path().c_str(), format, &reason)) {
        Check(!reason.empty());
        return;
    }
    const unsigned w = image.Width(), h = image.Height();
    Check(w > 0 && h > 0 && w <= ImageReader::MAX_SIDE && h <= ImageReader::MAX_SIDE);
    if ((uint64_t)w * h > kMaxImagePixels) return;
    if (!image.Start(wantW, wantH, &reason)) {
        Check(!reason.empty());
        return;
    }
    Check(image.RowWidth() >= 1 && image.RowWidth() <= w && image.Rows() >= 1 &&
          image.Rows() <= h && (image.Channels() == 1 || image.Channels() == 3));
    if (w >= wantW && h >= wantH) Check(image.RowWidth() >= wantW && image.Rows() >= wantH);
    CardPage card;
    // The image at the resolution that makes it just fit the card (CardJob).
    const double ppi = std::max((double)w * 300 / 656, (double)h * 300 / 1016);
    const cups_page_header2_t header = image.Header(ppi);
    Check(header.cupsWidth == image.RowWidth() && header.cupsHeight == image.Rows());
    toCard = toCard && card.Start(kModel, xdpi, ydpi, header, &reason);
    unsigned checksum = 0;
    for (unsigned y = 0; y < image.Rows(); ++y) {
        const uint8_t* row = image.NextRow(nullptr, &reason);
        if (!row) {
            Check(!reason.empty());
            return;
        }
        for (size_t i = 0; i < header.cupsBytesPerLine; ++i) checksum += row[i];
        if (toCard) card.AddRow(y, row);
    }
    Check(image.NextRow(nullptr, &reason) == nullptr);
    if (toCard) card.Finish();
    volatile unsigned sink = checksum;  // every byte of every row was read
    (void)sink;
}

}  // namespace

// A PDF read as the text of CUPS's text filter and set for the card: every line
// of the cards fits the card's line.
void CupsText(const uint8_t* data, size_t size) {
    CupsTextReader::Text text;
    std::string reason;
    if (!CupsTextReader::ReadBytes(std::string(reinterpret_cast<const char*>(data), size), &text,
                                   &reason)) {
        Check(!reason.empty());
        return;
    }
    Check(!text.text.empty() && text.text.size() <= CupsTextReader::MAX_TEXT_BYTES &&
          text.widthPt > 0 && text.heightPt > 0);
    const double columns = std::max(1.0, std::floor((text.widthPt - 2 * TextCards::MARGIN_PT) /
                                                    (0.6 * TextCards::FONT_SIZE_PT)));
    for (const auto& card : TextCards::Layout(text.text, text.columns, text.widthPt, text.heightPt))
        for (const std::string& line : card) {
            size_t characters = 0;
            for (char c : line) characters += ((unsigned char)c & 0xC0) != 0x80;
            Check(characters <= (size_t)columns);
        }
}

int FuzzDocument(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // A card page costs far more than a small image or a header: about one input
    // in eight makes one, so that the readers get most of the runs.
    const uint8_t mode = data[0], want = data[1];
    const unsigned kind = mode & 7;
    const bool rows = (mode & 8) != 0;
    const unsigned ydpi = (mode & 0x80) ? 600 : 300;
    const unsigned wantW = 1 + (want & 15) * 40u, wantH = 1 + (want >> 4) * 60u;
    if (kind == 7) {
        const int kOrientations[] = {7, 3, 4, 5, 6, 7, 7, 7};
        RasterPages(data + 2, size - 2, 300, ydpi, rows ? 1 + ((mode >> 4) & 3) : 0,
                    kOrientations[want & 7]);
    } else if (kind == 6) {
        CupsText(data + 2, size - 2);
    } else {
        Image(data + 2, size - 2, kind < 4 ? "image/png" : "image/jpeg", wantW, wantH,
              (mode & 0x78) == 0x78, 300, ydpi);
    }
    return 0;
}

}  // namespace tvcp_fuzz
