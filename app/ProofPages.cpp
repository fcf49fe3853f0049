/*
 * Serves a printer's card proofs over PAPPL's web server, as HTML pages for people and as plain
 * text and PNG resources for scripts. Each request is answered on its own: its query is decoded,
 * the printer is looked up by name, and a ProofStore::View supplies what is shown. The pages link
 * to the image resource, which in turn reads only files that the view lists. A POST to a job's
 * page releases or cancels that job. ProofCommand depends on the list's line format and on the
 * state texts in it.
 */
#include "ProofPages.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "ProofStore.h"

namespace {

// Gives -1 for a character that is no hex digit, which is what Decoded tests before it trusts an
// escape.
int Hex(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// Undoes the coding of a query value: "a%20b+c" gives "a b c". An escape that is cut short or has
// wrong digits stays as it stands, so "100%" remains "100%".
std::string Decoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && Hex(text[i + 1]) >= 0 &&
                   Hex(text[i + 2]) >= 0) {
            // For "%2F" this is 2 * 16 + 15 = 47, the slash.
            out += (char)(Hex(text[i + 1]) * 16 + Hex(text[i + 2]));
            // Skips the two digits; the loop's own step passes the percent sign.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The query's values ("printer=cards&job=2"), decoded.
std::map<std::string, std::string> Query(pappl_client_t* client) {
    std::map<std::string, std::string> out;
    // Null when the request has no query, which then gives an empty map.
    const char* options = papplClientGetOptions(client);
    std::string text = options ? options : "";
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        const std::string pair = text.substr(start, end - start);
        // The text is split before it is decoded, so an encoded "&" or "=" stays inside its value:
        // "printer=a%26b" gives the name "a&b". A part without "=" is dropped, and a repeated key
        // keeps its last value.
        const size_t eq = pair.find('=');
        if (eq != std::string::npos) out[pair.substr(0, eq)] = Decoded(pair.substr(eq + 1));
        // Steps over the "&". After the last pair this lies beyond the text's end and stops the
        // loop.
        start = end + 1;
    }
    return out;
}

// Gives -1 for a value that is missing, empty, negative or followed by other characters, as in
// "12x". The upper limit of 1000000000 fits an int, so the cast loses nothing.
int Number(const std::map<std::string, std::string>& query, const char* name) {
    auto it = query.find(name);
    if (it == query.end() || it->second.empty()) return -1;
    char* end = nullptr;
    long v = std::strtol(it->second.c_str(), &end, 10);
    return *end || v < 0 || v > 1000000000 ? -1 : (int)v;
}

bool NotFound(pappl_client_t* client) {
    // Passes on PAPPL's result, so a handler can return this call directly.
    return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
}

// Job names and panel labels come from outside the markup; escaping makes a "<" or "&" in them
// show as a character instead of being read as HTML.
void Escaped(pappl_client_t* client, const std::string& text) {
    papplClientHTMLEscape(client, text.c_str(), text.size());
}

// Job 0 makes an address that ImageResource answers from the printer's last card. The file name
// goes in unencoded, so it has to be one that needs no escapes.
std::string ImageUrl(pappl_printer_t* printer, int jobId, const std::string& file) {
    return "/proof/image?printer=" + ProofPages::Encoded(papplPrinterGetName(printer)) +
           "&job=" + std::to_string(jobId) + "&file=" + file;
}

// One card: front and back as they come out, each panel beside its side.
void ShowCard(pappl_client_t* client, pappl_printer_t* printer, int jobId,
              const ProofStore::Card& card, int number, bool counted) {
    // `number` is the card's place on the page, counted from 1. The copies are left out for the
    // last printed card, which is shown alone.
    papplClientHTMLPrintf(client, "<h2 class=\"title\">Card %d", number);
    if (counted) papplClientHTMLPrintf(client, " &times; %d", card.count);
    papplClientHTMLPuts(client, "</h2>\n");
    for (const ProofStore::Side& side : card.sides) {
        papplClientHTMLPrintf(client,
                              "<div class=\"proof-side\" style=\"display:flex;flex-wrap:wrap;"
                              "align-items:flex-end;gap:8px;margin-bottom:16px\">"
                              "<figure style=\"margin:0\">");
        // A side without a composite still gets its caption and its panels, only no picture of the
        // whole.
        if (!side.composite.empty())
            papplClientHTMLPrintf(client,
                                  "<img class=\"proof-card\" src=\"%s\" alt=\"%s\" "
                                  "style=\"height:320px;border:1px solid #888\">",
                                  ImageUrl(printer, jobId, side.composite).c_str(),
                                  side.side ? "Back" : "Front");
        papplClientHTMLPrintf(client, "<figcaption>%s</figcaption></figure>\n",
                              side.side ? "Back" : "Front");
        // In each pair the first text is the panel's label and the second its file name.
        for (const auto& panel : side.panels) {
            papplClientHTMLPrintf(client,
                                  "<figure style=\"margin:0\"><img class=\"proof-panel\" "
                                  "src=\"%s\" alt=\"",
                                  ImageUrl(printer, jobId, panel.second).c_str());
            Escaped(client, panel.first);
            papplClientHTMLPuts(client,
                                "\" style=\"height:160px;border:1px solid #888\"><figcaption>");
            Escaped(client, panel.first);
            papplClientHTMLPuts(client, "</figcaption></figure>\n");
        }
        papplClientHTMLPuts(client, "</div>\n");
    }
}

// The printer the query names. (PAPPL 1.3.1 reports every printer's printer-id
// as 0 over IPP, measured, so a script knows a printer by its name only.)
pappl_printer_t* PrinterOf(pappl_client_t* client, const std::map<std::string, std::string>& q) {
    auto it = q.find("printer");
    if (it == q.end()) return nullptr;
    // papplSystemIteratePrinters takes a plain function pointer, so the lambda cannot capture
    // anything; the name sought and the result travel through this struct.
    struct Look {
        std::string name;
        pappl_printer_t* found = nullptr;
    } look{it->second};
    papplSystemIteratePrinters(
        papplClientGetSystem(client),
        [](pappl_printer_t* printer, void* data) {
            Look* l = static_cast<Look*>(data);
            // The iteration cannot be stopped early, so the test on `found` keeps the first match.
            if (!l->found && l->name == papplPrinterGetName(printer)) l->found = printer;
        },
        &look);
    return look.found;
}

// The proof the query names ("printer", "job"; job 0 is the printer's last card
// where `lastCard` allows it); null when there is none.
pappl_printer_t* Requested(pappl_client_t* client, bool lastCard,
                           std::map<std::string, std::string>* q, int* jobId,
                           ProofStore::View* view) {
    *q = Query(client);
    pappl_printer_t* printer = PrinterOf(client, *q);
    *jobId = Number(*q, "job");
    // Number's -1 turns away a missing or malformed job. Job 0 passes only for a caller that
    // allows the last card, which here is ImageResource.
    if (!printer || *jobId < 0 || (*jobId == 0 && !lastCard)) return nullptr;
    // The store is keyed by the id PAPPL holds in this process, not by the one reported over IPP.
    const int printerId = papplPrinterGetID(printer);
    const bool found = *jobId == 0 ? ProofStore::LastCard(printerId, view)
                                   : ProofStore::Find(printerId, *jobId, view);
    // The caller may use `view` only when the result is not null.
    return found ? printer : nullptr;
}

// The header announces the length before the body is sent, so the result is true only when exactly
// that many bytes were written.
bool RespondWith(pappl_client_t* client, const char* type, const std::string& data) {
    if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, type, 0, data.size())) return false;
    return httpWrite2(papplClientGetHTTP(client), data.data(), data.size()) == (ssize_t)data.size();
}

