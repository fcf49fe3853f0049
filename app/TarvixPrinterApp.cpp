// tarvix-printer-app: the TARVIX card printers as driverless IPP Everywhere
// printers, on PAPPL's main loop (sub-commands server, add, printers, drivers,
// submit, status, options, shutdown, ...).
//
// The job settings of a printer are its vendor attributes, rows of the same job
// option table the CUPS filter reads its PPD through; the pages go through the
// filter's card pipeline (CardJob).
#include <lzo/lzo1x.h>
#include <malloc.h>
#include <pappl/pappl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CardJob.h"
#include "DefaultsPage.h"
#include "DeviceWatch.h"
#include "Housekeeper.h"
#include "IppOperations.h"
#include "JobContext.h"
#include "JobQueue.h"
#include "Log/Log.h"
#include "PrinterIcons.h"
#include "PrinterModify.h"
#include "ProofCommand.h"
#include "ProofStore.h"
#include "StateFile.h"
#include "TarvixDrivers.h"

#ifndef TARVIX_APP_VERSION
#define TARVIX_APP_VERSION "1.0.0"
#endif

namespace {

const char* const kName = "tarvix-printer-app";
const char* const kFooter = "TARVIX card printers. Printer Application " TARVIX_APP_VERSION
                            " on <a href=\"https://www.msweet.org/pappl\">PAPPL</a>.";
// The Avahi daemon's socket: without the daemon PAPPL cannot browse DNS-SD, and
// its device list (the "devices" sub-command, the "Add Printer" web page) stops
// the program.
const char* const kAvahiSocket = "/run/avahi-daemon/socket";
const char* const kNoAvahi =
    "DNS-SD is not available (the Avahi daemon does not run), so network printers "
    "cannot be looked for. Add a printer with a device URI instead, for example: "
    "tarvix-printer-app add -d card -m t510c -v socket://192.0.2.10";

bool AvahiRuns() {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr;
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", kAvahiSocket);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    close(fd);
    return ok;
}

// --- printer callbacks -----------------------------------------------------

void Identify(pappl_printer_t* printer, pappl_identify_actions_t /*actions*/, const char* message) {
    // The card printers have no identify command: the request is logged.
    papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify-Printer: %s",
                    message && *message ? message : "(no message)");
}

// The printer's supply for printer-supply and the web page: the ribbon, whose
// level the printers do not report.
bool Status(pappl_printer_t* printer) {
    pappl_supply_t supply;
    if (papplPrinterGetSupplies(printer, 1, &supply) > 0) return true;
    std::memset(&supply, 0, sizeof(supply));
    supply.color = PAPPL_SUPPLY_COLOR_MULTIPLE;
    std::snprintf(supply.description, sizeof(supply.description), "Ribbon");
    supply.is_consumed = true;
    supply.level = -1;
    supply.type = PAPPL_SUPPLY_TYPE_INK_RIBBON;
    papplPrinterSetSupplies(printer, 1, &supply);
    return true;
}

pappl_pr_driver_data_t Callbacks() {
    pappl_pr_driver_data_t cb;
    std::memset(&cb, 0, sizeof(cb));
    cb.identify_cb = Identify;
    cb.status_cb = Status;
    cb.rstartjob_cb = CardJob::StartJob;
    cb.rstartpage_cb = CardJob::StartPage;
    cb.rwriteline_cb = CardJob::WriteLine;
    cb.rendpage_cb = CardJob::EndPage;
    cb.rendjob_cb = CardJob::EndJob;
    cb.printfile_cb = CardJob::PrintRasterFile;
    return cb;
}

// --- system ----------------------------------------------------------------

bool NoAvahiPage(pappl_client_t* client, void*) {
    if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "text/html", 0, 0)) return false;
    papplClientHTMLHeader(client, "Add Printer", 0);
    papplClientHTMLPrintf(client,
                          "<div class=\"content\"><div class=\"row\"><div class=\"col-12\">"
                          "<h1 class=\"title\">Add Printer</h1><p>%s</p></div></div></div>\n",
                          kNoAvahi);
    papplClientHTMLFooter(client);
    return true;
}

pappl_loglevel_t LogLevel(const char* value) {
    if (!value) return PAPPL_LOGLEVEL_WARN;
    struct {
        const char* name;
        pappl_loglevel_t level;
    } levels[] = {{"fatal", PAPPL_LOGLEVEL_FATAL},
                  {"error", PAPPL_LOGLEVEL_ERROR},
                  {"warn", PAPPL_LOGLEVEL_WARN},
                  {"info", PAPPL_LOGLEVEL_INFO},
                  {"debug", PAPPL_LOGLEVEL_DEBUG}};
    for (auto& l : levels)
        if (std::strcmp(value, l.name) == 0) return l.level;
    return PAPPL_LOGLEVEL_WARN;
}

