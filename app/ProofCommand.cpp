/*
 * Sends a document to a running server as a held job, waits until its proof is made, saves the
 * pictures in a folder and cancels the job. Run drives one HTTP connection that carries both the
 * IPP requests and the plain GETs. The printer's name is first resolved to a URI, which addresses
 * the job requests, while the name and job id form the query for the list and image resources. The
 * list's text is parsed twice: its first line steers the polling, and its later lines name the
 * pictures to fetch.
 */
#include "ProofCommand.h"

#include <cups/cups.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PrinterModify.h"
#include "ProofPages.h"

namespace {

// The longest wait for a proof to be made.
const int kProofSeconds = 600;

// The result points into the argument, so it lives only as long as that string: "/usr/bin/app"
// gives "app".
const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Returns the exit status itself, so a caller can end with the result of this call.
int Usage(const char* base) {
    std::fprintf(stderr, "Usage: %s proof -d PRINTER -o FOLDER [-u ipp://HOST:PORT/] FILE\n", base);
    return 2;
}

// The document format by the file's name; PAPPL sniffs what is not named.
const char* FormatOf(const std::string& file) {
    // The last dot decides: "a.b.PDF" gives "pdf". Without a dot the extension is empty and falls
    // through to octet-stream.
    const size_t dot = file.rfind('.');
    std::string ext = dot == std::string::npos ? "" : file.substr(dot + 1);
    // The cast matters: tolower is undefined for the negative values a plain char can hold.
    for (char& c : ext) c = (char)std::tolower((unsigned char)c);
    if (ext == "pdf") return "application/pdf";
    if (ext == "png") return "image/png";
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "pwg") return "image/pwg-raster";
    if (ext == "urf") return "image/urf";
    return "application/octet-stream";
}

// Makes each leading part in turn: "a/b/c" tries "a", "a/b" and "a/b/c". The search starts at 1 so
// that the slash opening an absolute path does not yield an empty part. A part that exists already
// is accepted.
bool MakeFolders(const std::string& dir) {
    for (size_t at = dir.find('/', 1);; at = dir.find('/', at + 1)) {
        const std::string part = dir.substr(0, at);
        if (!part.empty() && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
        if (at == std::string::npos) break;
    }
    // EEXIST is also what mkdir reports for a plain file of that name, so the last word is whether
    // the whole path is a directory.
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// GET of one of the server's resources; the HTTP status, the body in `body`.
http_status_t Get(http_t* http, const std::string& resource, std::string* body) {
    body->clear();
    // Clears the fields an earlier request left on this shared connection, which would otherwise
    // go out with this one.
    httpClearFields(http);
    // A request that cannot be sent, as when the server has closed an idle connection, gets one
    // reconnect of up to 30 seconds and one more try.
    if (httpGet(http, resource.c_str())) {
        if (httpReconnect2(http, 30000, nullptr)) return HTTP_STATUS_ERROR;
        httpClearFields(http);
        if (httpGet(http, resource.c_str())) return HTTP_STATUS_ERROR;
    }
    http_status_t status;
    while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
    }
    // The body is read whatever the status, which leaves the connection ready for its next
    // request. After an error status `body` can hold the server's error text, so callers must test
    // the status first.
    char buffer[32768];
    ssize_t n;
    while ((n = httpRead2(http, buffer, sizeof(buffer))) > 0) body->append(buffer, (size_t)n);
    return status;
}

// The target URI goes in first because IPP wants it right after the charset and language that
// ippNewRequest adds. cupsDoRequest and cupsDoFileRequest free the request, so callers must not.
ipp_t* NewRequest(ipp_op_t op, const char* target, const std::string& uri) {
    ipp_t* request = ippNewRequest(op);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, target, nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    return request;
}

// The printer's URI, found by its name; false when the server has none.
bool FindPrinter(http_t* http, const char* name, std::string* uri) {
    ipp_t* request = NewRequest(IPP_OP_GET_PRINTERS, "system-uri", "ipp://localhost/ipp/system");
    static const char* const kWanted[] = {"printer-name", "printer-uri-supported"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                  kWanted);
    // A failed request gives a null response, which yields no attributes, and the printer then
    // counts as not found.
    ipp_t* response = cupsDoRequest(http, request, "/ipp/system");
    std::string current, currentUri;
    bool found = false;
    for (ipp_attribute_t* a = ippFirstAttribute(response); a && !found;
         a = ippNextAttribute(response)) {
        const char* attr = ippGetName(a);
        // An attribute without a name separates two printers' groups. Forgetting both values here
        // keeps one printer's name from being paired with the next one's URI.
        if (!attr) {
            current.clear();
            currentUri.clear();
            continue;
        }
        if (std::strcmp(attr, "printer-name") == 0)
            current = ippGetString(a, 0, nullptr);
        else if (std::strcmp(attr, "printer-uri-supported") == 0)
            currentUri = ippGetString(a, 0, nullptr);
        // Tested after each attribute, since the name and the URI may arrive in either order.
        if (current == name && !currentUri.empty()) {
            *uri = currentUri;
            found = true;
        }
    }
    ippDelete(response);
    return found;
}

std::string ResourceOf(const std::string& uri) {
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    httpSeparateURI(HTTP_URI_CODING_NONE, uri.c_str(), scheme, sizeof(scheme), user, sizeof(user),
                    host, sizeof(host), &port, resource, sizeof(resource));
    return resource;
}

void CancelJob(http_t* http, const std::string& printerUri, int jobId) {
    ipp_t* request = NewRequest(IPP_OP_CANCEL_JOB, "printer-uri", printerUri);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
    ippDelete(cupsDoRequest(http, request, ResourceOf(printerUri).c_str()));
}

}  // namespace

