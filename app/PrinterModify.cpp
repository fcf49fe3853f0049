/*
 * Gives a PAPPL printer a new device URI by deleting it and making it again under the same id and
 * name, and sends the command-line request that asks for this. On the server, Handle checks a
 * request and hands it to Recreate, which copies the settings out with Read, deletes the printer,
 * creates it on the new URI and puts the settings back with Write. On the client, Command finds
 * the printer over a local or named connection, sends device-uri alone, then removes "-v URI" from
 * argv for PAPPL. After the deletion the Settings copy is the sole source of the old values, so a
 * setting absent from Read or Write is lost.
 */
#include "PrinterModify.h"

#include <cups/cups.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "JobQueue.h"

namespace {

// --- the server's side -------------------------------------------------------

// Everything of a printer that is kept when it is made again.
struct Settings {
    int id = 0;
    std::string name, driver, deviceId, deviceUri;
    std::string dnssdName, location, geoLocation, organization, organizationalUnit, printGroup;
    // This C structure and `data` below have no initialiser here; Read zeroes both before PAPPL
    // fills them.
    pappl_contact_t contact;
    int maxActive = 0, maxCompleted = 0, maxPreserved = 0;
    int nextJobId = 0, impressions = 0;
    bool accepting = true, holding = false, paused = false, isDefault = false;
    pappl_pr_driver_data_t data;
    std::vector<std::pair<std::string, std::string>> vendor;  // NAME and its NAME-default
    std::vector<pappl_supply_t> supplies;
};

// Adapts the PAPPL getters that fill a caller's buffer, so that Read can pass each by name. A null
// result becomes "", and the value is copied out before the local buffer goes away.
std::string Text(char* (*get)(pappl_printer_t*, char*, size_t), pappl_printer_t* printer) {
    char buffer[1024];
    const char* value = get(printer, buffer, sizeof(buffer));
    return value ? value : "";
}

// Takes copies only, no pointers into the printer's own strings, because the result must outlive
// the printer. It must run before Recreate disables the printer, or `accepting` would be read as
// false.
Settings Read(pappl_printer_t* printer) {
    Settings s;
    s.id = papplPrinterGetID(printer);
    s.name = papplPrinterGetName(printer);
    s.driver = papplPrinterGetDriverName(printer);
    const char* deviceId = papplPrinterGetDeviceID(printer);
    s.deviceId = deviceId ? deviceId : "";
    s.deviceUri = papplPrinterGetDeviceURI(printer);
    s.dnssdName = Text(papplPrinterGetDNSSDName, printer);
    s.location = Text(papplPrinterGetLocation, printer);
    s.geoLocation = Text(papplPrinterGetGeoLocation, printer);
    s.organization = Text(papplPrinterGetOrganization, printer);
    s.organizationalUnit = Text(papplPrinterGetOrganizationalUnit, printer);
    s.printGroup = Text(papplPrinterGetPrintGroup, printer);
    std::memset(&s.contact, 0, sizeof(s.contact));
    papplPrinterGetContact(printer, &s.contact);
    s.maxActive = papplPrinterGetMaxActiveJobs(printer);
    s.maxCompleted = papplPrinterGetMaxCompletedJobs(printer);
    s.maxPreserved = papplPrinterGetMaxPreservedJobs(printer);
    s.nextJobId = papplPrinterGetNextJobID(printer);
    s.impressions = papplPrinterGetImpressionsCompleted(printer);
    s.accepting = papplPrinterIsAcceptingJobs(printer);
    s.holding = papplPrinterIsHoldingNewJobs(printer);
    // Stopped with no job: paused by its administrator (not by the job queue for
    // the moment between two jobs).
    s.paused =
        papplPrinterGetState(printer) == IPP_PSTATE_STOPPED && !JobQueue::PausedByQueue(printer);
    pappl_system_t* system = papplPrinterGetSystem(printer);
    s.isDefault = papplSystemGetDefaultPrinterID(system) == s.id;
    std::memset(&s.data, 0, sizeof(s.data));
    papplPrinterGetDriverData(printer, &s.data);
    // The attributes are a set owned here, freed below once the vendor values are copied out as
    // text.
    ipp_t* attrs = papplPrinterGetDriverAttributes(printer);
    for (int i = 0; i < s.data.num_vendor; ++i) {
        // A vendor option "x" has its value in "x-default". One without that attribute is left
        // out, so Write does not pass a value for it.
        std::string key = std::string(s.data.vendor[i]) + "-default";
        ipp_attribute_t* attr = ippFindAttribute(attrs, key.c_str(), IPP_TAG_ZERO);
        if (!attr) continue;
        char value[1024];
        // The value is kept as text whatever its IPP type, since Write hands it on as a CUPS
        // option, which is a pair of strings.
        ippAttributeString(attr, value, sizeof(value));
        s.vendor.emplace_back(s.data.vendor[i], value);
    }
    ippDelete(attrs);
    // The first call, with no room given, only asks for the count. The second fills the array,
    // which is then resized to the count that call returns.
    int count = papplPrinterGetSupplies(printer, 0, nullptr);
    if (count > 0) {
        s.supplies.resize((size_t)count);
        s.supplies.resize((size_t)papplPrinterGetSupplies(printer, count, s.supplies.data()));
    }
    return s;
}

// Puts the settings back on a printer made anew (its driver callback has set
// the driver's own values).
void Write(pappl_printer_t* printer, Settings& s) {
    papplPrinterSetDNSSDName(printer, s.dnssdName.c_str());
    papplPrinterSetLocation(printer, s.location.c_str());
    // Text turned a null location into "", so an empty string is turned back into null here.
    papplPrinterSetGeoLocation(printer, s.geoLocation.empty() ? nullptr : s.geoLocation.c_str());
    papplPrinterSetOrganization(printer, s.organization.c_str());
    papplPrinterSetOrganizationalUnit(printer, s.organizationalUnit.c_str());
    // PAPPL does not free a print group when it deletes the printer: set only when used.
    if (!s.printGroup.empty()) papplPrinterSetPrintGroup(printer, s.printGroup.c_str());
    papplPrinterSetContact(printer, &s.contact);
    papplPrinterSetMaxActiveJobs(printer, s.maxActive);
    papplPrinterSetMaxCompletedJobs(printer, s.maxCompleted);
    papplPrinterSetMaxPreservedJobs(printer, s.maxPreserved);
    // Job numbers go on from where the old printer stopped instead of starting over, and the
    // impressions count below is carried over likewise.
    papplPrinterSetNextJobID(printer, s.nextJobId);
    papplPrinterSetImpressionsCompleted(printer, s.impressions);
    // Through cupsAddOption: libcups looks options up by bisection in the order
    // it keeps them in (an array of another order loses values).
    cups_option_t* vendor = nullptr;
    // cupsAddOption returns the new count and may move the array, so both must be taken from each
    // call. A name added twice keeps its last value.
    int numVendor = 0;
    for (auto& v : s.vendor)
        numVendor = cupsAddOption(v.first.c_str(), v.second.c_str(), numVendor, &vendor);
    papplPrinterSetDriverDefaults(printer, &s.data, numVendor, vendor);
    cupsFreeOptions(numVendor, vendor);
    // The media loaded in each source is set by a call of its own, with one entry for each of the
    // num_source sources.
    papplPrinterSetReadyMedia(printer, s.data.num_source, s.data.media_ready);
    if (!s.supplies.empty())
        papplPrinterSetSupplies(printer, (int)s.supplies.size(), s.supplies.data());
    // Only what differs from a newly made printer is applied: it accepts jobs, holds none and is
    // not paused. The default printer is set by id, which is the same as before because Recreate
    // passes the old one to papplPrinterCreate.
    if (!s.accepting) papplPrinterDisable(printer);
    if (s.holding) papplPrinterHoldNewJobs(printer);
    if (s.paused) papplPrinterPause(printer);
    if (s.isDefault) papplSystemSetDefaultPrinterID(papplPrinterGetSystem(printer), s.id);
}

// The device-uri of a request's printer group, or null; `others` tells whether
// the group holds other attributes too.
ipp_attribute_t* DeviceUri(ipp_t* request, bool* others) {
    // Attributes of other groups, such as printer-uri in the operation group, do not count as
    // `others`. Entries without a name separate groups and are skipped before strcmp could get a
    // null. If device-uri occurs twice, the last one is returned.
    ipp_attribute_t* found = nullptr;
    *others = false;
    for (ipp_attribute_t* a = ippFirstAttribute(request); a; a = ippNextAttribute(request)) {
        if (ippGetGroupTag(a) != IPP_TAG_PRINTER || !ippGetName(a)) continue;
        if (std::strcmp(ippGetName(a), "device-uri") == 0)
            found = a;
        else
            *others = true;
    }
    return found;
}

// --- the sub-command's side ----------------------------------------------------

const char* BaseName(const char* argv0) {
    // "/usr/bin/app" gives "app"; a name without a slash is returned whole. The result points into
    // argv[0], so it lives as long as that does.
    const char* slash = std::strrchr(argv0, '/');
    return slash ? slash + 1 : argv0;
}

// The server's local socket, where PAPPL's own client sub-commands look for it
// (measured): $SNAP_COMMON/NAME.sock when SNAP_COMMON is set; else
// /tmp/NAMEUID.sock for a user other than root, then /run/NAME.sock.
http_t* ConnectLocal(const char* base) {
    // For base "app" and user 1000 the list is /tmp/app1000.sock, then /run/app.sock; for root
    // only the second. With SNAP_COMMON set, its one path is the whole list.
    std::vector<std::string> paths;
    const char* snap = std::getenv("SNAP_COMMON");
    if (snap) {
        paths.push_back(std::string(snap) + "/" + base + ".sock");
    } else {
        if (getuid() != 0)
            paths.push_back(std::string("/tmp/") + base + std::to_string((int)getuid()) + ".sock");
        paths.push_back(std::string("/run/") + base + ".sock");
    }
    // The first socket that answers is used, so the order of the list is the order of preference.
    // Each attempt may take up to 30 seconds (30000 ms).
    for (const std::string& path : paths)
        if (http_t* http = httpConnect2(path.c_str(), 0, nullptr, AF_LOCAL,
                                        HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr))
            return http;
    return nullptr;
}

// A server named with "-u ipp://HOST:PORT/..." (ipps: encrypted).
http_t* ConnectUri(const char* uri) {
    // Only scheme, host and port are used; the path is dropped, since FindPrinter asks the server
    // for the printer's own. A malformed URI gives null, which Command reports in the same way as
    // a server that does not answer.
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof(scheme), user, sizeof(user), host,
                        sizeof(host), &port, resource, sizeof(resource)) < HTTP_URI_STATUS_OK)
        return nullptr;
    return httpConnect2(
        host, port, nullptr, AF_UNSPEC,
        std::strcmp(scheme, "ipps") == 0 ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_IF_REQUESTED, 1,
        30000, nullptr);
}

