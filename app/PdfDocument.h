// PDF documents rendered page by page with Poppler's command-line tools
// (pdfinfo, pdftoppm from Debian's poppler-utils), run as child processes with a
// fixed argument list: a damaged or hostile PDF can only stop the child, never
// the Printer Application, and a child that does not finish is killed.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "CardPage.h"

class ImageFile;

class PdfDocument {
  public:
    // Longest time one tool may take for a page.
    static const int TOOL_TIMEOUT_SECONDS = 120;
    // Most pages printed from one document (a card job of more is a mistake).
    static const int MAX_PAGES = 1000;
    // Most pages rendered in one run of pdftoppm (their files wait in the folder).
    static const int RENDER_BATCH = 8;

    ~PdfDocument();
    // Reads the page count; `tempDir` receives the rendered pages (a folder of its
    // own, removed with the document).
    bool Open(const std::string& path, const std::string& tempDir, std::string* reason);
    int Pages() const { return m_pages; }
    // Whether CUPS's text filter made the PDF (TextCards sets such text again).
    bool FromCupsText() const { return m_fromCupsText; }
    // Renders one page (1-based) for a card page at xdpi x ydpi: at the size it
    // has on the card (fitted, or covering for a card-sized page; see CardPage), on
    // the card page of `orientation`, so that no page is rendered larger than the
    // card needs. `image` receives the pixels; the declared resolution keeps the
    // page's size in inches, or is the card's for a page drawn at the card page's
    // size. The pages up to `last` drawn the same way are rendered with it, in one
    // run of the tool, and kept for the calls that ask for them (the next ones).
    bool Render(int page, int last, int model, unsigned xdpi, unsigned ydpi,
                CardPage::Orientation orientation, ImageFile* image, unsigned* declaredX,
                unsigned* declaredY, std::string* reason);

    // Runs a program (no shell) with standard input from /dev/null; standard output
    // into `out` (at most 1 MiB), killed after `timeoutSeconds`. Exit status, or -1.
    static int Run(const char* const argv[], std::string* out, int timeoutSeconds);

  private:
    // A page's size in points, turned by its /Rotate (every page's read at once).
    bool PageSize(int page, double* wPt, double* hPt, std::string* reason);
    // How pdftoppm draws a page for the card page (Render): its arguments of size,
    // and the resolution the drawn page is declared at (0: from its size in inches).
    struct Drawing {
        std::vector<std::string> args;
        unsigned declaredX = 0, declaredY = 0;
        double widthIn = 0, heightIn = 0;
    };
    bool PageDrawing(int page, int model, unsigned xdpi, unsigned ydpi,
                     CardPage::Orientation orientation, Drawing* out, std::string* reason);

    std::string m_path;
    std::string m_dir;
    int m_pages = 0;
    bool m_fromCupsText = false;
    std::vector<std::pair<double, double>> m_sizes;  // of every page, in points
    std::map<int, std::string> m_rendered;           // pages rendered ahead: their files
};
