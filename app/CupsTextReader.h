// The text of a PDF that CUPS's text filter made, read back line by line.
//
// CUPS turns a text file into PDF before a driverless queue sends it: one
// BT ... Td ... Tj ... ET block per line, in a font it embeds as a CID font whose
// codes are the font's glyph numbers, with no map back to the characters
// (Poppler's pdftotext gives "7$59,;" for "TARVIX"). The characters come back
// through the embedded TrueType font's own character map, inverted; a simple
// font's codes are the characters themselves. Everything is read from the file
// with bounds checked: a PDF from outside that only claims to come from the text
// filter gives an error, never a fault, and is then printed as it is.
#pragma once

#include <cstddef>
#include <string>

class CupsTextReader {
  public:
    // Largest file read, and most text kept (a card job of more is a mistake).
    static constexpr size_t MAX_FILE_BYTES = 64u << 20;
    static constexpr size_t MAX_TEXT_BYTES = 1u << 20;

    struct Text {
        std::string text;    // UTF-8; lines end with "\n", pages with "\f"
        size_t columns = 0;  // characters to a line in the filter's layout
        double widthPt = 0;  // the first page's size
        double heightPt = 0;
    };

    // Reads the PDF at `path` (or its bytes). False with the reason when it is
    // not laid out the way the text filter lays out its pages.
    static bool Read(const std::string& path, Text* out, std::string* reason);
    static bool ReadBytes(const std::string& pdf, Text* out, std::string* reason);

    // Appends character `cp` to `out` in UTF-8.
    static void AppendUtf8(std::string& out, unsigned cp);
};