// Lists the printer's proofs, then shows its last printed card. Nothing is sent before the printer
// is found, because the not-found answer needs a header of its own.
bool ProofsPage(pappl_client_t* client, void*) {
    auto q = Query(client);
    pappl_printer_t* printer = PrinterOf(client, q);
    if (!printer) return NotFound(client);
    const int printerId = papplPrinterGetID(printer);
    const std::string name = ProofPages::Encoded(papplPrinterGetName(printer));
    std::vector<ProofStore::View> proofs = ProofStore::OfPrinter(printerId);
    // One proof still queued or being made is enough to have the page reload every 5 seconds;
    // otherwise the interval is 0 and the page stays still.
    bool making = false;
    for (const ProofStore::View& v : proofs)
        making = making || v.state == ProofStore::QUEUED || v.state == ProofStore::MAKING;
    // papplClientHTMLPrinterHeader sends the response's header itself (measured: a
    // page that sends one before it is empty).
    papplClientHTMLPrinterHeader(client, printer, "Card Proofs", making ? 5 : 0, nullptr, nullptr);
    papplClientHTMLPuts(client, "<div class=\"row\"><div class=\"col-12\">\n");
    char defaults[1024];
    papplPrinterGetPath(printer, "printing", defaults, sizeof(defaults));
    papplClientHTMLPrintf(client,
                          "<p>Jobs sent with job-hold-until \"indefinite\", and every job while "
                          "\"Hold jobs for proof\" is on (<a href=\"%s\">Printing "
                          "Defaults</a>), wait here with a proof of their cards.</p>\n",
                          defaults);
    if (proofs.empty()) {
        papplClientHTMLPuts(client, "<p>No proofs.</p>\n");
    } else {
        papplClientHTMLPuts(client,
                            "<table class=\"list\" summary=\"Proofs\"><thead><tr><th>Job #</th>"
                            "<th>Name</th><th>Cards</th><th>Proof</th></tr></thead><tbody>\n");
        for (const ProofStore::View& v : proofs) {
            papplClientHTMLPrintf(client,
                                  "<tr><td><a href=\"/proof?printer=%s&amp;job=%d\">%d</a></td>"
                                  "<td>",
                                  name.c_str(), v.jobId, v.jobId);
            Escaped(client, v.jobName);
            papplClientHTMLPrintf(client, "</td><td>%d</td><td>%s</td></tr>\n", v.cards,
                                  ProofStore::StateText(v.state));
        }
        papplClientHTMLPuts(client, "</tbody></table>\n");
    }
    ProofStore::View last;
    papplClientHTMLPuts(client, "<h2 class=\"title\">Last printed card</h2>\n");
    if (ProofStore::LastCard(printerId, &last)) {
        papplClientHTMLPrintf(client, "<p>From job %d, ", last.jobId);
        Escaped(client, last.jobName);
        papplClientHTMLPuts(client, ".</p>\n");
        // Relies on LastCard giving at least one card whenever it returns true. The 0 in place of
        // the job id makes the picture addresses point at the last card, not at a proof of that
        // job.
        ShowCard(client, printer, 0, last.distinct[0], 1, false);
    } else {
        papplClientHTMLPuts(client, "<p>None since the server started.</p>\n");
    }
    papplClientHTMLPuts(client, "</div></div>\n");
    papplClientHTMLPrinterFooter(client);
    return true;
}

