// What a person sees of every model in a real browser (Debian's
// chromium-headless-shell): the status page shows the printers' own icon (the
// very bytes the program holds, served in all three sizes, and drawn: its
// colours are in a screenshot) and every page's top bar shows it too; the
// status, Printing Defaults, Media and Supplies pages name every option, value
// and card size in words: no text on them is an IPP name or keyword of the
// printer, or a card size in inches, in English or in the languages PAPPL has
// pages in.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "App/AppHarness.h"
#include "App/Browser.h"
#include "Preview.h"
#include "PrinterIcons.h"
#include "TarvixDrivers.h"

using namespace app_test;
using namespace tvcp_test;

namespace {

// The cards' teal of data/icon/printer.svg, which PAPPL's placeholder icon and
// pages do not have (none of it in screenshots of them).
const uint8_t kCardTeal[3] = {0x00, 0x89, 0x7b};

int TealPixels(const tvcp_decode::Picture& picture) {
    int count = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* p = picture.At(x, y);
            bool near = true;
            for (int c = 0; c < 3; ++c) near = near && std::abs(p[c] - kCardTeal[c]) <= 16;
            count += near;
        }
    return count;
}

std::string Trimmed(const std::string& text) {
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return std::string();
    return text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
}

std::string DecodedText(std::string text) {
    static const char* const kEntities[][2] = {{"&nbsp;", " "},  {"&lt;", "<"},  {"&gt;", ">"},
                                               {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto& e : kEntities)
        for (size_t at = 0; (at = text.find(e[0], at)) != std::string::npos; ++at)
            text.replace(at, std::string(e[0]).size(), e[1]);
    return text;
}

// The texts a person sees in a page's body: its text runs (not scripts or
// styles), choices included, and the labels of its buttons.
std::vector<std::string> VisibleTexts(const std::string& dom) {
    std::vector<std::string> texts;
    auto add = [&](const std::string& raw) {
        std::string text = Trimmed(DecodedText(raw));
        if (!text.empty()) texts.push_back(text);
    };
    size_t at = dom.find("<body");
    while (at != std::string::npos && at < dom.size()) {
        size_t open = dom.find('<', at);
        add(dom.substr(at, open == std::string::npos ? std::string::npos : open - at));
        if (open == std::string::npos) break;
        size_t close = dom.find('>', open);
        if (close == std::string::npos) break;
        const std::string tag = dom.substr(open, close - open + 1);
        at = close + 1;
        for (const char* hidden : {"script", "style"})
            if (tag.rfind(std::string("<") + hidden, 0) == 0) {
                size_t end = dom.find(std::string("</") + hidden + ">", at);
                at = end == std::string::npos ? end : end + 3 + std::string(hidden).size();
            }
        if (tag.rfind("<input", 0) == 0 && tag.find(" type=\"submit\"") != std::string::npos) {
            size_t value = tag.find(" value=\"");
            if (value != std::string::npos)
                add(tag.substr(value + 8, tag.find('"', value + 8) - value - 8));
        }
    }
    return texts;
}

// The IPP words of a Get-Printer-Attributes answer (ipptool -tv): the names of
// its attributes (and of the option each "-supported" or "-default" one is of)
// and every keyword value.
std::set<std::string> IppWords(const std::string& listing) {
    std::set<std::string> words;
    for (const ListedAttribute& a : AttributeList(listing)) {
        words.insert(a.name);
        for (const std::string suffix : {"-supported", "-default"})
            if (a.name.size() > suffix.size() &&
                a.name.compare(a.name.size() - suffix.size(), suffix.size(), suffix) == 0)
                words.insert(a.name.substr(0, a.name.size() - suffix.size()));
        if (a.syntax == "keyword" || a.syntax == "1setOf keyword")
            for (const std::string& value : Split(a.value, ','))
                if (!value.empty()) words.insert(value);
    }
    return words;
}

// The texts of a page that are no words for a person: an IPP word (as a label,
// "name:", too), anything with the vendor attributes' prefix, or a size in inches
// (PAPPL's name for a size it has no name of).
std::vector<std::string> RawTexts(const std::vector<std::string>& texts,
                                  const std::set<std::string>& words) {
    static const std::regex inches("[0-9.]+ x [0-9.]+\"");
    std::vector<std::string> raw;
    for (const std::string& text : texts) {
        std::string label = text.back() == ':' ? Trimmed(text.substr(0, text.size() - 1)) : text;
        if (words.count(label) || text.find("tarvix-") != std::string::npos ||
            std::regex_search(text, inches))
            raw.push_back(text);
    }
    return raw;
}

std::string Joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& t : texts) out += "\n  \"" + t + "\"";
    return out;
}