// IPP wants the target URI right after the charset and language, which ippNewRequest has already
// added, so it goes in before the user name. `target` is "system-uri" or "printer-uri". The
// request belongs to the caller until cupsDoRequest, which frees it.
ipp_t* NewRequest(ipp_op_t op, const char* target, const char* uri) {
    ipp_t* request = ippNewRequest(op);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, target, nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    return request;
}

// The printer-uri of the printer named `name` (PAPPL makes its resource path
// from the name), "" when the server has none of that name.
std::string FindPrinter(http_t* http, const char* name) {
    ipp_t* request = NewRequest(IPP_OP_GET_PRINTERS, "system-uri", "ipp://localhost/ipp/system");
    static const char* const kWanted[] = {"printer-name", "printer-uri-supported"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                  kWanted);
    // When the request fails the response is null; the loop then finds no attribute and the result
    // is "", as for an unknown name.
    ipp_t* response = cupsDoRequest(http, request, "/ipp/system");
    std::string uri, current, currentUri;
    for (ipp_attribute_t* a = ippFirstAttribute(response); a && uri.empty();
         a = ippNextAttribute(response)) {
        const char* attrName = ippGetName(a);
        if (!attrName) {  // the end of one printer's group
            // Forgets both values, so that the name of one printer is not paired with the URI of
            // the next.
            current.clear();
            currentUri.clear();
            continue;
        }
        if (std::strcmp(attrName, "printer-name") == 0)
            current = ippGetString(a, 0, nullptr);
        else if (std::strcmp(attrName, "printer-uri-supported") == 0)
            currentUri = ippGetString(a, 0, nullptr);
        // Tested after each attribute because the name and the URI may come in either order. The
        // name must match exactly, upper and lower case included.
        if (current == name && !currentUri.empty()) uri = currentUri;
    }
    ippDelete(response);
    return uri;
}

}  // namespace

