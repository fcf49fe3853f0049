/*
 * Builds small PDF 1.4 documents in memory as strings, without a PDF library. MakePdf turns each
 * colour into a content stream and hands the streams to MakePdfPages, which lists the objects
 * first, then writes them out in that order while noting byte offsets for the cross-reference
 * table. An object's number is its place in the list, so references can be computed before their
 * targets exist.
 */
#include "support/TestPdf.h"

#include <cstdio>

namespace tvcp_test {

std::string MakePdfPages(const std::vector<std::string>& contents, double widthPt,
                         double heightPt) {
    std::vector<std::string> objects;  // object i + 1
    const size_t pages = contents.size();
    std::string kids;
    // Objects 1 to 3 are catalog, page tree and font; page i is object 4 + 2i and its content 5 +
    // 2i. Two pages give "4 0 R 6 0 R ", so the pushes below must keep this order.
    for (size_t i = 0; i < pages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) +
                      " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (size_t i = 0; i < pages; ++i) {
        char page[256];
        snprintf(page, sizeof(page),
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %.2f %.2f] /Resources << /Font "
                 "<< /F1 3 0 R >> >> /Contents %zu 0 R >>",
                 widthPt, heightPt, 5 + 2 * i);
        objects.push_back(page);
        objects.push_back("<< /Length " + std::to_string(contents[i].size()) + " >>\nstream\n" +
                          contents[i] + "\nendstream");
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
        char line[32];
        // A cross-reference entry must be exactly 20 bytes, hence the space before the newline.
        snprintf(line, sizeof(line), "%010zu 00000 n \n", off);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

std::string MakePdf(const std::vector<std::vector<double>>& pageColours, double widthPt,
                    double heightPt) {
    std::vector<std::string> contents;
    for (const std::vector<double>& c : pageColours) {
        char content[256];
        // Reads three components without a size check, so each colour must hold at least three.
        snprintf(content, sizeof(content),
                 "%.3f %.3f %.3f rg 0 0 %.2f %.2f re f 0 0 0 rg 20 20 %.2f 20 re f", c[0], c[1],
                 c[2], widthPt, heightPt, widthPt - 40);
        contents.push_back(content);
    }
    return MakePdfPages(contents, widthPt, heightPt);
}

}  // namespace tvcp_test