class WebPageLook : public ::testing::TestWithParam<std::string> {
  protected:
    static void SetUpTestSuite() {
        if (!WebTestsMissing(true).empty()) return;
        s_app = new AppServer();
        mkdir(s_app->file("out").c_str(), 0700);
        s_ready = s_app->Start();
    }

    static void TearDownTestSuite() {
        delete s_app;
        s_app = nullptr;
        s_ready = false;
        s_printers.clear();
    }

    void SetUp() override {
        const std::string why = WebTestsMissing(true);
        if (!why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(s_ready) << s_app->Error();
        m_printer = "card-" + GetParam();
        if (s_printers.insert(m_printer).second) {
            ASSERT_TRUE(s_app->AddPrinter(m_printer, GetParam(), "file://" + s_app->file("out")))
                << s_app->Error();
        }
    }

    std::string Page(const std::string& page) const { return "/" + m_printer + "/" + page; }

    std::set<std::string> PrinterWords() const {
        ProgramRun run = s_app->Ipp(m_printer, "Get-Printer-Attributes",
                                    "  ATTR keyword requested-attributes all\n");
        EXPECT_EQ(run.status, 0) << run.out;
        return IppWords(run.out);
    }

    // The bytes a web address of the server serves; a failed request fails the test.
    static std::string Fetch(const std::string& path) {
        std::string file = s_app->file("fetched");
        ProgramRun run =
            RunProgram({FindProgram("curl"), "-s", "-f", "-o", file, s_app->WebUrl(path)}, {});
        EXPECT_EQ(run.status, 0) << path << ": " << run.out;
        return run.status == 0 ? ReadFile(file) : std::string();
    }

    static tvcp_decode::Picture Decoded(const std::string& png) {
        tvcp_decode::Picture picture;
        std::string file = s_app->file("picture.png");
        EXPECT_TRUE(WriteFile(file, png) && tvcp_decode::ReadPng(file, picture));
        return picture;
    }

    static tvcp_decode::Picture Screenshot(const std::string& path) {
        std::string file = s_app->file("screenshot.png");
        std::remove(file.c_str());
        // Every compositor stage runs before the picture is drawn: on a busy
        // machine an image that has arrived may otherwise not be decoded and
        // painted yet (a top bar without its icon, seen twice in ten loaded runs).
        ProgramRun run =
            RunBrowser(*s_app, path,
                       {"--window-size=1280,1024", "--hide-scrollbars",
                        "--run-all-compositor-stages-before-draw", "--screenshot=" + file});
        EXPECT_EQ(run.status, 0) << run.out;
        return Decoded(ReadFile(file));
    }

    // The teal pixels of the page's screenshot, taken up to three times until
    // `enough` show: now and then, on a loaded machine, a screenshot of the
    // Printing Defaults page came without the top bar's icon (once in a few
    // hundred runs; the page's markup is printed on a failure, as the cause is not
    // known). A page without the icon shows none in any picture.
    static int TealShown(const std::string& path, int enough) {
        int most = 0;
        for (int attempt = 0; attempt < 3 && most < enough; ++attempt)
            most = std::max(most, TealPixels(Screenshot(path)));
        return most;
    }

    std::string m_printer;
    static AppServer* s_app;
    static bool s_ready;
    static std::set<std::string> s_printers;
};

AppServer* WebPageLook::s_app = nullptr;
bool WebPageLook::s_ready = false;
std::set<std::string> WebPageLook::s_printers;

std::string IconBytes(const tarvix::PrinterIcon& icon) {
    return std::string(reinterpret_cast<const char*>(icon.data), icon.size);
}

}  // namespace