pappl_soptions_t ServerOptions(const char* value) {
    int options = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE |
                  PAPPL_SOPTIONS_WEB_LOG | PAPPL_SOPTIONS_WEB_SECURITY;
    if (!value) return (pappl_soptions_t)options;
    struct {
        const char* name;
        int set, clear;
    } words[] = {
        {"dnssd-host", PAPPL_SOPTIONS_DNSSD_HOST, 0},
        {"no-multi-queue", 0, PAPPL_SOPTIONS_MULTI_QUEUE},
        {"raw-socket", PAPPL_SOPTIONS_RAW_SOCKET, 0},
        {"usb-printer", PAPPL_SOPTIONS_USB_PRINTER, 0},
        {"no-web-interface", 0, PAPPL_SOPTIONS_WEB_INTERFACE},
        {"web-log", PAPPL_SOPTIONS_WEB_LOG, 0},
        {"web-network", PAPPL_SOPTIONS_WEB_NETWORK, 0},
        {"web-remote", PAPPL_SOPTIONS_WEB_REMOTE, 0},
        {"web-security", PAPPL_SOPTIONS_WEB_SECURITY, 0},
        {"web-tls", PAPPL_SOPTIONS_WEB_TLS, 0},
        {"no-tls", PAPPL_SOPTIONS_NO_TLS, 0},
    };
    std::string list = value;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string word = list.substr(start, end - start);
        for (auto& w : words)
            if (word == w.name) options = (options | w.set) & ~w.clear;
        start = end + 1;
    }
    return (pappl_soptions_t)options;
}

// Made the way PAPPL's own default system is, from the same "-o" options
// (server-options, server-name, server-hostname, server-port, listen-hostname,
// spool-directory, log-file, log-level, auth-service), plus the footer, the
// names of the vendor attributes and, without Avahi, an "Add Printer" page that
// says why network printers cannot be looked for.
pappl_system_t* MakeSystem(int numOptions, cups_option_t* options, void* callbacks) {
    const char* snap = std::getenv("SNAP_COMMON");
    std::string spool;
    if (const char* dir = cupsGetOption("spool-directory", numOptions, options)) {
        spool = dir;
    } else if (snap && *snap) {
        spool = std::string(snap) + "/" + kName + ".d";
    } else if (getuid() == 0) {
        spool = std::string("/var/spool/") + kName;
    } else {
        const char* tmp = std::getenv("TMPDIR");
        spool = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + kName +
                std::to_string((int)getuid()) + ".d";
    }
    std::string logfile = "-";
    if (const char* file = cupsGetOption("log-file", numOptions, options))
        logfile = file;
    else if (snap && *snap)
        logfile = std::string(snap) + "/" + kName + ".log";
    int port = 0;
    if (const char* value = cupsGetOption("server-port", numOptions, options))
        port = std::atoi(value);
    const char* name = cupsGetOption("server-name", numOptions, options);

    pappl_system_t* system = papplSystemCreate(
        ServerOptions(cupsGetOption("server-options", numOptions, options)),
        name ? name : "TARVIX Card Printers", port, "_print,_universal", spool.c_str(),
        logfile.c_str(), LogLevel(cupsGetOption("log-level", numOptions, options)),
        cupsGetOption("auth-service", numOptions, options), false);
    if (!system) return nullptr;
    if (const char* host = cupsGetOption("server-hostname", numOptions, options))
        papplSystemSetHostName(system, host);
    papplSystemAddListeners(system, cupsGetOption("listen-hostname", numOptions, options));
    papplSystemSetFooterHTML(system, kFooter);
    pappl_version_t version;
    std::memset(&version, 0, sizeof(version));
    std::snprintf(version.name, sizeof(version.name), "%s", kName);
    std::snprintf(version.sversion, sizeof(version.sversion), "%s", TARVIX_APP_VERSION);
    std::sscanf(TARVIX_APP_VERSION, "%hu.%hu.%hu", &version.version[0], &version.version[1],
                &version.version[2]);
    papplSystemSetVersions(system, 1, &version);
    // PAPPL takes the names of the vendor attributes, the card sizes and the
    // rendering intent from the strings of the page's language alone, and
    // PAPPL 1.3.1 has pages in German, Spanish, French, Italian, Japanese, Polish
    // and Turkish too: in those the IPP names showed. There the options are named
    // in English, in pages of that language.
    static const char* const kLanguages[][2] = {
        {"/en.strings", "en"}, {"/de.strings", "de"}, {"/es.strings", "es"}, {"/fr.strings", "fr"},
        {"/it.strings", "it"}, {"/ja.strings", "ja"}, {"/pl.strings", "pl"}, {"/tr.strings", "tr"}};
    static const std::string strings = tarvix::EnglishStrings() + ProofStore::EnglishStrings();
    for (const auto& language : kLanguages)
        papplSystemAddStringsData(system, language[0], language[1], strings.c_str());
    // The printers' icon in the pages' top bar and as their favicon.
    papplSystemAddResourceData(system, "/navicon.png", "image/png", tarvix::kPrinterIcons[0].data,
                               tarvix::kPrinterIcons[0].size);
    papplSystemAddResourceData(system, "/favicon.png", "image/png", tarvix::kPrinterIcons[1].data,
                               tarvix::kPrinterIcons[1].size);

    static std::vector<pappl_pr_driver_t> drivers = tarvix::DriverList();
    // PDF has no filter of PAPPL's own: pages are rendered with Poppler (CardJob::PrintPdf).
    papplSystemAddMIMEFilter(system, "application/pdf", "image/pwg-raster", CardJob::PrintPdf,
                             nullptr);
    // JPEG and PNG are read by the application's own filter (CardJob::PrintImage),
    // never by PAPPL's image code. A filter to the driver's format is the one
    // PAPPL picks before its own filters to "image/pwg-raster".
    for (const char* format : {"image/jpeg", "image/png"})
        papplSystemAddMIMEFilter(system, format, CardJob::SPOOLED_RASTER_FORMAT,
                                 CardJob::PrintImage, nullptr);
    // Every printer's "Printing Defaults" page is the application's (DefaultsPage.h).
    papplSystemSetPrinterDrivers(system, (int)drivers.size(), drivers.data(), nullptr,
                                 DefaultsPage::PrinterCreated, tarvix::DriverCallback, callbacks);
    if (!AvahiRuns()) {
        papplLog(system, PAPPL_LOGLEVEL_WARN, "%s", kNoAvahi);
        papplSystemAddResourceCallback(system, "/addprinter", "text/html", NoAvahiPage, nullptr);
    }
    IppOperations::Install(system);
    JobQueue::Install(system);
    DeviceWatch::Install(system);
    StateFile::Install(system);
    ProofStore::Install(system);
    Housekeeper::Start(system);
    return system;
}

}  // namespace

