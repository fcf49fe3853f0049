// A page of any size and colour space as the card page of a model: what the
// card pipeline takes from CUPS's rasterizers for the model's PPD.
//
// IPP clients send pages at their own size (an A4 or Letter document arrives as
// such) and PAPPL renders JPEG and PNG files to the card's IPP media size, which
// is a little smaller than the printer's image (the image is a bleed over the
// card's edges). A page of exactly the card page's size goes through as it is. A
// page within CARD_SIZE_TOLERANCE of the card's size is a card design: it is scaled
// to cover the card's image, centred, the overflow cut off. Any other page is
// scaled to fit on the card, centred on white. Landscape pages become landscape
// card pages (the renderer turns them upright).
#pragma once

#include <cups/raster.h>

#include <cstdint>
#include <string>
#include <vector>

class CardPage {
  public:
    // Relative difference of width and height from the card's under which a page
    // counts as a card design (PAPPL's card media is 3 % narrower than the image).
    static constexpr double CARD_SIZE_TOLERANCE = 0.05;
    // Largest incoming page, in bytes of its rows: an A4 or Letter page in 24-bit
    // colour at 600 dpi (about 100 MB) is taken. Its rows are scaled across as they
    // come, so only the card-wide intermediate is kept, never the whole page.
    static constexpr uint64_t MAX_INPUT_BYTES = 128ull << 20;

    // The card page, once Finish succeeded.
    cups_page_header2_t header;
    std::vector<uint8_t> pixels;  // header.cupsHeight rows of header.cupsBytesPerLine

    // The card page of `model` at xdpi x ydpi for a page of pageW x pageH inches:
    // its size in dots, turned like the page (`cardW`, `cardH`; 0 when the model
    // does not print at that resolution), and the scale in inches that puts the
    // page on it (covering for a card design, fitting otherwise).
    static double Placement(int model, unsigned xdpi, unsigned ydpi, double pageW, double pageH,
                            unsigned* cardW, unsigned* cardH);

    // Starts the card page of `model` at xdpi x ydpi from a page of 8-bit gray
    // (white- or black-based), 1- or 4-bit gray or 24-bit RGB. False with the
    // reason in words for a page it cannot take.
    bool Start(int model, unsigned xdpi, unsigned ydpi, cups_page_header2_t const& in,
               std::string* reason);
    // Makes the card page's rows go to `out` (header.cupsHeight rows of
    // header.cupsBytesPerLine bytes, such as the pipeline's page buffer) instead of
    // `pixels`, so that a page is not copied once more. Call after Start.
    void WriteTo(uint8_t* out);
    // Row y of the incoming page (its cupsBytesPerLine bytes); rows not given stay white.
    void AddRow(unsigned y, uint8_t const* row);
    // Scales down the rows given: header and pixels (or the rows given to WriteTo)
    // hold the card page.
    void Finish();

  private:
    struct Tap {
        int first;                     // first source index
        std::vector<uint32_t> weight;  // 16-bit fixed point, sums to 65536; empty: background
    };
    static std::vector<Tap> Taps(int dst, int src, double scale);

    cups_page_header2_t m_in;
    bool m_passThrough = false;
    int m_channels = 1;
    uint8_t m_background = 255;
    std::vector<Tap> m_cols, m_rows;
    std::vector<uint8_t> m_mid;  // incoming rows scaled across: m_in.cupsHeight x card width
    std::vector<uint8_t> m_row;  // one incoming row expanded to 8 bits
    uint8_t* m_out = nullptr;    // WriteTo's rows, or null for `pixels`
};
