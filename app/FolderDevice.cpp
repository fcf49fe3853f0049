#include "FolderDevice.h"

#include <cups/cups.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The path and the extension of a file:// URI ("prn" unless "?ext=" names one),
// as PAPPL's file device reads them.
bool FilePath(const char* uri, std::string* path, std::string* ext) {
    if (!uri || std::strncmp(uri, "file:", 5) != 0) return false;
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof(scheme), user, sizeof(user), host,
                        sizeof(host), &port, resource, sizeof(resource)) < HTTP_URI_STATUS_OK)
        return false;
    std::string r = resource;
    *ext = "prn";
    const size_t query = r.find('?');
    if (query != std::string::npos) {
        const std::string options = r.substr(query + 1);
        r.erase(query);
        const size_t at = options.find("ext=");
        if (at != std::string::npos && (at == 0 || options[at - 1] == '&'))
            *ext = options.substr(at + 4, options.find('&', at) - (at + 4));
    }
    *path = r;
    return !path->empty();
}

// Printable ASCII but "/" kept, everything else "_", at most `max` bytes.
std::string Safe(const char* text, size_t max) {
    std::string out;
    for (const char* p = text ? text : ""; *p && out.size() < max; ++p) {
        const unsigned char c = (unsigned char)*p;
        out += (c >= 0x20 && c < 0x7f && c != '/') ? (char)c : '_';
    }
    return out;
}

// The file PAPPL's own device makes for a job of this name in the folder: it
// makes "/" and every byte that is not printable "_", and keeps the length.
std::string PapplFile(const std::string& folder, const std::string& ext, const char* jobName) {
    return folder + "/" + Safe(jobName, std::string::npos) + "." + ext;
}

// The folder of a file:// URI that names a directory, and the extension of its
// files.
bool FolderOf(const char* uri, std::string* folder, std::string* ext) {
    struct stat info;
    return FilePath(uri, folder, ext) && stat(folder->c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string FolderDevice::TakeOver(const char* deviceUri, const char* printerName, int jobId,
                                   const char* jobName) {
    std::string folder, ext;
    if (!FolderOf(deviceUri, &folder, &ext)) return jobName ? jobName : "";
    std::string name = Safe(printerName, NAME_BYTES) + "-" + std::to_string(jobId);
    const std::string job = Safe(jobName, NAME_BYTES);
    if (!job.empty()) name += "-" + job;
    // PAPPL's file never gets a byte: the job writes through its own device.
    const std::string papplFile = PapplFile(folder, ext, jobName);
    struct stat info;
    if (papplFile != PapplFile(folder, ext, name.c_str()) && lstat(papplFile.c_str(), &info) == 0 &&
        S_ISREG(info.st_mode) && info.st_size == 0)
        unlink(papplFile.c_str());
    return name;
}

std::string FolderDevice::NameProblem(const char* deviceUri, const char* jobName) {
    std::string folder, ext;
    if (!FolderOf(deviceUri, &folder, &ext)) return std::string();
    const std::string file = PapplFile(folder, ext, jobName);
    const std::string base = file.substr(folder.size() + 1);
    long nameMax = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (nameMax <= 0) nameMax = NAME_MAX;
    if (base.size() > (size_t)nameMax)
        return "The job's name is too long for a file in " + folder + " (" +
               std::to_string(base.size()) + " bytes with its extension; the folder takes " +
               std::to_string(nameMax) + "): it cannot be printed there. Send it again with a " +
               "shorter name.";
    // PAPPL's device puts the path together in a buffer of 1024 bytes.
    if (file.size() >= 1024)
        return "The job's name makes a file path longer than 1023 bytes in " + folder +
               ": it cannot be printed there. Send it again with a shorter name.";
    return std::string();
}

std::string FolderDevice::OpenProblem(const char* deviceUri) {
    std::string path, ext;
    if (!FilePath(deviceUri, &path, &ext)) return std::string();
    struct stat info;
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode) && access(path.c_str(), W_OK) != 0)
            return "the folder " + path + " cannot be written to.";
        return std::string();
    }
    if (errno != ENOENT) return std::string();
    // PAPPL's device makes a file that is not there, in a folder that is.
    std::string parent = path.substr(0, path.rfind('/'));
    if (parent.empty()) parent = "/";
    if (stat(parent.c_str(), &info) != 0)
        return "neither " + path + " nor its folder " + parent + " exists.";
    if (access(parent.c_str(), W_OK) != 0) return "the folder " + parent + " cannot be written to.";
    return std::string();
}
