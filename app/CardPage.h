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
    // colour at 600 dpi (about 100 MB) is taken. Its rows are scaled both ways as
    // they come, so the memory a page takes is the card's, never the page's.
    static constexpr uint64_t MAX_INPUT_BYTES = 128ull << 20;
    // Widest incoming page in pixels (A4 at 2400 dpi is 19 843): the horizontal
    // scale keeps weights for every column, a few bytes each.
    static constexpr unsigned MAX_INPUT_WIDTH = 65536;

    // Which way a page goes onto the card (IPP's orientation-requested). A portrait
    // card page goes onto the card as it is; a landscape card page is turned
    // clockwise onto it by the pipeline, as CUPS turns landscape pages for the
    // printer's PPD. AUTO takes the page's own shape. A half turn turns the card
    // page by 180 degrees (reverse-portrait and reverse-landscape).
    enum class Orientation { AUTO, PORTRAIT, LANDSCAPE };
    struct Layout {
        Orientation orientation = Orientation::AUTO;
        bool halfTurn = false;
    };
    // The layout of IPP's orientation-requested value (3 to 7; anything else AUTO).
    static Layout LayoutOf(int orientationRequested);

    // The card page, once Finish succeeded.
    cups_page_header2_t header;
    std::vector<uint8_t> pixels;  // header.cupsHeight rows of header.cupsBytesPerLine

    // The card page of `model` at xdpi x ydpi for a page of pageW x pageH inches:
    // its size in dots, turned like the page (`cardW`, `cardH`; 0 when the model
    // does not print at that resolution), and the scale in inches that puts the
    // page on it (covering for a card design, fitting otherwise). A forced
    // orientation makes the card page portrait or landscape whatever the page's
    // shape; a page then fits on it, unless it is a card design of that shape.
    static double Placement(int model, unsigned xdpi, unsigned ydpi, double pageW, double pageH,
                            unsigned* cardW, unsigned* cardH,
                            Orientation orientation = Orientation::AUTO);

    // Starts the card page of `model` at xdpi x ydpi from a page of 8-bit gray
    // (white- or black-based), 1- or 4-bit gray or 24-bit RGB. False with the
    // reason in words for a page it cannot take.
    bool Start(int model, unsigned xdpi, unsigned ydpi, cups_page_header2_t const& in,
               std::string* reason, Layout layout);
    bool Start(int model, unsigned xdpi, unsigned ydpi, cups_page_header2_t const& in,
               std::string* reason);
    // Makes the card page's rows go to `out` (header.cupsHeight rows of
    // header.cupsBytesPerLine bytes, such as the pipeline's page buffer) instead of
    // `pixels`, so that a page is not copied once more. Call after Start, before
    // the first row.
    void WriteTo(uint8_t* out);
    // Row y of the incoming page (its cupsBytesPerLine bytes). Rows come top to
    // bottom: a row at or above one given before is ignored, rows skipped stay
    // white (the background).
    void AddRow(unsigned y, uint8_t const* row);
    // Rows given so far: one past the last row given.
    unsigned RowsGiven() const { return m_nextRow; }
    // Ends the page (the rows not given are background): header and pixels (or the
    // rows given to WriteTo) hold the card page, turned by 180 degrees for a half
    // turn.
    void Finish();

    // The scale's weights: destination pixel `i` of `dst` is made of the source
    // pixels first, first + 1, ... of `src` with these weights (16-bit fixed point,
    // summing to 65536; none: the pixel lies off the page and is background). The
    // first and last source pixels of a destination pixel grow with `i`.
    struct Tap {
        int first;
        std::vector<uint32_t> weight;
    };
    static Tap TapOf(int i, int dst, int src, double scale);

  private:
    // A card row being made: the sums of its source rows, scaled across, weighted.
    struct OpenRow {
        unsigned y;
        Tap tap;
        std::vector<uint32_t> sum;
        uint32_t background;  // the weights of its source rows that were skipped
    };
    // Card row y, where it is written.
    uint8_t* OutRow(unsigned y);
    // Takes the rows from the next one expected up to y (not included) as
    // background rows.
    void SkipTo(unsigned y);
    // Opens the card rows whose first source row is at or above y.
    void Open(unsigned y);
    // Source row y, scaled across (null: a background row, which only adds its
    // weight), into the card rows it belongs to; card rows that have all their
    // source rows are written.
    void Take(unsigned y, uint8_t const* across);
    // Scales one incoming row across into m_across.
    void ScaleAcross(uint8_t const* row);

    cups_page_header2_t m_in;
    // Turns the finished card page by 180 degrees, in place.
    void TurnHalf();

    bool m_passThrough = false;
    bool m_halfTurn = false;
    int m_channels = 1;
    uint8_t m_background = 255;
    size_t m_rowBytes = 0;        // of a card row
    double m_rowScale = 1.0;      // card rows per incoming row
    std::vector<Tap> m_cols;      // across: one per card column
    std::vector<OpenRow> m_open;  // card rows whose source rows are coming
    unsigned m_nextCardRow = 0;   // the first card row not opened yet
    Tap m_nextTap;                // its weights, once made
    bool m_haveNextTap = false;
    unsigned m_nextRow = 0;         // the next incoming row expected
    std::vector<uint8_t> m_row;     // one incoming row expanded to 8 bits
    std::vector<uint8_t> m_across;  // one incoming row scaled across
    uint8_t* m_out = nullptr;       // WriteTo's rows, or null for `pixels`
};
