#include "DeviceWatch.h"

#include <cups/cups.h>
#include <netdb.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FolderDevice.h"
#include "Housekeeper.h"

namespace {

// The message PAPPL gives a job when it starts it.
const char* const kJobPrinting = "Job printing.";

// Text of a C library error as part of a sentence: "connection refused".
std::string Lowered(const char* text) {
    std::string out = text ? text : "unknown error";
    if (!out.empty()) out[0] = (char)std::tolower((unsigned char)out[0]);
    return out;
}

// The host and port of a socket:// URI (port 9100 when it names none); false
// for another scheme or a socket:// URI without a host or with a bad port.
bool SocketAddress(const char* uri, std::string* host, int* port) {
    if (!uri || strncasecmp(uri, "socket://", 9) != 0) return false;
    char scheme[32], user[256], name[256], resource[256];
    int number = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof(scheme), user, sizeof(user), name,
                        sizeof(name), &number, resource, sizeof(resource)) < HTTP_URI_STATUS_OK ||
        !name[0] || number < 1 || number > 65535)
        return false;
    *host = name;
    *port = number;
    return true;
}

// "host:port", an IPv6 address in brackets.
std::string Endpoint(const std::string& host, int port) {
    bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// Connects to host:port without blocking longer than `timeoutMs` in all; "" when
// a connection was made (and closed at once), else why none was.
std::string Connect(const std::string& host, int port, int timeoutMs) {
    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (rc != 0) return Lowered(rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string reason = "no address";
    for (addrinfo* a = list; a; a = a->ai_next) {
        int fd =
            socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            reason = Lowered(std::strerror(errno));
            continue;
        }
        int error = 0;
        if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            error = errno;
            while (error == EINPROGRESS || error == EINTR) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                deadline - std::chrono::steady_clock::now())
                                .count();
                if (left <= 0) {
                    error = ETIMEDOUT;
                    break;
                }
                pollfd p = {fd, POLLOUT, 0};
                int ready = poll(&p, 1, (int)left);
                if (ready < 0) {
                    error = errno;
                    continue;
                }
                if (ready == 0) {
                    error = ETIMEDOUT;
                    break;
                }
                socklen_t len = sizeof(error);
                if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
            }
        }
        close(fd);
        if (error == 0) {
            freeaddrinfo(list);
            return std::string();
        }
        reason = error == ETIMEDOUT
                     ? "no answer within " + std::to_string(timeoutMs / 1000) + " seconds"
                     : Lowered(std::strerror(error));
        if (std::chrono::steady_clock::now() >= deadline) break;
    }
    freeaddrinfo(list);
    return reason;
}

// One connect attempt on a thread of its own; the watch reads it on its round.
struct Probe {
    std::mutex lock;
    bool done = false;
    std::string reason;  // "" when it connected
};

// What the watch knows and has changed of one waiting printer. Only the watch's
// round on the housekeeping thread reads or writes it.
struct Watch {
    pappl_printer_t* printer = nullptr;  // tells apart a printer made again with the same id
    std::shared_ptr<Probe> probe;        // the attempt under way
    bool tried = false;                  // an attempt has ended
    bool answered = false;               // the last one connected
    std::string reason;                  // why the last one did not
    time_t triedAt = 0;
    std::string shown;          // the message shown, "" none
    bool addedOffline = false;  // "offline" was added by the watch
    std::set<int> jobs;         // jobs given the message
    bool seen = false;          // the printer was there in this round
};

// Never destroyed: a probe thread may outlive the main loop.
std::map<int, Watch>& Watches() {
    static auto* watches = new std::map<int, Watch>();
    return *watches;
}

void StartProbe(Watch& w, const std::string& host, int port) {
    auto probe = std::make_shared<Probe>();
    w.probe = probe;
    std::thread([probe, host, port] {
        std::string reason = Connect(host, port, DeviceWatch::PROBE_TIMEOUT_MS);
        std::lock_guard<std::mutex> hold(probe->lock);
        probe->reason = reason;
        probe->done = true;
    }).detach();
}

// The message for a waiting printer ("" while there is none to give: the first
// attempt is under way, or the printer answers).
std::string Message(pappl_printer_t* printer, Watch& w, time_t now) {
    const char* uri = papplPrinterGetDeviceURI(printer);
    std::string host;
    int port = 0;
    if (!SocketAddress(uri, &host, &port)) {
        const std::string why = FolderDevice::OpenProblem(uri);
        return std::string("Waiting for the printer at ") + (uri ? uri : "") + ": " +
               (why.empty() ? "the device cannot be opened." : why);
    }
    if (w.probe) {
        bool done = false;
        {
            std::lock_guard<std::mutex> hold(w.probe->lock);
            if ((done = w.probe->done)) {
                w.tried = true;
                w.answered = w.probe->reason.empty();
                w.reason = w.probe->reason;
                w.triedAt = now;
            }
        }
        if (done) w.probe.reset();
    }
    const int pause =
        w.answered ? DeviceWatch::PROBE_AFTER_ANSWER_SECONDS : DeviceWatch::PROBE_RETRY_SECONDS;
    if (!w.probe && (!w.tried || now - w.triedAt >= pause)) {
        w.tried = w.tried && !w.answered;  // an answer is not kept past its pause
        StartProbe(w, host, port);
    }
    if (!w.tried || w.answered) return std::string();
    return "Waiting for the printer at " + Endpoint(host, port) + ": " + w.reason;
}

