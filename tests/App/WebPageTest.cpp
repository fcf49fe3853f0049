// The printer's web pages in a real browser (Debian's chromium-headless-shell,
// its DOM after the page has loaded): the status page and the printing defaults
// page render, the defaults page offers the model's ribbons under their readable
// names, and posting its form back (as the browser would, with the session field
// PAPPL puts in every form) changes the printer's default ribbon, which the next
// job then uses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "App/AppHarness.h"
#include "App/Browser.h"
#include "Job/JobOptionTable.h"

using namespace app_test;
using namespace tvcp_test;

namespace {

const char* const kPrinter = "card-t510c";

// The characters HTML needs escaped in text, as PAPPL writes them.
std::string HtmlText(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

std::string UrlEncoded(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += (char)c;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// An attribute of one tag ("" when absent; `present` tells apart an empty one).
std::string TagAttribute(const std::string& tag, const std::string& name, bool* present = nullptr) {
    const std::string key = " " + name + "=\"";
    size_t at = tag.find(key);
    if (present) *present = at != std::string::npos;
    if (at == std::string::npos) return std::string();
    at += key.size();
    return tag.substr(at, tag.find('"', at) - at);
}

// The fields a browser sends for a form as the page shows it: inputs (radio
// buttons and check boxes only when checked), and each select's selected option
// (the first one when none is).
std::vector<std::pair<std::string, std::string>> FormFields(const std::string& form) {
    std::vector<std::pair<std::string, std::string>> fields;
    size_t at = 0;
    while ((at = form.find('<', at)) != std::string::npos) {
        size_t end = form.find('>', at);
        if (end == std::string::npos) break;
        std::string tag = form.substr(at, end - at + 1);
        if (tag.rfind("<input ", 0) == 0) {
            std::string name = TagAttribute(tag, "name"), type = TagAttribute(tag, "type");
            bool checked = false, hasValue = false;
            TagAttribute(tag, "checked", &checked);
            std::string value = TagAttribute(tag, "value", &hasValue);
            bool choice = type == "radio" || type == "checkbox";
            if (!name.empty() && type != "submit" && (!choice || checked))
                fields.push_back({name, hasValue ? value : "on"});
        } else if (tag.rfind("<select ", 0) == 0) {
            size_t close = form.find("</select>", end);
            std::string options = form.substr(end, close - end);
            std::string chosen, first;
            size_t o = 0;
            while ((o = options.find("<option ", o)) != std::string::npos) {
                std::string option = options.substr(o, options.find('>', o) - o + 1);
                bool selected = false;
                TagAttribute(option, "selected", &selected);
                if (first.empty()) first = TagAttribute(option, "value");
                if (selected) chosen = TagAttribute(option, "value");
                ++o;
            }
            fields.push_back({TagAttribute(tag, "name"), chosen.empty() ? first : chosen});
            end = close;
        }
        at = end + 1;
    }
    return fields;
}

class WebPages : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!AppServer::Unavailable().empty() || BrowserPath().empty() ||
            FindProgram("curl").empty())
            return;
        s_app = new AppServer();
        mkdir(s_app->file("out").c_str(), 0700);
        s_ready =
            s_app->Start() && s_app->AddPrinter(kPrinter, "t510c", "file://" + s_app->file("out"));
    }

    static void TearDownTestSuite() {
        delete s_app;
        s_app = nullptr;
        s_ready = false;
    }

    void SetUp() override {
        std::string why = AppServer::Unavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        if (BrowserPath().empty()) GTEST_SKIP() << "chromium-headless-shell is not installed";
        if (FindProgram("curl").empty()) GTEST_SKIP() << "curl is not installed";
        ASSERT_TRUE(s_ready) << s_app->Error();
    }

    static std::string Dom(const std::string& path) { return PageDom(*s_app, path); }

    static AppServer* s_app;
    static bool s_ready;
};

AppServer* WebPages::s_app = nullptr;
bool WebPages::s_ready = false;

}  // namespace

TEST_F(WebPages, StatusPageRenders) {
    std::string dom = Dom("/" + std::string(kPrinter) + "/");
    EXPECT_NE(dom.find("<h1 class=\"title\">Status</h1>"), std::string::npos) << dom;
    EXPECT_NE(dom.find("TARVIX T510C"), std::string::npos) << dom;
    for (const char* action : {"print-test-page", "identify-printer", "pause-printer"})
        EXPECT_NE(dom.find("value=\"" + std::string(action) + "\""), std::string::npos) << action;
    EXPECT_NE(dom.find("href=\"/" + std::string(kPrinter) + "/printing\""), std::string::npos);
    EXPECT_NE(dom.find("TARVIX card printers. Printer Application"), std::string::npos) << dom;
    EXPECT_FALSE(FormSession(dom).empty()) << dom;
}

