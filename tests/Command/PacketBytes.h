// Helpers for writing expected packets as literal bytes and comparing them.
#pragma once

#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "Command/Cmd.h"

namespace tvcp_test {

using Bytes = std::vector<uint8_t>;

// One piece of an expected packet: hex bytes ("1B 4D 00"), text, or n zero bytes.
struct Piece {
    Bytes bytes;
    static Piece Hex(const char* hex) {
        Piece p;
        unsigned v;
        int used;
        while (sscanf(hex, " %2x%n", &v, &used) == 1) {
            p.bytes.push_back(uint8_t(v));
            hex += used;
        }
        return p;
    }
    static Piece Text(const std::string& s) { return Piece{Bytes(s.begin(), s.end())}; }
    static Piece Zeros(size_t n) { return Piece{Bytes(n, 0)}; }
};

inline Bytes Join(std::initializer_list<Piece> pieces) {
    Bytes out;
    for (const Piece& p : pieces) out.insert(out.end(), p.bytes.begin(), p.bytes.end());
    return out;
}

inline Bytes Hex(const char* hex) {
    return Piece::Hex(hex).bytes;
}

// LZO1X-1 compression, as the filter compresses panel data.
inline Bytes Lzo(const Bytes& raw) {
    static std::vector<unsigned char> work(LZO1X_1_MEM_COMPRESS);
    EXPECT_EQ(LZO_E_OK, lzo_init());
    Bytes out(raw.size() + raw.size() / 16 + 64 + 3);
    lzo_uint len = out.size();
    EXPECT_EQ(LZO_E_OK, lzo1x_1_compress(raw.data(), raw.size(), out.data(), &len, work.data()));
    out.resize(len);
    return out;
}

inline Bytes ToBytes(const Cmd& cmd) {
    if (cmd.IsEmpty()) return {};
    return Bytes(cmd.Data(), cmd.Data() + cmd.GetLen());
}

// Equal byte vectors, or a failure listing the length and at most ten differing bytes.
inline ::testing::AssertionResult SameBytes(const Bytes& expected, const Bytes& actual) {
    if (expected == actual) return ::testing::AssertionSuccess();
    ::testing::AssertionResult r = ::testing::AssertionFailure();
    if (expected.size() != actual.size()) {
        r << "length " << actual.size() << ", expected " << expected.size() << "\n";
    }
    int shown = 0;
    for (size_t i = 0; i < std::max(expected.size(), actual.size()) && shown < 10; ++i) {
        int e = i < expected.size() ? expected[i] : -1;
        int a = i < actual.size() ? actual[i] : -1;
        if (e == a) continue;
        char line[80];
        snprintf(line, sizeof(line), "byte %zu: 0x%02x, expected 0x%02x\n", i, a & 0xFF, e & 0xFF);
        r << line;
        ++shown;
    }
    return r;
}

}  // namespace tvcp_test