int main(int argc, char* argv[]) {
    // The pipeline's diagnostics belong to jobs (CardJob makes each job's context);
    // outside a job there is nothing to log, and no log file of the filter's.
    JobContext::Process().SetLogsToFile(false);
    JobContext::Process().SetLogLevel(log4z::LOG_LEVEL_FATAL + 1);
    // Every job runs on a thread of its own, and glibc gives threads arenas of their
    // own (up to eight per core), each keeping what its jobs freed: the process grew
    // with every new thread that printed. A few arenas serve the printers that print
    // at the same time; CardJob gives back what a job freed at its end.
    mallopt(M_ARENA_MAX, 4);
    if (lzo_init() != LZO_E_OK) {
        std::fprintf(stderr, "%s: the LZO library cannot be used\n", kName);
        return 1;
    }
    // "modify -v" changes a printer's device URI (PAPPL's own sub-command drops it).
    int modified = PrinterModify::Command(&argc, argv);
    if (modified >= 0) return modified;
    // "proof" writes the pictures of a document's cards as the printer would print it.
    int proofed = ProofCommand::Run(argc, argv);
    if (proofed >= 0) return proofed;
    // PAPPL's device list stops the program without the Avahi daemon.
    if (argc > 1 && std::strcmp(argv[1], "devices") == 0 && !AvahiRuns()) {
        std::fprintf(stderr, "%s: %s\n", kName, kNoAvahi);
        return 1;
    }
    // The printer callbacks reach the driver callback (and the system callback) as
    // the main loop's context.
    std::vector<pappl_pr_driver_t> drivers = tarvix::DriverList();
    static pappl_pr_driver_data_t callbacks = Callbacks();
    return papplMainloop(argc, argv, TARVIX_APP_VERSION, kFooter, (int)drivers.size(),
                         drivers.data(), nullptr, tarvix::DriverCallback, nullptr, nullptr,
                         MakeSystem, nullptr, &callbacks);
}