// Cancels the jobs PAPPL's file device cannot make a file for (FolderDevice):
// PAPPL would retry them every 5 seconds for good, and nothing else of the
// printer would print. Returns the jobs left.
std::vector<int> CancelUnnamable(pappl_printer_t* printer, const std::vector<int>& processing) {
    std::vector<int> left;
    const char* uri = papplPrinterGetDeviceURI(printer);
    for (int id : processing) {
        pappl_job_t* job = papplPrinterFindJob(printer, id);
        const std::string problem = job ? FolderDevice::NameProblem(uri, papplJobGetName(job)) : "";
        if (problem.empty()) {
            left.push_back(id);
            continue;
        }
        if (papplJobIsCanceled(job)) continue;  // it ends at PAPPL's next try
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", problem.c_str());
        papplJobSetMessage(job, "%s", problem.c_str());
        papplJobCancel(job);
    }
    return left;
}

std::string JobMessage(pappl_job_t* job) {
    const char* message = papplJobGetMessage(job);
    return message ? message : "";
}

std::string PagePath(pappl_printer_t* printer) {
    char path[256];
    papplPrinterGetPath(printer, nullptr, path, sizeof(path));
    return std::string(path) + "/";
}

void Show(pappl_printer_t* printer, Watch& w, const std::string& message,
          const std::vector<int>& processing) {
    if (message != w.shown) {
        if (!w.shown.empty()) papplPrinterRemoveLink(printer, w.shown.c_str());
        papplPrinterAddLink(printer, message.c_str(), PagePath(printer).c_str(),
                            PAPPL_LOPTIONS_STATUS);
        papplLogPrinter(printer, PAPPL_LOGLEVEL_WARN, "%s", message.c_str());
        w.shown = message;
    }
    // "offline" is added only when it is not there (and then taken back later):
    // one the device channel set for a silent printer stays its own.
    if (!(papplPrinterGetReasons(printer) & PAPPL_PREASON_OFFLINE)) {
        papplPrinterSetReasons(printer, PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
        w.addedOffline = true;
    }
    for (int id : processing) {
        pappl_job_t* job = papplPrinterFindJob(printer, id);
        if (!job) continue;
        if (JobMessage(job) != message) papplJobSetMessage(job, "%s", message.c_str());
        w.jobs.insert(id);
    }
}

// Takes back what Show did; `why` goes to the log when there was something.
void Clear(pappl_printer_t* printer, Watch& w, const char* why) {
    if (!w.shown.empty()) {
        papplPrinterRemoveLink(printer, w.shown.c_str());
        papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "%s", why);
    }
    if (w.addedOffline) papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
    for (int id : w.jobs) {
        pappl_job_t* job = papplPrinterFindJob(printer, id);
        if (job && papplJobGetState(job) == IPP_JSTATE_PROCESSING && JobMessage(job) == w.shown)
            papplJobSetMessage(job, "%s", kJobPrinting);
    }
    w.shown.clear();
    w.addedOffline = false;
    w.jobs.clear();
}

void AddProcessing(pappl_job_t* job, void* data) {
    if (papplJobGetState(job) == IPP_JSTATE_PROCESSING)
        static_cast<std::vector<int>*>(data)->push_back(papplJobGetID(job));
}

// One printer, on the housekeeping thread (Housekeeper::ForEachPrinter).
void Visit(pappl_printer_t* printer, void*) {
    std::map<int, Watch>& watches = Watches();
    const int id = papplPrinterGetID(printer);
    auto it = watches.find(id);
    if (it != watches.end() && it->second.printer != printer) {
        watches.erase(it);
        it = watches.end();
    }
    std::vector<int> processing;
    papplPrinterIterateActiveJobs(printer, AddProcessing, &processing, 1, 0);
    if (papplPrinterGetState(printer) == IPP_PSTATE_STOPPED && !processing.empty())
        processing = CancelUnnamable(printer, processing);
    const bool waiting = papplPrinterGetState(printer) == IPP_PSTATE_STOPPED && !processing.empty();
    if (!waiting) {
        if (it != watches.end()) {
            Clear(printer, it->second, "No job waits for the printer's device any more.");
            watches.erase(it);
        }
        return;
    }
    Watch& w = watches[id];
    w.printer = printer;
    w.seen = true;
    std::string message = Message(printer, w, std::time(nullptr));
    if (message.empty())
        Clear(printer, w, "The printer answers again.");
    else
        Show(printer, w, message, processing);
}

void Tick(pappl_system_t* system) {
    std::map<int, Watch>& watches = Watches();
    for (auto& w : watches) w.second.seen = false;
    Housekeeper::ForEachPrinter(system, Visit, nullptr);
    // Printers deleted since the last round.
    for (auto it = watches.begin(); it != watches.end();)
        it = it->second.seen ? std::next(it) : watches.erase(it);
}

}  // namespace

void DeviceWatch::Install(pappl_system_t*) {
    Housekeeper::Add(Tick, CHECK_INTERVAL_SECONDS);
}
