#include "TextCards.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "CupsTextReader.h"
#include "PdfDocument.h"

namespace {

// Characters (UTF-8 code points) of a line.
std::vector<unsigned> CodePoints(const std::string& s) {
    std::vector<unsigned> out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = (unsigned char)s[i];
        const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        unsigned cp = extra == 0 ? c : c & (0x3Fu >> extra);
        size_t j = i + 1;
        for (int k = 0; k < extra && j < s.size(); ++k, ++j) cp = (cp << 6) | (s[j] & 0x3F);
        out.push_back(cp);
        i = j;
    }
    return out;
}

std::string Utf8(const std::vector<unsigned>& line) {
    std::string out;
    for (unsigned cp : line) CupsTextReader::AppendUtf8(out, cp);
    return out;
}

// Lines of at most `columns` characters, broken at the last space before the
// limit (a word longer than a line is broken where the line ends).
std::vector<std::vector<unsigned>> Wrap(const std::vector<unsigned>& line, size_t columns) {
    std::vector<std::vector<unsigned>> out;
    size_t start = 0;
    while (line.size() - start > columns) {
        size_t cut = start + columns, next = cut;
        size_t space = cut;
        while (space > start && line[space] != ' ') --space;
        if (space > start) {
            cut = space;
            next = space;
            while (next < line.size() && line[next] == ' ') ++next;
        }
        out.emplace_back(line.begin() + (long)start, line.begin() + (long)cut);
        start = next;
    }
    out.emplace_back(line.begin() + (long)start, line.end());
    return out;
}

// A line as a PDF string in WinAnsiEncoding (ASCII and Latin-1; other characters
// become "?").
std::string PdfString(const std::vector<unsigned>& line) {
    std::string out = "(";
    for (unsigned cp : line) {
        if (cp == '(' || cp == ')' || cp == '\\') {
            out += '\\';
            out += (char)cp;
        } else if ((cp >= 0x20 && cp < 0x7F) || (cp >= 0xA0 && cp <= 0xFF)) {
            out += (char)cp;
        } else {
            out += cp == '\t' ? ' ' : '?';
        }
    }
    return out + ")";
}

}  // namespace

bool TextCards::FromCupsText(const std::string& pdfInfo) {
    size_t at = pdfInfo.compare(0, 8, "Creator:") == 0 ? 0 : pdfInfo.find("\nCreator:");
    if (at == std::string::npos) return false;
    at = pdfInfo.find_first_not_of(' ', pdfInfo.find(':', at) + 1);
    return at != std::string::npos && pdfInfo.compare(at, 10, "texttopdf/") == 0;
}

std::vector<std::vector<std::string>> TextCards::Layout(const std::string& text,
                                                        size_t senderColumns, double widthPt,
                                                        double heightPt) {
    const size_t columns =
        (size_t)std::max(1.0, std::floor((widthPt - 2 * MARGIN_PT) / (0.6 * FONT_SIZE_PT)));
    const size_t rows = (size_t)std::max(1.0, std::floor((heightPt - 2 * MARGIN_PT) / LINE_PT));

    std::vector<std::string> pages;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\f', start);
        if (end == std::string::npos) end = text.size();
        pages.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Every page ends with a form feed: nothing follows the last one.
    if (pages.size() > 1 && pages.back().find_first_not_of("\n\r ") == std::string::npos)
        pages.pop_back();

    std::vector<std::vector<std::string>> cards;
    for (const std::string& page : pages) {
        // The sender's lines; one of its full width went on in the next.
        std::vector<std::vector<unsigned>> lines;
        bool continues = false;
        size_t from = 0;
        while (from <= page.size()) {
            size_t to = page.find('\n', from);
            if (to == std::string::npos) to = page.size();
            std::vector<unsigned> line = CodePoints(page.substr(from, to - from));
            from = to + 1;
            // A line of the sender's full width went on in the next one. The filter
            // draws no space at the end of a line, so a line one short of the width
            // lost the space it was broken at, which comes back when it is joined. A
            // line of the sender's own that was that long cannot be told apart: it
            // is joined too, which sets it with the next one and loses nothing.
            while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
            if (continues && !lines.empty())
                lines.back().insert(lines.back().end(), line.begin(), line.end());
            else
                lines.push_back(line);
            continues = senderColumns > 1 && line.size() + 1 >= senderColumns;
            if (continues && line.size() + 1 == senderColumns) lines.back().push_back(' ');
        }
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        std::vector<std::string> set;
        for (const std::vector<unsigned>& line : lines)
            for (const std::vector<unsigned>& part : Wrap(line, columns)) set.push_back(Utf8(part));
        // A card at least for each page, more when its text is longer.
        size_t at = 0;
        do {
            const size_t n = std::min(rows, set.size() - at);
            cards.emplace_back(set.begin() + (long)at, set.begin() + (long)(at + n));
            at += n;
        } while (at < set.size());
    }
    return cards;
}

bool TextCards::WritePdf(const std::vector<std::vector<std::string>>& pages, double widthPt,
                         double heightPt, const std::string& path, std::string* reason) {
    std::vector<std::string> objects;  // object i + 1
    std::string kids;
    for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " +
                      std::to_string(pages.size()) + " >>");
    objects.push_back(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>");
    char buffer[256];
    for (size_t i = 0; i < pages.size(); ++i) {
        std::snprintf(buffer, sizeof buffer,
                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %.3f %.3f] /Resources << "
                      "/Font << /F1 3 0 R >> >> /Contents %zu 0 R >>",
                      widthPt, heightPt, 5 + 2 * i);
        objects.push_back(buffer);
        // The first baseline lies one ascent (0.8 em) below the top margin.
        std::snprintf(buffer, sizeof buffer, "BT /F1 %.2f Tf %.2f TL %.3f %.3f Td\n", FONT_SIZE_PT,
                      LINE_PT, MARGIN_PT, heightPt - MARGIN_PT - 0.8 * FONT_SIZE_PT);
        std::string content = buffer;
        for (const std::string& line : pages[i])
            content += PdfString(CodePoints(line)) + " Tj T*\n";
        content += "ET";
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                          content + "\nendstream");
    }
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        std::snprintf(buffer, sizeof buffer, "%010zu 00000 n \n", off);
        pdf += buffer;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(pdf.data(), (std::streamsize)pdf.size());
    out.close();
    if (!out) {
        *reason = "the text set for the card cannot be written to " + path;
        return false;
    }
    return true;
}

bool TextCards::Reflow(const std::string& pdf, const std::string& tempDir, std::string* out,
                       std::string* reason) {
    CupsTextReader::Text text;
    if (!CupsTextReader::Read(pdf, &text, reason)) return false;
    const std::vector<std::vector<std::string>> pages =
        Layout(text.text, text.columns, text.widthPt, text.heightPt);
    if (pages.size() > (size_t)PdfDocument::MAX_PAGES) {
        *reason = "the text makes " + std::to_string(pages.size()) + " cards (at most " +
                  std::to_string(PdfDocument::MAX_PAGES) + " are printed)";
        return false;
    }
    std::string name = tempDir + "/tarvix-text-XXXXXX";
    const int fd = mkstemp(&name[0]);
    if (fd < 0) {
        *reason = "no file for the text set for the card";
        return false;
    }
    close(fd);
    if (!WritePdf(pages, text.widthPt, text.heightPt, name, reason)) {
        unlink(name.c_str());
        return false;
    }
    *out = name;
    return true;
}
