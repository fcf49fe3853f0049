// Text printed from CUPS, set again for the card.
//
// A CUPS queue turns a text file into PDF with its own text filter before the
// application sees it: 12-point type at 10 characters per inch within the
// printer's margins, 18 characters to the card's line, every line broken at its
// last character, mid-word ("note" / "s"). Such a PDF (its Creator names
// "texttopdf") is read back (CupsTextReader) and set again: smaller type, lines
// broken between words. Each of the sender's pages stays a card of its own (a
// form feed between cards is kept); a page whose text no longer fits goes on
// over more cards, so no line is lost. A PDF that cannot be read back prints as
// it came.
#pragma once

#include <string>
#include <vector>

class TextCards {
  public:
    // The type: Courier (a PDF standard font, every character 0.6 em wide), in
    // points, and the distance of its lines.
    static constexpr double FONT_SIZE_PT = 8.0;
    static constexpr double LINE_PT = 9.6;
    // Margin on every side of the card, in points (3 mm, the printer's margins).
    static constexpr double MARGIN_PT = 8.5;

    // Whether pdfinfo's output describes a PDF made by CUPS's text filter.
    static bool FromCupsText(const std::string& pdfInfo);

    // The text (lines ended by newlines, pages by form feeds) set for a page of
    // widthPt x heightPt: the new pages, each a list of lines. A line of the
    // sender's `senderColumns` characters went on in the next one (0: none did).
    static std::vector<std::vector<std::string>> Layout(const std::string& text,
                                                        size_t senderColumns, double widthPt,
                                                        double heightPt);

    // Writes the PDF of `pages` (Layout's) into `path`. False with the reason.
    static bool WritePdf(const std::vector<std::vector<std::string>>& pages, double widthPt,
                         double heightPt, const std::string& path, std::string* reason);

    // Reads the text of the PDF at `pdf` and writes it set again into a new file in
    // `tempDir` (its name in `out`, for the caller to remove). False with the reason.
    static bool Reflow(const std::string& pdf, const std::string& tempDir, std::string* out,
                       std::string* reason);
};