// The printer's icons, the top bar's and the favicon are the program's own PNGs
// of their sizes, the status page shows the printer's, and the browser draws
// the icon there and in the top bar of the Printing Defaults page: the cards'
// teal is in the screenshots, about as much of it as the icon has at the size
// shown (the status page's at 48 pixels or more, the top bar's at a quarter of
// that area or more; measured: 409 and 41 teal pixels, 167 in the 48-pixel
// icon).
TEST_P(WebPageLook, PagesShowThePrintersIcon) {
    const struct {
        std::string path;
        int icon;
    } served[] = {{Page("icon-sm.png"), 0},
                  {Page("icon-md.png"), 1},
                  {Page("icon-lg.png"), 2},
                  {"/navicon.png", 0},
                  {"/favicon.png", 1}};
    for (const auto& s : served) {
        const tarvix::PrinterIcon& icon = tarvix::kPrinterIcons[s.icon];
        std::string bytes = Fetch(s.path);
        EXPECT_TRUE(bytes == IconBytes(icon)) << s.path << ": " << bytes.size() << " bytes";
        tvcp_decode::Picture picture = Decoded(bytes);
        EXPECT_EQ(picture.width, icon.pixels) << s.path;
        EXPECT_EQ(picture.height, icon.pixels) << s.path;
    }

    std::string dom = PageDom(*s_app, Page(""));
    EXPECT_NE(dom.find("src=\"" + Page("icon-md.png") + "\""), std::string::npos) << dom;
    EXPECT_NE(dom.find("src=\"/navicon.png\""), std::string::npos) << dom;
    EXPECT_NE(dom.find("href=\"/favicon.png\""), std::string::npos) << dom;

    int inIcon = TealPixels(Decoded(IconBytes(tarvix::kPrinterIcons[0])));
    ASSERT_GT(inIcon, 100) << "the teal is not in data/icon/printer.svg";
    // The printer's icon and the top bar's on the status page, the top bar's on
    // the Printing Defaults page.
    EXPECT_GE(TealShown(Page(""), inIcon), inIcon) << "the status page";
    EXPECT_GE(TealShown(Page("printing"), inIcon / 8), inIcon / 8)
        << "the top bar of the Printing Defaults page\n"
        << PageDom(*s_app, Page("printing"));
}

// Every option, value and card size of the model is named in words on the four
// pages; the default card is the ID-1 card by its name, portrait and, once the
// printer has the landscape card, landscape.
TEST_P(WebPageLook, PagesNameOptionsValuesAndCards) {
    std::set<std::string> words = PrinterWords();
    ASSERT_TRUE(words.count("tarvix-rotation") && words.count("print-rendering-intent") &&
                words.count("media"))
        << "the printer's attributes were not read";
    auto check = [&](const std::string& page) {
        std::vector<std::string> texts = VisibleTexts(PageDom(*s_app, Page(page)));
        EXPECT_GE(texts.size(), 5u) << page;
        EXPECT_EQ(Joined(RawTexts(texts, words)), "") << "IPP words on page /" << page;
        return texts;
    };
    auto mediaText = [](const std::vector<std::string>& texts) {
        for (size_t i = 0; i + 1 < texts.size(); ++i)
            if (texts[i] == "Media:") return texts[i + 1];
        return std::string();
    };
    for (const char* page : {"", "media", "supplies"}) check(page);
    EXPECT_EQ(mediaText(check("printing")).rfind("ID-1 card (CR80) (", 0), 0u);

    // The landscape card as the printer's ready media, chosen on the Media page
    // the way its form posts.
    auto media = s_app->Get(m_printer, {"media-supported", "media-default"});
    std::string landscape;
    for (const std::string& size : Split(media["media-supported"], ','))
        if (size != media["media-default"]) landscape = size;
    ASSERT_FALSE(landscape.empty()) << media["media-supported"];
    std::string session = FormSession(PageDom(*s_app, Page("media")));
    ProgramRun post = RunProgram({FindProgram("curl"), "-s", "-f", "-d",
                                  "session=" + session + "&ready0-size=" + landscape +
                                      "&ready0-borderless=on&ready0-type=cardstock",
                                  s_app->WebUrl(Page("media"))},
                                 {});
    ASSERT_EQ(post.status, 0) << post.out;
    ASSERT_EQ(s_app->Get(m_printer, {"media-default"})["media-default"], landscape);
    check("media");
    EXPECT_EQ(mediaText(check("printing")).rfind("ID-1 card (CR80), landscape (", 0), 0u);
}

// PAPPL's pages in its other languages name the options, values and cards too
// (in English): the page is in the language asked for, without IPP words.
TEST_P(WebPageLook, PrintingDefaultsInPapplsLanguagesNameOptions) {
    std::set<std::string> words = PrinterWords();
    for (const char* language : {"de", "es", "fr", "it", "ja", "pl", "tr"}) {
        std::string dom =
            PageDom(*s_app, Page("printing"), {std::string("--accept-lang=") + language});
        std::vector<std::string> texts = VisibleTexts(dom);
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "Printing Defaults"), 0)
            << "the page is not in " << language;
        EXPECT_EQ(Joined(RawTexts(texts, words)), "") << "IPP words on the page in " << language;
    }
}

namespace {

std::vector<std::string> Drivers() {
    std::vector<std::string> drivers;
    for (const tarvix::Model& model : tarvix::Models()) drivers.push_back(model.driver);
    return drivers;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Models, WebPageLook, ::testing::ValuesIn(Drivers()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });
