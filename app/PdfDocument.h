// PDF documents rendered page by page with Poppler's command-line tools
// (pdfinfo, pdftoppm from Debian's poppler-utils), run as child processes with a
// fixed argument list: a damaged or hostile PDF can only stop the child, never
// the Printer Application, and a child that does not finish is killed.
#pragma once

#include <string>

#include "CardPage.h"

class ImageFile;

class PdfDocument {
  public:
    // Longest time one tool may take for a page.
    static const int TOOL_TIMEOUT_SECONDS = 120;
    // Most pages printed from one document (a card job of more is a mistake).
    static const int MAX_PAGES = 1000;

    ~PdfDocument();
    // Reads the page count; `tempDir` receives the rendered pages (a folder of its
    // own, removed with the document).
    bool Open(const std::string& path, const std::string& tempDir, std::string* reason);
    int Pages() const { return m_pages; }
    // Whether CUPS's text filter made the PDF (TextCards sets such text again).
    bool FromCupsText() const { return m_fromCupsText; }
    // Renders one page (1-based) for a card page at xdpi x ydpi: at the size it
    // has on the card (fitted, or covering for a card-sized page; see CardPage),
    // so that no page is rendered larger than the card needs, on the card page of
    // `orientation`. `image` receives the
    // pixels; its header resolution keeps the page's size in inches.
    bool Render(int page, int model, unsigned xdpi, unsigned ydpi,
                CardPage::Orientation orientation, ImageFile* image, unsigned* declaredX,
                unsigned* declaredY, std::string* reason);

    // Runs a program (no shell) with standard input from /dev/null; standard output
    // into `out` (at most 1 MiB), killed after `timeoutSeconds`. Exit status, or -1.
    static int Run(const char* const argv[], std::string* out, int timeoutSeconds);

  private:
    std::string m_path;
    std::string m_dir;
    int m_pages = 0;
    bool m_fromCupsText = false;
};