// "Print" releases the job, "Cancel" cancels it; both go back to the printer's proofs.
bool ProofAction(pappl_client_t* client, pappl_printer_t* printer, int jobId) {
    // The form's options are allocated by papplClientGetForm and must be freed on each way out of
    // this function.
    cups_option_t* form = nullptr;
    int count = papplClientGetForm(client, &form);
    // Checks the session token that papplClientHTMLStartForm put into the form. It has to come
    // before the action is looked at, so that a form from elsewhere changes nothing.
    if (!papplClientIsValidForm(client, count, form)) {
        cupsFreeOptions(count, form);
        return papplClientRespond(client, HTTP_STATUS_BAD_REQUEST, nullptr, nullptr, 0, 0);
    }
    const char* action = cupsGetOption("action", count, form);
    // Null when the job is gone since the page was shown; neither branch below then runs and the
    // answer is a bad request.
    pappl_job_t* job = papplPrinterFindJob(printer, jobId);
    const std::string back = "/proofs?printer=" + ProofPages::Encoded(papplPrinterGetName(printer));
    bool done = false;
    // Only a held job can be released, so a second "print" for the same job finds it no longer
    // held and is refused. "cancel" does not look at the state.
    if (job && action && std::strcmp(action, "print") == 0 &&
        papplJobGetState(job) == IPP_JSTATE_HELD) {
        done = papplJobRelease(job, papplClientGetUsername(client));
    } else if (job && action && std::strcmp(action, "cancel") == 0) {
        papplJobCancel(job);
        done = true;
    }
    // `action` points into the form, so the form can be freed only after the last comparison.
    cupsFreeOptions(count, form);
    if (!done) return papplClientRespond(client, HTTP_STATUS_BAD_REQUEST, nullptr, nullptr, 0, 0);
    // "See other" makes the browser fetch the list with a GET, so reloading that page does not
    // send the form again.
    return papplClientRespondRedirect(client, HTTP_STATUS_SEE_OTHER, back.c_str());
}