// Each ribbon the model offers is listed under its readable name; posting the
// form with another ribbon makes it the printer's default, the other defaults
// stay, and a job that names no ribbon prints with it.
TEST_F(WebPages, DefaultsPageChangesTheRibbonOfTheNextJob) {
    const std::string page = "/" + std::string(kPrinter) + "/printing";
    std::string dom = Dom(page);
    const JobOptionSpec& ribbon = JobOptionRow(OPT_RIBBON);
    auto before = s_app->Get(kPrinter, {"tarvix-ribbon-supported", "tarvix-ribbon-default",
                                        "tarvix-brightness-front-default", "sides-default"});
    std::vector<std::string> offered = Split(before["tarvix-ribbon-supported"], ',');
    ASSERT_GE(offered.size(), 2u);
    ASSERT_EQ(before["tarvix-ribbon-default"], "ymcko");
    EXPECT_NE(dom.find(HtmlText(ribbon.text)), std::string::npos) << dom;
    for (const std::string& keyword : offered) {
        const JobOptionChoice* choice = ribbon.FindChoice(keyword.c_str());
        ASSERT_NE(choice, nullptr) << keyword;
        EXPECT_NE(dom.find("<option value=\"" + keyword + "\"" +
                           (keyword == "ymcko" ? " selected=\"\"" : "") + ">" +
                           HtmlText(choice->text) + "</option>"),
                  std::string::npos)
            << keyword << " as \"" << choice->text << "\"\n"
            << dom;
    }

    // The form as the browser shows it, with the black-only ribbon chosen.
    size_t formAt = dom.find("<form action=\"" + page + "\"");
    ASSERT_NE(formAt, std::string::npos) << dom;
    std::string form = dom.substr(formAt, dom.find("</form>", formAt) - formAt);
    std::string body;
    bool ribbonField = false, sessionField = false;
    for (auto& field : FormFields(form)) {
        if (field.first == "tarvix-ribbon") {
            field.second = "k";
            ribbonField = true;
        }
        sessionField = sessionField || (field.first == "session" && !field.second.empty());
        body +=
            (body.empty() ? "" : "&") + UrlEncoded(field.first) + "=" + UrlEncoded(field.second);
    }
    ASSERT_TRUE(ribbonField && sessionField) << form;
    ProgramRun post =
        RunProgram({FindProgram("curl"), "-s", "-f", "-d", body, s_app->WebUrl(page)}, {});
    ASSERT_EQ(post.status, 0) << post.out;
    EXPECT_NE(post.out.find("Changes saved."), std::string::npos) << post.out;

    auto after = s_app->Get(
        kPrinter, {"tarvix-ribbon-default", "tarvix-brightness-front-default", "sides-default"});
    EXPECT_EQ(after["tarvix-ribbon-default"], "k");
    EXPECT_EQ(after["tarvix-brightness-front-default"], before["tarvix-brightness-front-default"]);
    EXPECT_EQ(after["sides-default"], before["sides-default"]);
    // The page shows the new default too.
    EXPECT_NE(Dom(page).find("<option value=\"k\" selected=\"\">"), std::string::npos);

    // A job naming no ribbon takes the printer's default.
    ProgramRun job = s_app->Ipp(kPrinter, "Print-Job",
                                "  ATTR mimeMediaType document-format image/png\n"
                                "  FILE $filename\n",
                                std::string(TVCP_SOURCE_DIR) + "/data/sample/card.png");
    ASSERT_EQ(job.status, 0) << job.out;
    std::string jobId = Attributes(job.out)["job-id"];
    ASSERT_FALSE(jobId.empty()) << job.out;
    std::string options;
    ASSERT_TRUE(s_app->WaitForLog("[Job " + jobId + "] Job options: ", &options)) << s_app->Log();
    std::vector<std::string> pairs = Split(options, ' ');
    EXPECT_EQ(std::count(pairs.begin(), pairs.end(),
                         "Rbn=" + std::to_string(ribbon.FindChoice("k")->code)),
              1)
        << options;
}