int ProofCommand::Run(int argc, char* argv[]) {
    if (argc < 2 || std::strcmp(argv[1], "proof") != 0) return -1;
    const char* base = BaseName(argv[0]);
    const char *printer = nullptr, *folder = nullptr, *server = nullptr, *file = nullptr;
    // An option as the last word has no value, fails its test and ends in the usage text, as does
    // a second file name. A repeated option keeps its last value.
    for (int i = 2; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "-d") == 0 && i + 1 < argc)
            printer = argv[++i];
        else if (std::strcmp(a, "-o") == 0 && i + 1 < argc)
            folder = argv[++i];
        else if (std::strcmp(a, "-u") == 0 && i + 1 < argc)
            server = argv[++i];
        else if (a[0] != '-' && !file)
            file = a;
        else
            return Usage(base);
    }
    if (!printer || !folder || !file) return Usage(base);
    if (access(file, R_OK) != 0) {
        std::fprintf(stderr, "%s: %s: %s\n", base, file, std::strerror(errno));
        return 1;
    }
    if (!MakeFolders(folder)) {
        std::fprintf(stderr, "%s: the folder %s cannot be made\n", base, folder);
        return 1;
    }
    http_t* http = PrinterModify::Connect(base, server);
    if (!http) {
        std::fprintf(stderr, "%s: No server answers (start it with \"%s server\").\n", base, base);
        return 1;
    }
    std::string printerUri;
    if (!FindPrinter(http, printer, &printerUri)) {
        std::fprintf(stderr, "%s: No printer named \"%s\".\n", base, printer);
        httpClose(http);
        return 1;
    }
    ipp_t* request = NewRequest(IPP_OP_PRINT_JOB, "printer-uri", printerUri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, BaseName(file));
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                 FormatOf(file));
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-hold-until", nullptr, "indefinite");
    ipp_t* response = cupsDoFileRequest(http, request, ResourceOf(printerUri).c_str(), file);
    ipp_attribute_t* idAttr = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER);
    // IPP job ids start at 1, so 0 can stand for a response without one.
    const int jobId = idAttr ? ippGetInteger(idAttr, 0) : 0;
    ippDelete(response);
    if (jobId <= 0) {
        std::fprintf(stderr, "%s: The document was not taken: %s\n", base, cupsLastErrorString());
        httpClose(http);
        return 1;
    }
    // The name is encoded because a space or "&" in it would break the query: "ID cards" becomes
    // "ID%20cards".
    const std::string query =
        "?printer=" + ProofPages::Encoded(printer) + "&job=" + std::to_string(jobId);
    std::string list;
    std::string state;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kProofSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (Get(http, "/proof/list" + query, &list) == HTTP_STATUS_OK) {
            std::istringstream lines(list);
            std::getline(lines, state);
            // These texts must match "state " plus ProofStore::StateText as ListResource writes
            // them. Any other state ends the wait, failures included.
            if (state != "state waiting to be made" && state != "state being made") break;
        }
        // Leaves `state` empty if the deadline passes, which is how the message below tells a
        // timeout from a reported state.
        state.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    // From here a failure sets `status` instead of returning, so the job is cancelled and the
    // connection closed on either outcome.
    int status = 0;
    if (state != "state ready") {
        std::string reason = state.empty() ? "it was not made in time" : state.substr(6);
        // "\nreason " is 8 characters long, so the text starts at `at + 8` and runs to the line's
        // end, just as substr(6) above drops "state ".
        const size_t at = list.find("\nreason ");
        if (at != std::string::npos)
            reason += ": " + list.substr(at + 8, list.find('\n', at + 8) - at - 8);
        std::fprintf(stderr, "%s: No proof of %s: %s\n", base, file, reason.c_str());
        status = 1;
    }
    std::istringstream lines(list);
    std::string line;
    while (status == 0 && std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind, card, value;
        // "card 1 3" is card 1 with three copies, and "file 1 card1-front.png" a picture of card
        // 1. Words split at white space, so file names must have none.
        words >> kind >> card >> value;
        if (kind == "card") {
            std::printf("card %s: %s %s\n", card.c_str(), value.c_str(),
                        value == "1" ? "copy" : "copies");
        } else if (kind == "file") {
            std::string png;
            const std::string path = std::string(folder) + "/" + value;
            std::ofstream out;
            // The file is opened only after the GET succeeded, so a failed fetch leaves no empty
            // picture behind. A failed open makes the write fail too, and one test covers both.
            if (Get(http, "/proof/image" + query + "&file=" + value, &png) != HTTP_STATUS_OK ||
                !(out.open(path, std::ios::binary),
                  out.write(png.data(), (std::streamsize)png.size()))) {
                std::fprintf(stderr, "%s: %s cannot be written\n", base, path.c_str());
                status = 1;
            }
        }
    }
    // The proof's job is not printed.
    CancelJob(http, printerUri, jobId);
    httpClose(http);
    return status;
}