bool ProofPage(pappl_client_t* client, void*) {
    std::map<std::string, std::string> q;
    int jobId = 0;
    ProofStore::View view;
    // The last card has no page of its own, so job 0 is answered as not found here.
    pappl_printer_t* printer = Requested(client, false, &q, &jobId, &view);
    if (!printer) return NotFound(client);
    if (papplClientGetMethod(client) == HTTP_STATE_POST) {
        // papplClientHTMLAuthorize has already sent its own answer when it refuses, so true tells
        // PAPPL that the request is dealt with.
        if (!papplClientHTMLAuthorize(client)) return true;
        return ProofAction(client, printer, jobId);
    }
    const std::string name = ProofPages::Encoded(papplPrinterGetName(printer));
    // While this holds the page reloads every 2 seconds and shows no buttons.
    const bool making = view.state == ProofStore::QUEUED || view.state == ProofStore::MAKING;
    const std::string title = "Proof of job " + std::to_string(jobId);
    // papplClientHTMLPrinterHeader sends the response's header itself (measured: a
    // page that sends one before it is empty).
    papplClientHTMLPrinterHeader(client, printer, title.c_str(), making ? 2 : 0, "Card Proofs",
                                 ("/proofs?printer=" + name).c_str());
    papplClientHTMLPuts(client, "<div class=\"row\"><div class=\"col-12\">\n<p>");
    Escaped(client, view.jobName);
    papplClientHTMLPrintf(client, ": the proof is %s", ProofStore::StateText(view.state));
    if (!view.reason.empty()) {
        papplClientHTMLPuts(client, ": ");
        Escaped(client, view.reason);
    }
    // The counts appear only in states that follow a finished proof. With 5 cards, 2 of them in
    // `distinct` and 1 in `moreCards`, the text is "5 cards, 3 different."
    if (view.state == ProofStore::READY || view.state == ProofStore::PRINTING ||
        view.state == ProofStore::ENDED)
        papplClientHTMLPrintf(client, ". %d card%s, %d different.", view.cards,
                              view.cards == 1 ? "" : "s",
                              (int)view.distinct.size() + view.moreCards);
    papplClientHTMLPuts(client, "</p>\n");
    pappl_job_t* job = papplPrinterFindJob(printer, jobId);
    // The job is looked up again because its state in PAPPL, not the proof's, decides whether it
    // can still be released. The held test is the same as the one ProofAction makes for "print".
    if (job && papplJobGetState(job) == IPP_JSTATE_HELD && !making) {
        const std::string action = "/proof?printer=" + name + "&job=" + std::to_string(jobId);
        papplClientHTMLPuts(client, "<div style=\"display:flex;gap:8px;margin-bottom:16px\">");
        // Each button is a form of its own, posting to this page's address; the hidden field tells
        // ProofAction which was pressed. papplClientHTMLStartForm opens the form and adds its
        // token, and the printed text closes it.
        for (const char* button : {"print", "cancel"}) {
            papplClientHTMLStartForm(client, action.c_str(), false);
            papplClientHTMLPrintf(client,
                                  "<input type=\"hidden\" name=\"action\" value=\"%s\">"
                                  "<input type=\"submit\" value=\"%s\"></form>\n",
                                  button, std::strcmp(button, "print") == 0 ? "Print" : "Cancel");
        }
        papplClientHTMLPuts(client, "</div>\n");
    }
    for (size_t i = 0; i < view.distinct.size(); ++i)
        ShowCard(client, printer, jobId, view.distinct[i], (int)i + 1, true);
    if (view.moreCards)
        papplClientHTMLPrintf(client, "<p>%d more different cards are not shown.</p>\n",
                              view.moreCards);
    papplClientHTMLPuts(client, "</div></div>\n");
    papplClientHTMLPrinterFooter(client);
    return true;
}

