// The command stream decoder, whole and in pieces, and the card previews.
#include <cstdio>
#include <cstdlib>

#include "FuzzEntries.h"
#include "Preview.h"
#include "StreamDecoder.h"

namespace tvcp_fuzz {

namespace {

bool Same(const tvcp_decode::Command& a, const tvcp_decode::Command& b) {
    return a.kind == b.kind && a.offset == b.offset && a.length == b.length && a.seq == b.seq &&
           a.name == b.name && a.data == b.data && a.value == b.value && a.width == b.width &&
           a.height == b.height && a.top == b.top;
}

}  // namespace

int FuzzDecode(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    tvcp_decode::DecodeOptions options;
    options.maxDataBytes = size_t(256) << 20;  // within the fuzzer's memory limit
    const uint8_t* stream = data + 1;
    const size_t len = size - 1;
    tvcp_decode::Decoded whole = tvcp_decode::DecodeStream(stream, len, options);

    // The emulator's way: pieces of 1 to 128 bytes, commands taken as they come.
    const size_t piece = size_t(data[0] & 0x7F) + 1;
    tvcp_decode::StreamDecoder dec(options);
    std::vector<tvcp_decode::Command> pieces;
    for (size_t at = 0; at < len; at += piece) {
        dec.Feed(stream + at, std::min(piece, len - at));
        for (tvcp_decode::Command& c : dec.TakeNew()) pieces.push_back(std::move(c));
    }
    dec.Finish();
    for (tvcp_decode::Command& c : dec.TakeNew()) pieces.push_back(std::move(c));

    // Decoding must not depend on how the bytes arrived (except the command limit,
    // which counts only commands not yet taken).
    bool same =
        whole.ok == dec.ok() && whole.commands.size() == pieces.size() &&
        (whole.ok || (whole.error == dec.error() && whole.errorOffset == dec.errorOffset()));
    for (size_t i = 0; same && i < pieces.size(); ++i) same = Same(whole.commands[i], pieces[i]);
    if (!same) {
        fprintf(stderr,
                "decode: whole stream %s (%zu commands, \"%s\"), pieces of %zu %s "
                "(%zu commands, \"%s\")\n",
                whole.ok ? "ok" : "failed", whole.commands.size(), whole.error.c_str(), piece,
                dec.ok() ? "ok" : "failed", pieces.size(), dec.error().c_str());
        abort();
    }
    for (const tvcp_decode::Command& c : whole.commands) {
        (void)tvcp_decode::Describe(c);
        (void)tvcp_decode::ToJson(c);
    }
    // Card previews cost more than the decoding (card-sized pictures); bit 7 of the
    // piece byte asks for them.
    if (data[0] & 0x80) tvcp_decode::BuildPreviews(whole.commands);
    return 0;
}

}  // namespace tvcp_fuzz
