// The printer's web pages in a real browser (Debian's chromium-headless-shell,
// its DOM after the page has loaded): the status page and the printing defaults
// page render, the defaults page offers the model's ribbons under their readable
// names, and posting its form back (as the browser would, with the session field
// PAPPL puts in every form) changes the printer's default ribbon, which the next
// job then uses. The defaults page is the application's own: a post with a value
// the printer does not take changes no default and says why, and the page of
// each model has the fields of PAPPL's page.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "App/AppHarness.h"
#include "App/Browser.h"
#include "Job/JobOptionTable.h"
#if TVCP_APP_LIBRARY
#include "TarvixDrivers.h"
#endif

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
    static void SetUpTestSuite() { StartServer({{kPrinter, "t510c"}}); }

    // Starts the suite's server with printers (name and driver) that print into
    // files.
    static void StartServer(const std::vector<std::pair<std::string, std::string>>& printers) {
        if (!WebTestsMissing(true).empty()) return;
        s_app = new AppServer();
        mkdir(s_app->file("out").c_str(), 0700);
        s_ready = s_app->Start();
        for (const auto& printer : printers)
            s_ready = s_ready && s_app->AddPrinter(printer.first, printer.second,
                                                   "file://" + s_app->file("out"));
    }

    static void TearDownTestSuite() {
        delete s_app;
        s_app = nullptr;
        s_ready = false;
    }

    void SetUp() override {
        const std::string why = WebTestsMissing(true);
        if (!why.empty()) GTEST_SKIP() << why;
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

#if TVCP_APP_LIBRARY
// --- the Printing Defaults page: refused values -------------------------------
//
// The application serves the page in place of PAPPL's, which kept any posted
// value. A post with a value the printer does not take shows the page again with
// a message naming the field and what it takes, and changes no default, not even
// the good values posted with it; the page of every model has the fields of
// PAPPL's page, whether its printer was added while the server ran or loaded
// from the saved state at start.

namespace {

const char* const kModels[] = {"t510c",  "t510rw", "t510k",   "tc1580",
                               "tc3900", "tc4900", "roro8100"};

std::string ModelPrinter(const std::string& driver) {
    return "card-" + driver;
}

std::string DefaultsPath(const std::string& printer) {
    return "/" + printer + "/printing";
}

// The form of a page, from its <form> tag to its end.
std::string PageForm(const std::string& dom, const std::string& path) {
    size_t at = dom.find("<form action=\"" + path + "\"");
    if (at == std::string::npos) return std::string();
    return dom.substr(at, dom.find("</form>", at) - at);
}

// The table row of a field ("" when the page has none).
std::string FieldRow(const std::string& html, const std::string& name) {
    size_t at = html.find("name=\"" + name + "\"");
    if (at == std::string::npos) return std::string();
    size_t start = html.rfind("<tr>", at);
    return html.substr(start, html.find("</tr>", at) - start);
}

// The text of a row's heading, without its colon.
std::string RowLabel(const std::string& row) {
    size_t start = row.find("<th>"), end = row.find(":</th>");
    if (start == std::string::npos || end == std::string::npos) return std::string();
    return row.substr(start + 4, end - start - 4);
}

// The texts a row shows for its choices: the options of a select, the labels of
// radio buttons.
std::vector<std::string> RowChoices(const std::string& row) {
    std::vector<std::string> texts;
    for (const auto& tags :
         {std::make_pair("<option ", "</option>"), std::make_pair("<label><input ", "</label>")}) {
        size_t at = 0;
        while ((at = row.find(tags.first, at)) != std::string::npos) {
            size_t text = row.find('>', at + std::strlen(tags.first)) + 1;
            size_t end = row.find(tags.second, text);
            std::string t = row.substr(text, end - text);
            if (!t.empty() && t[0] == ' ') t.erase(0, 1);
            texts.push_back(t);
            at = end;
        }
    }
    return texts;
}

// A url-encoded form body from the fields a browser would send, with some
// values replaced (or, with a null value, left out).
std::string FormBody(const std::string& form, const std::map<std::string, const char*>& changes) {
    std::string body;
    std::map<std::string, const char*> pending = changes;
    auto add = [&body](const std::string& name, const std::string& value) {
        body += (body.empty() ? "" : "&") + UrlEncoded(name) + "=" + UrlEncoded(value);
    };
    for (const auto& field : FormFields(form)) {
        auto change = pending.find(field.first);
        if (change == pending.end()) {
            add(field.first, field.second);
            continue;
        }
        if (change->second) add(field.first, change->second);
        pending.erase(change);
    }
    for (const auto& rest : pending)
        if (rest.second) add(rest.first, rest.second);
    return body;
}

// The "-default" attribute names of every field of a form.
std::vector<std::string> DefaultNames(const std::string& form) {
    std::vector<std::string> names;
    for (const auto& field : FormFields(form))
        if (field.first != "session") names.push_back(field.first + "-default");
    // Check boxes that are not checked are sent by no field.
    size_t at = 0;
    while ((at = form.find("type=\"checkbox\" name=\"", at)) != std::string::npos) {
        at += 22;
        std::string name = form.substr(at, form.find('"', at) - at) + "-default";
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

class DefaultsPages : public WebPages {
  protected:
    static void SetUpTestSuite() {
        std::vector<std::pair<std::string, std::string>> printers;
        for (const char* model : kModels) printers.push_back({ModelPrinter(model), model});
        StartServer(printers);
    }

    // Posts a form body to a page; the page that answers.
    static std::string Post(const std::string& path, const std::string& body) {
        ProgramRun post =
            RunProgram({FindProgram("curl"), "-s", "-f", "-d", body, s_app->WebUrl(path)}, {});
        EXPECT_EQ(post.status, 0) << post.out;
        return post.out;
    }
};

}  // namespace

// Each bad value with a good change beside it (a new front contrast): the page
// names the field and what it takes, and no default of the form changes.
TEST_F(DefaultsPages, RefusedValuesChangeNoDefault) {
    const std::string printer = ModelPrinter("t510c");
    const std::string path = DefaultsPath(printer);
    const std::string dom = Dom(path);
    const std::string form = PageForm(dom, path);
    ASSERT_FALSE(form.empty()) << dom;
    const std::vector<std::string> names = DefaultNames(form);
    ASSERT_GT(names.size(), 30u) << form;
    const auto before = s_app->Get(printer, names);
    ASSERT_EQ(before.at("tarvix-contrast-front-default"), "100");

    struct Bad {
        const char* field;
        const char* value;
        const char* takes;  // null: every choice the page shows for the field
    } cases[] = {
        {"tarvix-brightness-front", "250", "0 to 200"},
        {"tarvix-brightness-front", "-1", "0 to 200"},
        {"tarvix-sharpening", "abc", "0 to 10"},
        {"tarvix-sharpening", "", "0 to 10"},
        {"tarvix-sharpening", "5.5", "0 to 10"},
        {"tarvix-erase-level-back", "100", "0 to 32 or 224 to 255"},  // between its two ranges
        {"tarvix-ribbon", "bogus", nullptr},
        {"tarvix-ribbon", "ymcksi", nullptr},  // a ribbon of the retransfer printers only
        {"tarvix-color-management", "yes", "on or off"},
        {"sides", "two-sided", nullptr},
        {"printer-resolution", "600dpi", nullptr},
        {"print-quality", "best", nullptr},
    };
    for (const Bad& bad : cases) {
        SCOPED_TRACE(std::string(bad.field) + "=\"" + bad.value + "\"");
        const std::string row = FieldRow(dom, bad.field);
        ASSERT_FALSE(row.empty()) << dom;
        std::string takes;
        if (bad.takes) {
            takes = bad.takes;
        } else {
            for (const std::string& choice : RowChoices(row))
                takes += (takes.empty() ? "" : ", ") + ("&quot;" + choice + "&quot;");
            ASSERT_FALSE(takes.empty()) << row;
        }
        std::string page =
            Post(path, FormBody(form, {{bad.field, bad.value}, {"tarvix-contrast-front", "150"}}));
        EXPECT_NE(page.find(RowLabel(row) + ": &quot;" + HtmlText(bad.value) +
                            "&quot; is not a value the printer takes; it takes " + takes + "."),
                  std::string::npos)
            << page;
        EXPECT_EQ(page.find("Changes saved."), std::string::npos) << page;
        EXPECT_EQ(s_app->Get(printer, names), before);
    }
}

// A post of good values of every kind (numbers at the ends of their ranges, a
// number just past a gap, check boxes turned on and off, keywords, the second
// resolution) keeps them all.
TEST_F(DefaultsPages, GoodValuesOfEveryKindAreKept) {
    const std::string printer = ModelPrinter("t510c");
    const std::string path = DefaultsPath(printer);
    const std::string form = PageForm(Dom(path), path);
    ASSERT_FALSE(form.empty());
    const auto before = s_app->Get(printer, DefaultNames(form));
    ASSERT_EQ(before.at("tarvix-bidi-default"), "false");
    ASSERT_EQ(before.at("tarvix-color-management-default"), "true");
    std::string page = Post(path, FormBody(form, {{"tarvix-brightness-front", "0"},
                                                  {"tarvix-sharpening", "10"},
                                                  {"tarvix-erase-level-back", "224"},
                                                  {"tarvix-bidi", "on"},
                                                  {"tarvix-color-management", nullptr},
                                                  {"tarvix-rotation", "back"},
                                                  {"sides", "two-sided-short-edge"},
                                                  {"printer-resolution", "300x600dpi"},
                                                  {"print-quality", "high"}}));
    EXPECT_NE(page.find("<div class=\"banner\">Changes saved.</div>"), std::string::npos) << page;
    auto after = s_app->Get(printer, DefaultNames(form));
    const std::map<std::string, std::string> kept = {{"tarvix-brightness-front-default", "0"},
                                                     {"tarvix-sharpening-default", "10"},
                                                     {"tarvix-erase-level-back-default", "224"},
                                                     {"tarvix-bidi-default", "true"},
                                                     {"tarvix-color-management-default", "false"},
                                                     {"tarvix-rotation-default", "back"},
                                                     {"sides-default", "two-sided-short-edge"},
                                                     {"printer-resolution-default", "300x600dpi"},
                                                     {"print-quality-default", "high"}};
    for (const auto& name : DefaultNames(form)) {
        auto want = kept.find(name);
        EXPECT_EQ(after[name], want == kept.end() ? before.at(name) : want->second) << name;
    }
}

// In a real browser the page of each model shows the fields of PAPPL's page: the
// job settings PAPPL offers (2-sided printing only on the duplex printers, a
// choice of resolution only where there are two, and print quality, normal or
// high, only there: it changes nothing elsewhere), and each vendor attribute under
// its readable name from the application's strings: a select of exactly its
// keywords, a check box, or a number input bounded by its ranges.
TEST_F(DefaultsPages, EveryModelShowsTheFieldsOfPapplsPage) {
    // The readable names the application's strings give ("name" = "text";).
    std::map<std::string, std::string> strings;
    for (const std::string& line : SplitLines(tarvix::EnglishStrings())) {
        std::vector<std::string> parts = Split(line, '"');
        if (parts.size() >= 4) strings[parts[1]] = parts[3];
    }
    for (const char* model : kModels) {
        SCOPED_TRACE(model);
        const std::string printer = ModelPrinter(model);
        const std::string dom = Dom(DefaultsPath(printer));
        EXPECT_NE(dom.find("<h1 class=\"title\">Printing Defaults</h1>"), std::string::npos) << dom;
        const std::string form = PageForm(dom, DefaultsPath(printer));
        ASSERT_FALSE(FormSession(form).empty()) << dom;
        EXPECT_NE(form.find("<input type=\"submit\" value=\"Save Changes\">"), std::string::npos);
        EXPECT_NE(form.find("<a class=\"btn\" href=\"/" + printer + "/media\">"), std::string::npos)
            << form;

        std::vector<std::string> vendor;
        for (const tarvix::VendorOption& v : tarvix::VendorOptions(*tarvix::FindModel(model)))
            vendor.push_back(v.ippName);
        std::vector<std::string> asked = {"sides-supported", "printer-resolution-supported",
                                          "printer-settable-attributes"};
        for (const std::string& name : vendor) {
            asked.push_back(name + "-supported");
            asked.push_back(name + "-default");
        }
        auto attrs = s_app->Get(printer, asked);

        for (const char* field : {"orientation-requested", "print-color-mode",
                                  "print-content-optimize", "print-scaling"})
            EXPECT_FALSE(FieldRow(form, field).empty()) << field;
        const std::string orientations = FieldRow(form, "orientation-requested");
        size_t pictures = 0;
        for (size_t at = 0; (at = orientations.find("<img ", at)) != std::string::npos; ++at)
            ++pictures;
        EXPECT_EQ(pictures, 5u) << orientations;
        const bool twoResolutions = Split(attrs["printer-resolution-supported"], ',').size() > 1;
        EXPECT_EQ(RowChoices(FieldRow(form, "print-quality")).size(), twoResolutions ? 2u : 0u);
        EXPECT_EQ(!FieldRow(form, "sides").empty(),
                  Split(attrs["sides-supported"], ',').size() > 1);
        EXPECT_EQ(!FieldRow(form, "printer-resolution").empty(), twoResolutions);
        // The rendering intent is a vendor attribute where the model leaves room.
        EXPECT_EQ(!FieldRow(form, "print-rendering-intent").empty(),
                  attrs["printer-settable-attributes"].find("print-rendering-intent-default") !=
                      std::string::npos);

        for (const std::string& name : vendor) {
            SCOPED_TRACE(name);
            const std::string row = FieldRow(form, name);
            ASSERT_FALSE(row.empty()) << form;
            ASSERT_TRUE(strings.count(name));
            EXPECT_EQ(RowLabel(row), HtmlText(strings[name]));
            const std::string supported = attrs[name + "-supported"];
            const std::string now = attrs[name + "-default"];
            if (supported == "true") {
                EXPECT_NE(row.find("<input type=\"checkbox\" name=\"" + name + "\"" +
                                   (now == "true" ? " checked=\"\"" : "") + ">"),
                          std::string::npos)
                    << row;
            } else if (supported.find('-') != std::string::npos &&
                       std::isdigit((unsigned char)supported[0])) {
                // "0-200" or "0-32,224-255"
                std::vector<std::string> ranges = Split(supported, ',');
                std::string lowest = Split(ranges.front(), '-')[0];
                std::string highest = Split(ranges.back(), '-')[1];
                EXPECT_NE(row.find("<input type=\"number\" name=\"" + name + "\" min=\"" + lowest +
                                   "\" max=\"" + highest + "\" value=\"" + now + "\">"),
                          std::string::npos)
                    << row << "\n"
                    << supported;
            } else {
                std::vector<std::string> keywords = Split(supported, ','), shown;
                size_t at = 0;
                while ((at = row.find("<option value=\"", at)) != std::string::npos) {
                    at += 15;
                    shown.push_back(row.substr(at, row.find('"', at) - at));
                }
                EXPECT_EQ(shown, keywords) << row;
                for (const std::string& keyword : keywords) {
                    auto text = strings.find(name + "." + keyword);
                    ASSERT_NE(text, strings.end()) << keyword;
                    EXPECT_NE(row.find("<option value=\"" + keyword + "\"" +
                                       (keyword == now ? " selected=\"\"" : "") + ">" +
                                       HtmlText(text->second) + "</option>"),
                              std::string::npos)
                        << keyword << "\n"
                        << row;
                }
            }
        }
    }
}

// The page of a printer added while the server runs, and of the same printer
// loaded from the saved state when the server starts again, refuses a number out
// of range (PAPPL's page answered "Changes saved." and kept it).
TEST_F(DefaultsPages, AddedAndLoadedPrintersRefuseANumberOutOfRange) {
    const std::string brightness = "tarvix-brightness-front-default";
    std::map<std::string, std::string> before;
    for (const char* model : kModels)
        before[ModelPrinter(model)] = s_app->Get(ModelPrinter(model), {brightness}).at(brightness);
    for (int start = 0; start < 2; ++start) {
        if (start == 1) {
            s_app->Stop();
            ASSERT_TRUE(s_app->Start()) << s_app->Error();
        }
        for (const char* model : kModels) {
            SCOPED_TRACE(std::string(model) + (start ? " loaded at start" : " added"));
            const std::string printer = ModelPrinter(model);
            ProgramRun get = RunProgram(
                {FindProgram("curl"), "-s", "-f", s_app->WebUrl(DefaultsPath(printer))}, {});
            ASSERT_EQ(get.status, 0) << get.out;
            std::string page = Post(DefaultsPath(printer), "session=" + FormSession(get.out) +
                                                               "&tarvix-brightness-front=250");
            EXPECT_NE(page.find("&quot;250&quot; is not a value the printer takes; it takes 0 to "
                                "200."),
                      std::string::npos)
                << page;
            EXPECT_EQ(s_app->Get(printer, {brightness}).at(brightness), before[printer]);
        }
    }
}
#endif  // TVCP_APP_LIBRARY