pappl_printer_t* PrinterModify::Recreate(pappl_printer_t* printer, const char* deviceUri,
                                         std::string* reason) {
    pappl_system_t* system = papplPrinterGetSystem(printer);
    Settings s = Read(printer);
    // No job can start or arrive from here on (papplPrinterDelete would cancel it).
    papplPrinterDisable(printer);
    // Processing with no active job: a job's thread is still ending (closing the
    // device); the printer is not deleted under it.
    const int active = papplPrinterGetNumberOfActiveJobs(printer);
    if (active > 0 || papplPrinterGetState(printer) == IPP_PSTATE_PROCESSING) {
        // A refused change leaves the printer as it was: it accepts jobs again only if it did so
        // before.
        if (s.accepting) papplPrinterEnable(printer);
        *reason = "The device URI of \"" + s.name +
                  "\" cannot be changed while it has jobs queued or printing (" +
                  (active > 0 ? std::to_string(active) + " active job" + (active == 1 ? "" : "s")
                              : std::string("a job is ending")) +
                  "): wait until they are done or cancel them, then try again.";
        return nullptr;
    }
    // From here on `printer` is no longer valid and everything comes from `s`. The old printer
    // goes first because the new one takes over its id and name.
    papplPrinterDelete(printer);
    pappl_printer_t* made = papplPrinterCreate(system, s.id, s.name.c_str(), s.driver.c_str(),
                                               s.deviceId.c_str(), deviceUri);
    // errno is put into the reason at once, before the second papplPrinterCreate can overwrite it.
    if (!made) {
        *reason = std::string("PAPPL could not make the printer on the new device URI: ") +
                  std::strerror(errno);
        made = papplPrinterCreate(system, s.id, s.name.c_str(), s.driver.c_str(),
                                  s.deviceId.c_str(), s.deviceUri.c_str());
        if (!made) {
            papplLog(system, PAPPL_LOGLEVEL_ERROR,
                     "Printer \"%s\" could not be made again on its old device URI %s (%s): add "
                     "it again.",
                     s.name.c_str(), s.deviceUri.c_str(), std::strerror(errno));
            *reason += "; it could not be made again on its old one either: add it again";
            return nullptr;
        }
        // The printer exists again with its settings, but null is still returned: the change asked
        // for did not happen, and the caller must report the reason.
        Write(made, s);
        return nullptr;
    }
    Write(made, s);
    papplLogPrinter(made, PAPPL_LOGLEVEL_INFO, "Device URI changed from %s to %s.",
                    s.deviceUri.c_str(), deviceUri);
    return made;
}

