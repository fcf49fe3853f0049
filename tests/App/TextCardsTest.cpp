// Text from a CUPS queue set again for the card. CUPS's text filter breaks every
// line at its line width, mid-word, and draws it in a font whose codes are glyph
// numbers; the reader gets the characters back through the embedded font's own
// character map, and the layout joins the broken lines and breaks them between
// words. The sender's pages stay cards of their own, long text goes on over more
// cards, and a PDF that only claims to come from the filter is refused, never a
// fault.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/PrivateCupsd.h"
#include "support/Process.h"
#include "support/TestSupport.h"

#if TVCP_APP_LIBRARY
#include "CupsTextReader.h"
#include "TextCards.h"

namespace {

using namespace tvcp_test;
using Cards = std::vector<std::vector<std::string>>;

// The CR80 card in points, as the printer gives it to CUPS.
constexpr double kWidthPt = 153.014, kHeightPt = 242.646;
// Characters to a line of CUPS's text filter on the card with 1 mm margins.
constexpr size_t kSenderColumns = 20;

TEST(TextCards, SenderLinesAreJoinedAndBrokenBetweenWords) {
    struct Case {
        const char* name;
        std::string text;  // lines ended by newlines, pages by form feeds
        Cards cards;
    } cases[] = {
        {"short lines stay", "TARVIX card\nMember 0042\n\f", {{"TARVIX card", "Member 0042"}}},
        {"broken words joined",
         "This is a longer lin\ne of text with notes\n and more notes.\n\f",
         {{"This is a longer line of", "text with notes and more", "notes."}}},
        {"blank lines and form feeds kept",
         "Card one\n\nsecond line\n\fCard two\n\f",
         {{"Card one", "", "second line"}, {"Card two"}}},
        {"a word longer than a line",
         "ABCDEFGHIJKLMNOPQRST\nUVWXYZ0123456789abcd\nefg\n\f",
         {{"ABCDEFGHIJKLMNOPQRSTUVWXYZ01", "23456789abcdefg"}}},
        {"letters, not bytes, fill a line",
         "Zoë Müller-Lüdenscheid Öl\n\f",
         {{"Zoë Müller-Lüdenscheid Öl"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextCards::Layout(c.text, kSenderColumns, kWidthPt, kHeightPt), c.cards);
    }
}

TEST(TextCards, LongTextGoesOnOverMoreCards) {
    std::string text;
    for (int i = 0; i < 30; ++i) text += "Line " + std::to_string(i) + "\n";
    text += "\f";
    Cards cards = TextCards::Layout(text, kSenderColumns, kWidthPt, kHeightPt);
    ASSERT_EQ(cards.size(), 2u);
    const size_t rows = cards[0].size();
    EXPECT_EQ(rows + cards[1].size(), 30u);
    EXPECT_EQ(cards[1][0], "Line " + std::to_string(rows));
}

// CUPS's own text filter, as the scheduler runs it (UTF-8, and then its PDF
// filter, which wraps each page in a form), on a text file: the text read back
// from its PDF, set for the card, is the file's text set for the card.
TEST(CupsTextReader, GivesBackWhatCupsTextFilterDrew) {
    const std::string filter = CupsServerBin() + "/filter/texttopdf";
    if (FindProgram("pdfinfo").empty() || access(filter.c_str(), X_OK) != 0)
        GTEST_SKIP() << "CUPS's texttopdf (cups-filters) is not installed";
    TempDir dir;
    const std::string original =
        "TARVIX card\nMember 0042\n\n   Valid to 12/2030\nThis is a longer line of text that "
        "should be wrapped at a word boundary, with a note.\nZoë Müller (a) [b] \\c\\\f"
        "Second card\n";
    const std::string text = dir.file("card.txt"), pdf = dir.file("card.pdf");
    ASSERT_TRUE(WriteFile(text, original));
    for (const char* charset : {"utf-8", "us-ascii"}) {
        SCOPED_TRACE(charset);
        Program p;
        p.argv = {filter, "1", "user", "title", "1", "", text};
        p.env = {std::string("CHARSET=") + charset, "CUPS_DATADIR=/usr/share/cups",
                 "PPD=" + std::string(TVCP_BINARY_DIR) + "/ppd/t510c.ppd"};
        ProgramRun run = RunToEnd(p);
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_TRUE(WriteFile(pdf, run.out));
        const std::string pdftopdf = CupsServerBin() + "/filter/pdftopdf";
        if (access(pdftopdf.c_str(), X_OK) == 0) {
            p.argv = {pdftopdf, "1", "user", "title", "1", "", pdf};
            run = RunToEnd(p);
            ASSERT_EQ(run.status, 0) << run.err;
            ASSERT_TRUE(WriteFile(pdf, run.out));
        }
        ProgramRun info = RunProgram({FindProgram("pdfinfo"), pdf});
        EXPECT_TRUE(TextCards::FromCupsText(info.out)) << info.out;
        CupsTextReader::Text back;
        std::string why;
        ASSERT_TRUE(CupsTextReader::Read(pdf, &back, &why)) << why;
        ASSERT_GT(back.columns, 10u);
        if (std::string(charset) == "us-ascii") continue;  // no ë and ü there
        EXPECT_EQ(TextCards::Layout(back.text, back.columns, back.widthPt, back.heightPt),
                  TextCards::Layout(original, 0, back.widthPt, back.heightPt))
            << back.text;
    }
}

TEST(CupsTextReader, RefusesWhatIsNotItsLayout) {
    const std::string page =
        "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 153 243] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>\nendobj\n";
    const std::string font =
        "5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>\nendobj\n";
    auto content = [](const std::string& ops) {
        return "4 0 obj\n<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops +
               "\nendstream\nendobj\n";
    };
    struct Case {
        const char* name;
        std::string pdf;
        bool readable;
    } cases[] = {
        {"a line of text", page + font + content("BT /F1 12 Tf 3 230 Td (Card) Tj ET"), true},
        {"empty", "", false},
        {"header only", "%PDF-1.4\n", false},
        {"cut in the page tree", page.substr(0, page.size() / 2), false},
        {"no content", page + font, false},
        {"a Type0 font without its font file",
         page + "5 0 obj\n<< /Type /Font /Subtype /Type0 /DescendantFonts [6 0 R] >>\nendobj\n" +
             "6 0 obj\n<< /Subtype /CIDFontType2 /FontDescriptor 7 0 R >>\nendobj\n" +
             "7 0 obj\n<< /FontFile2 8 0 R >>\nendobj\n" + content("BT (x) Tj ET"),
         false},
        {"a length past the end", page + font + "4 0 obj\n<< /Length 99999 >>\nstream\nBT", false},
        {"a page tree that loops",
         "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
         "2 0 obj\n<< /Type /Pages /Kids [2 0 R] >>\nendobj\n",
         false},
        {"nested arrays", page + font + content(std::string(5000, '[') + " Tj"), false},
        {"text without a font", page + font + content("BT 3 230 Td (Card) Tj ET"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CupsTextReader::Text text;
        std::string why;
        EXPECT_EQ(CupsTextReader::ReadBytes(c.pdf, &text, &why), c.readable) << why;
        if (!c.readable) {
            EXPECT_FALSE(why.empty());
        }
    }
}

}  // namespace
#endif