bool ImageResource(pappl_client_t* client, void*) {
    std::map<std::string, std::string> q;
    int jobId = 0;
    ProofStore::View view;
    // Allows job 0, because the proofs page takes the pictures of the last printed card from here.
    if (!Requested(client, true, &q, &jobId, &view)) return NotFound(client);
    const std::string file = q["file"];
    const std::vector<std::string> files = view.Files();
    // Nothing but the proof's own pictures is served.
    if (std::find(files.begin(), files.end(), file) == files.end()) return NotFound(client);
    // The name reaches the path only after matching an entry of Files() whole, so a folder part or
    // ".." written into the query is turned down before this.
    std::ifstream in(view.folder + "/" + file, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The buffer iterators do not change the stream's state, so this still shows how the open
    // went: a file that could not be opened is answered as not found.
    if (!in.good() && !in.eof()) return NotFound(client);
    return RespondWith(client, "image/png", data);
}

// Writes the lines ProofCommand reads. The state must stay first, because the poll reads just that
// line. A proof with one card in three copies gives "cards 3", "card 1 3" and then a "file 1 ..."
// line for each picture.
bool ListResource(pappl_client_t* client, void*) {
    std::map<std::string, std::string> q;
    int jobId = 0;
    ProofStore::View view;
    if (!Requested(client, false, &q, &jobId, &view)) return NotFound(client);
    std::string text = std::string("state ") + ProofStore::StateText(view.state) + "\n";
    // Written only when there is a reason, and the reader takes it up to the next line end, so it
    // should be a single line.
    if (!view.reason.empty()) text += "reason " + view.reason + "\n";
    text += "cards " + std::to_string(view.cards) + "\n";
    for (size_t i = 0; i < view.distinct.size(); ++i) {
        const ProofStore::Card& card = view.distinct[i];
        // Distinct cards are numbered from 1, and the "file" lines repeat that number so a reader
        // can tell whose picture it is.
        text += "card " + std::to_string(i + 1) + " " + std::to_string(card.count) + "\n";
        for (const ProofStore::Side& side : card.sides) {
            if (!side.composite.empty())
                text += "file " + std::to_string(i + 1) + " " + side.composite + "\n";
            for (const auto& panel : side.panels)
                text += "file " + std::to_string(i + 1) + " " + panel.second + "\n";
        }
    }
    return RespondWith(client, "text/plain", text);
}

}  // namespace

// The counterpart of Decoded. Letters, digits and "-_.~" stay, and each other byte becomes a
// percent sign with two hex digits: a space gives "%20", and a two-byte UTF-8 character gives two
// escapes.
std::string ProofPages::Encoded(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Bytes are taken as unsigned, which isalnum needs and which keeps `c >> 4` within 0 to 15, an
    // index into `hex`, for bytes above 127 as well.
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

// The handlers get no data pointer, since each finds its printer and job from the request alone.
// These paths must agree with the links built above and with those ProofCommand fetches.
void ProofPages::Install(pappl_system_t* system) {
    papplSystemAddResourceCallback(system, "/proofs", "text/html", ProofsPage, nullptr);
    papplSystemAddResourceCallback(system, "/proof", "text/html", ProofPage, nullptr);
    papplSystemAddResourceCallback(system, "/proof/image", "image/png", ImageResource, nullptr);
    papplSystemAddResourceCallback(system, "/proof/list", "text/plain", ListResource, nullptr);
}