// False means that nothing was answered and PAPPL must do it; true means that a response has been
// set, be it success or an error.
bool PrinterModify::Handle(pappl_client_t* client) {
    if (papplClientGetOperation(client) != IPP_OP_CUPS_ADD_MODIFY_PRINTER) return false;
    pappl_printer_t* printer = papplClientGetPrinter(client);
    ipp_t* request = papplClientGetRequest(client);
    if (!printer || !request) return false;
    bool others = false;
    ipp_attribute_t* attr = DeviceUri(request, &others);
    if (!attr) {
        papplClientRespondIPP(client, IPP_STATUS_ERROR_BAD_REQUEST,
                              "Only the device-uri of a printer is changed with this request.");
        return true;
    }
    // HTTP_STATUS_CONTINUE is the one value that grants access. Unauthorized becomes "not
    // authenticated", which tells the client that it may try again with credentials; other values
    // become a plain refusal.
    const http_status_t auth = papplClientIsAuthorized(client);
    if (auth != HTTP_STATUS_CONTINUE) {
        papplClientRespondIPP(client,
                              auth == HTTP_STATUS_UNAUTHORIZED ? IPP_STATUS_ERROR_NOT_AUTHENTICATED
                                                               : IPP_STATUS_ERROR_NOT_AUTHORIZED,
                              "Changing a printer's device URI needs an administrator (%s).",
                              httpStatus(auth));
        return true;
    }
    const char* uri = ippGetString(attr, 0, nullptr);
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    // The order matters: the type, count and null checks come before httpSeparateURI reads the
    // string. The parts it splits off are not used, only whether the URI can be split.
    if (ippGetValueTag(attr) != IPP_TAG_URI || ippGetCount(attr) != 1 || !uri ||
        httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof(scheme), user, sizeof(user), host,
                        sizeof(host), &port, resource, sizeof(resource)) < HTTP_URI_STATUS_OK ||
        !papplDeviceIsSupported(uri)) {
        papplClientRespondIPP(client, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES,
                              "\"%s\" is not a device URI of this server (socket://, usb:// or "
                              "file://).",
                              uri ? uri : "");
        return true;
    }
    // Recreate changes nothing but the URI, so other attributes are refused rather than accepted
    // and ignored.
    if (others) {
        papplClientRespondIPP(client, IPP_STATUS_ERROR_BAD_REQUEST,
                              "device-uri is set alone, without other printer attributes.");
        return true;
    }
    // A copy, because the success message is written after Recreate has deleted the printer that
    // owns the name.
    const std::string name = papplPrinterGetName(printer);
    // The same URI counts as success without making the printer again, so it is accepted even
    // while jobs are active.
    if (std::strcmp(uri, papplPrinterGetDeviceURI(printer)) == 0) {
        papplClientRespondIPP(client, IPP_STATUS_OK, "The device URI of \"%s\" is %s already.",
                              name.c_str(), uri);
        return true;
    }
    std::string reason;
    if (!Recreate(printer, uri, &reason)) {
        papplClientRespondIPP(client, IPP_STATUS_ERROR_NOT_POSSIBLE, "%s", reason.c_str());
        return true;
    }
    papplClientRespondIPP(client, IPP_STATUS_OK, "The device URI of \"%s\" is %s now.",
                          name.c_str(), uri);
    return true;
}

