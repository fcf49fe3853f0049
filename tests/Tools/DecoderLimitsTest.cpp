// The decoder's limits: a panel head asks for its buffers only within the limits
// in StreamDecoder.h, and a stream that goes past them is refused with the reason
// before anything is allocated or waited for.
#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include <string>

#include "../Command/PacketBytes.h"
#include "StreamDecoder.h"

namespace tvcp_test {
namespace {

using tvcp_decode::Decoded;
using tvcp_decode::DecodeOptions;
using tvcp_decode::DecodeStream;

// A base-dialect panel head ("Yellow", ribbon 4) with the given length field,
// width, height, top and compress flag, as hex.
Bytes PanelHead(const char* length, const char* width, const char* height, const char* top,
                const char* compress) {
    return Join({Piece::Hex("1B 44 00 00"), Piece::Hex(length), Piece::Text("Yellow"),
                 Piece::Zeros(2), Piece::Hex("FF"), Piece::Hex(width), Piece::Hex(height),
                 Piece::Hex("04 00"), Piece::Hex(top), Piece::Hex(compress), Piece::Zeros(6)});
}

// 73 bytes of LZO1X data: a literal run of zeros and the end marker.
Bytes SmallLzo() {
    return Join({Piece::Hex("02 00 00 00 00 00 20"), Piece::Zeros(63), Piece::Hex("11 00 00")});
}

// A framed (model 721) panel frame whose payload length field is 0xFFFFFFFF, with
// a correct header checksum: only the length can refuse it.
Bytes HugeFrame() {
    Bytes b = Join({Piece::Hex("FE DC BA 98 1B 05 00 00 00 00 00 00 FF FF FF FF")});
    unsigned sum = 0;
    for (uint8_t v : b) sum += v;
    b.push_back(uint8_t(sum));
    b.push_back(uint8_t(sum >> 8));
    b.push_back(0);
    b.push_back(0);
    return b;
}

struct OverLimit {
    const char* what;
    Bytes stream;
    size_t offset;
    const char* reason;
};

void PrintTo(const OverLimit& c, std::ostream* os) {
    *os << c.what;
}

class RefusesOverLimit : public ::testing::TestWithParam<OverLimit> {};

// The whole stream at once, and byte by byte as the emulator gets it: both refuse
// at the same place, and neither waits for the data the head announces.
TEST_P(RefusesOverLimit, WithOffsetAndReason) {
    const OverLimit& c = GetParam();
    Decoded d = DecodeStream(c.stream);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(c.offset, d.errorOffset) << d.error;
    EXPECT_NE(std::string::npos, d.error.find(c.reason)) << d.error;

    tvcp_decode::StreamDecoder dec;
    for (uint8_t b : c.stream) dec.Feed(&b, 1);
    EXPECT_FALSE(dec.ok()) << "waited for more bytes";
    EXPECT_EQ(d.error, dec.error());
}

INSTANTIATE_TEST_SUITE_P(
    Panels, RefusesOverLimit,
    ::testing::Values(
        // 105 bytes that asked for a 65535 x 65536-byte buffer (4.2 GB) before.
        OverLimit{"compressed 65535 x 65535 head",
                  Join({Piece{PanelHead("61 00 00 00", "FF FF", "FF FF", "00 00", "01")},
                        Piece{SmallLzo()}}),
                  17, "width 65535 is over the limit of 8192"},
        OverLimit{"band ending past the last row",
                  PanelHead("18 00 00 00", "10 00", "F4 01", "40 1F", "00"), 19,
                  "rows 8000 to 8500 are over the limit of 8192 rows"},
        OverLimit{"length field of 4 GB", PanelHead("FF FF FF FF", "10 00", "02 00", "00 00", "00"),
                  4, "more than the 71303235 a panel may take"},
        OverLimit{"framed payload of 4 GB", HugeFrame(), 12,
                  "more than the 71303235 a panel may take"},
        OverLimit{"uncompressed rows longer than a plane row",
                  Join({Piece{PanelHead("1C 40 00 00", "10 00", "02 00", "00 00", "00")},
                        Piece::Zeros(2 * 8194)}),
                  32, "16388 data bytes for 2 rows, more than 8192 bytes per row"}));

// Compressed data is decompressed no further than its rows may hold.
TEST(DecoderLimits, CompressedPanelStopsAtWhatItsRowsHold) {
    Bytes data = Lzo(Bytes(20000, 0));
    Bytes stream = PanelHead("00 00 00 00", "10 00", "02 00", "00 00", "01");
    uint32_t len = uint32_t(24 + data.size());
    for (int i = 0; i < 4; ++i) stream[4 + i] = uint8_t(len >> (8 * i));
    stream.insert(stream.end(), data.begin(), data.end());
    Decoded d = DecodeStream(stream);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(32u, d.errorOffset);
    EXPECT_NE(std::string::npos, d.error.find("decompresses to more than 16384 bytes")) << d.error;

    // The same data for 3 rows (up to 24576 bytes) decodes: 20000 is not a whole
    // number of rows, and that is what is reported instead.
    stream[19] = 3;
    d = DecodeStream(stream);
    EXPECT_NE(std::string::npos, d.error.find("not a whole number of its 3 rows")) << d.error;
}

// Decoded commands waiting to be taken are counted, by number and by data bytes.
TEST(DecoderLimits, CommandsWaitingToBeTakenAreBounded) {
    const Bytes status = Join({Piece::Hex("1C 41 50 00 08 00 00 00"), Piece::Zeros(8)});
    const Bytes panel = Join({Piece{PanelHead("28 00 00 00", "08 00", "02 00", "00 00", "00")},
                              Piece::Hex("01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10")});
    struct Case {
        const char* what;
        DecodeOptions options;
        Bytes stream;
        size_t offset;
        const char* reason;
    };
    DecodeOptions twoCommands;
    twoCommands.maxCommands = 2;
    DecodeOptions twentyBytes;
    twentyBytes.maxDataBytes = 20;
    const Case cases[] = {
        {"third command", twoCommands, Join({Piece{status}, Piece{status}, Piece{status}}), 32,
         "more than 2 commands waiting to be taken"},
        {"second panel's data", twentyBytes, Join({Piece{panel}, Piece{panel}}), 48,
         "more than 20 bytes of decoded data waiting to be taken"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Decoded d = DecodeStream(c.stream, c.options);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(c.offset, d.errorOffset);
        EXPECT_NE(std::string::npos, d.error.find(c.reason)) << d.error;
        EXPECT_EQ(c.offset == 32 ? 2u : 1u, d.commands.size());
    }

    // Taking the commands makes room again: the emulator's way of reading a stream.
    tvcp_decode::StreamDecoder dec(twoCommands);
    for (int i = 0; i < 5; ++i) {
        dec.Feed(status.data(), status.size());
        EXPECT_EQ(1u, dec.TakeNew().size());
    }
    EXPECT_TRUE(dec.ok()) << dec.error();
}

}  // namespace
}  // namespace tvcp_test
