// tvcp-decode [--json] [--png DIR] [FILE|-]: lists the commands of a printer command
// stream, one line (or one JSON object) per command; with --png, also writes card
// previews of what was decoded into DIR, made when missing (see Preview.h). Malformed input:
// "offset N: reason" on standard error and exit status 1.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Preview.h"
#include "StreamDecoder.h"

namespace {

int Usage() {
    fprintf(stderr, "usage: tvcp-decode [--json] [--png DIR] [FILE|-]\n");
    return 2;
}

bool ReadAll(FILE* f, std::vector<uint8_t>& out) {
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.insert(out.end(), buf, buf + n);
    return !ferror(f);
}

// Makes `dir` and the folders above it that are missing, as mkdir -p does.
bool MakeFolders(const std::string& dir, std::string* error) {
    for (size_t at = dir.find('/', 1);; at = dir.find('/', at + 1)) {
        const std::string part = dir.substr(0, at);
        if (!part.empty() && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            *error = "cannot make " + part + ": " + strerror(errno);
            return false;
        }
        if (at == std::string::npos) break;
    }
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = dir + " is not a folder";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bool json = false;
    std::string path = "-";
    std::string pngDir;
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--json") == 0) {
            json = true;
        } else if (strcmp(argv[i], "--png") == 0 && i + 1 < argc) {
            pngDir = argv[++i];
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            return Usage();
        } else if (files++ == 0) {
            path = argv[i];
        } else {
            return Usage();
        }
    }

    std::vector<uint8_t> bytes;
    FILE* in = path == "-" ? stdin : fopen(path.c_str(), "rb");
    if (in == nullptr) {
        fprintf(stderr, "tvcp-decode: cannot open %s: %s\n", path.c_str(), strerror(errno));
        return 2;
    }
    bool readOk = ReadAll(in, bytes);
    if (in != stdin) fclose(in);
    if (!readOk) {
        fprintf(stderr, "tvcp-decode: read error on %s\n", path.c_str());
        return 2;
    }

    tvcp_decode::Decoded d = tvcp_decode::DecodeStream(bytes);
    for (const tvcp_decode::Command& c : d.commands) {
        std::string line = json ? tvcp_decode::ToJson(c) : tvcp_decode::Describe(c);
        printf("%s\n", line.c_str());
    }
    if (!pngDir.empty()) {
        std::string error;
        if (!MakeFolders(pngDir, &error)) {
            fprintf(stderr, "tvcp-decode: %s\n", error.c_str());
            return 2;
        }
        if (!tvcp_decode::WritePreviews(tvcp_decode::BuildPreviews(d.commands), pngDir, nullptr,
                                        &error)) {
            fprintf(stderr, "tvcp-decode: %s\n", error.c_str());
            return 2;
        }
    }
    if (!d.ok) {
        fprintf(stderr, "offset %zu: %s\n", d.errorOffset, d.error.c_str());
        return 1;
    }
    return 0;
}