// The connection belongs to the caller, who ends it with httpClose.
http_t* PrinterModify::Connect(const char* base, const char* server) {
    return server ? ConnectUri(server) : ConnectLocal(base);
}

int PrinterModify::Command(int* argc, char* argv[]) {
    if (*argc < 2 || std::strcmp(argv[1], "modify") != 0) return -1;
    const char* printer = nullptr;
    const char* server = nullptr;
    int uriAt = -1;
    // Each known option skips its value, so the "-v" in "-o -v" is not taken for an option. The
    // loop stops before the last argument, which could have no value after it. A repeated option
    // keeps its last value, and uriAt is the index of the URI, not of "-v".
    for (int i = 2; i + 1 < *argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "-d") == 0)
            printer = argv[++i];
        else if (std::strcmp(a, "-u") == 0)
            server = argv[++i];
        else if (std::strcmp(a, "-v") == 0)
            uriAt = ++i;
        else if (std::strcmp(a, "-o") == 0 || std::strcmp(a, "-m") == 0 ||
                 std::strcmp(a, "-n") == 0 || std::strcmp(a, "-j") == 0)
            ++i;
    }
    // Without "-d" PAPPL says what is missing.
    if (uriAt < 0 || !printer) return -1;
    const char* base = BaseName(argv[0]);
    const char* uri = argv[uriAt];
    http_t* http = Connect(base, server);
    if (!http) {
        std::fprintf(stderr,
                     "%s: The device URI cannot be changed: no server answers (start it with "
                     "\"%s server\").\n",
                     base, base);
        return 1;
    }
    const std::string printerUri = FindPrinter(http, printer);
    if (printerUri.empty()) {
        std::fprintf(stderr, "%s: No printer named \"%s\".\n", base, printer);
        httpClose(http);
        return 1;
    }
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    // Only the path is needed from the printer's URI: the request goes over the connection already
    // open, whatever host the URI names.
    httpSeparateURI(HTTP_URI_CODING_NONE, printerUri.c_str(), scheme, sizeof(scheme), user,
                    sizeof(user), host, sizeof(host), &port, resource, sizeof(resource));
    ipp_t* request = NewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER, "printer-uri", printerUri.c_str());
    // In the printer group and alone there, as Handle requires.
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, uri);
    ippDelete(cupsDoRequest(http, request, resource));
    // The outcome is read from the CUPS status, not from the response, which is already freed.
    // Successful statuses run from 0 to OK_CONFLICTING (2), while errors such as a bad request
    // start at 0x0400.
    const bool ok = cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
    if (!ok) std::fprintf(stderr, "%s: %s\n", base, cupsLastErrorString());
    httpClose(http);
    // On failure PAPPL does not run, so the other options are not set either. On success the
    // arguments after the URI move down two places with the closing null: in "app modify -d P -v
    // URI" argc goes from 6 to 4 and argv[4] becomes null.
    if (!ok) return 1;
    // The other options go to PAPPL's own "modify".
    for (int i = uriAt - 1; i + 2 <= *argc; ++i) argv[i] = argv[i + 2];
    *argc -= 2;
    return -1;
}
