// Byte layouts of every packet of both command dialects.
#include <gtest/gtest.h>

#include <functional>

#include "Command/Cmd.h"
#include "Command/OrcaVexon.h"
#include "Command/Vexon.h"
#include "PacketBytes.h"

namespace tvcp_test {
namespace {

using P = Piece;

// Pairs a packet factory with the bytes it must produce. The factory is stored rather than its
// result, so the packet is built while its test runs, whereas the expected bytes are joined when
// the table is initialised at program start.
struct PacketCase {
    const char* what;
    std::function<Cmd()> make;
    Bytes expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of PacketCase. It makes a failing parameter show its label instead of a dump of the struct's raw
// bytes.
void PrintTo(const PacketCase& c, std::ostream* os) {
    *os << c.what;
}

// 1000 bytes of panel data 0, 1, 2, ... 255, 0, 1, ...
const unsigned char* PanelData() {
    static unsigned char data[1000];
    // The cast keeps the low eight bits, so element 256 is 0 again and element 999 is 231. The
    // 1000 bytes add up to 124716, which the framed panel head's checksum depends on.
    for (int i = 0; i < 1000; ++i) data[i] = static_cast<unsigned char>(i);
    return data;
}

Vexon base;

// Multi-byte numbers in these rows are little-endian: 1016 is 0x03F8 and appears as F8 03. In the
// rows with a binary header, bytes 4 to 7 count what follows the first eight bytes: an area packet
// has 18 hex, that is 24, for ten bytes of values and fourteen zeros. The rows with text after 1B
// have no such length and end in 0D.
const PacketCase kBaseCases[] = {
    {"status request", [] { return base.MakeGetStatus(); },
     Join({P::Hex("1C 41 50 00 08 00 00 00"), P::Zeros(8)})},
    {"feed card", [] { return base.MakeFeedCard(SEND_CARD_TYPE_DEFAULT); },
     Join({P::Hex("1B 50 00 00 08 00 00 00"), P::Zeros(8)})},
    {"set YMC area", [] { return base.MakeSetYMC(10, 20, 1016, 648, DPI_300x300); },
     Join({P::Hex("1B 43 00 00 18 00 00 00 0A 00 14 00 F8 03 88 02 00 01"), P::Zeros(14)})},
    {"set K area uses letter M", [] { return base.MakeSetK(1, 2, 3, 4, DPI_300x600); },
     Join({P::Hex("1B 4D 00 00 18 00 00 00 01 00 02 00 03 00 04 00 00 02"), P::Zeros(14)})},
    {"set O area uses letter K", [] { return base.MakeSetO(0x102, 0, 0x304, 0x506, DPI_300x1200); },
     Join({P::Hex("1B 4B 00 00 18 00 00 00 02 01 00 00 04 03 06 05 00 04"), P::Zeros(14)})},
    {"panel head, 1000 data bytes give length 1024",
     [] {
         // The length is 24 head bytes plus 1000 data bytes, 1024 or 00 04 00 00, although the
         // packet itself stops after the head. Of the last argument, 0x1234, only the low byte 34
         // is expected.
         return base.MakeSendYMCHead("Yellow", 1016, 648, PanelData(), 1000, 7, RBN_YMCKO,
                                     PRINT_TYPE_SPLIT, PRINT_SIDE_DEFAULT, true, 2, 0x1234);
     },
     Join({P::Hex("1B 44 00 00 00 04 00 00"), P::Text("Yellow"),
           P::Hex("00 00 FF F8 03 88 02 04 01 07 00 01 02 34 00 00 00 00")})},
    {"panel head, name cut to eight bytes, side byte",
     [] {
         // The name field is eight bytes wide, so the ninth letter X is dropped and FF follows the
         // name with no terminator between. The side value 1 lands in byte 2, and with no data the
         // length is just the 24 head bytes.
         return base.MakeSendYMCHead("OverCortX", 2, 3, PanelData(), 0, 0, RBN_K, PRINT_TYPE_NORMAL,
                                     static_cast<print_side_type_e>(1), false, 0, 0);
     },
     Join({P::Hex("1B 44 01 00 18 00 00 00"), P::Text("OverCort"),
           P::Hex("FF 02 00 03 00 0A 00 00 00 00 00 00 00 00 00 00")})},
    {"panel head without name is empty",
     [] {
         // Data pointer and length are usable here, so the null name alone has to make the whole
         // packet empty.
         return base.MakeSendYMCHead(nullptr, 2, 3, PanelData(), 6, 0, RBN_K, PRINT_TYPE_NORMAL,
                                     PRINT_SIDE_DEFAULT, false, 0, 0);
     },
     {}},
    {"reverse card", [] { return base.MakeReverseCard(1); },
     Join({P::Hex("1B 52 00 01 08 00 00 00"), P::Zeros(8)})},
    {"out card", [] { return base.MakeOutCard(); },
     Join({P::Hex("1B 45 00 00 08 00 00 00"), P::Zeros(8)})},
    {"transfer", [] { return base.MakeTransfer(1); },
     Join({P::Hex("1B 54 00 01 08 00 00 00"), P::Zeros(8)})},
    {"card type", [] { return base.MakeCardType(CARD_TYPE_1, 1); },
     Hex("1B 80 00 00 08 00 00 00 00 00 01 00 00 01 00 00")},
    {"RW card type mblack", [] { return base.MakeRWCardType(RW_CARD_MBLACK); },
     Join({P::Hex("1B"), P::Text("Prw;mblack"), P::Zeros(4), P::Hex("0D")})},
    {"RW card type mblue", [] { return base.MakeRWCardType(RW_CARD_MBLUE); },
     Join({P::Hex("1B"), P::Text("Prw;mblue"), P::Zeros(5), P::Hex("0D")})},
    {"RW card type custom1", [] { return base.MakeRWCardType(RW_CARD_CUSTOM1); },
     Join({P::Hex("1B"), P::Text("Prw;custom1"), P::Zeros(3), P::Hex("0D")})},
    {"RW card input F", [] { return base.MakeRWCardInput(RW_INPUT_F); },
     Join({P::Hex("1B"), P::Text("Pmi;F"), P::Hex("0D")})},
    {"RW card input B", [] { return base.MakeRWCardInput(RW_INPUT_B); },
     Join({P::Hex("1B"), P::Text("Pmi;B"), P::Hex("0D")})},
    {"RW card input 3 has no letter",
     [] { return base.MakeRWCardInput(static_cast<rw_card_input_e>(3)); },
     Join({P::Hex("1B"), P::Text("Pmi;"), P::Hex("00 0D")})},
    {"RW card output m", [] { return base.MakeRWCardOutput(RW_OUTPUT_M); },
     Join({P::Hex("1B"), P::Text("Pme;m"), P::Hex("0D")})},
    {"RW card output 2 has no letter",
     [] { return base.MakeRWCardOutput(static_cast<rw_card_output_e>(2)); },
     Join({P::Hex("1B"), P::Text("Pme;"), P::Hex("00 0D")})},
    {"print temperature 7: one digit", [] { return base.MakePrintTemperature(7); },
     Join({P::Hex("1B"), P::Text("Pl;k;=;7"), P::Hex("0D")})},
    {"print temperature 15: two digits", [] { return base.MakePrintTemperature(15); },
     Join({P::Hex("1B"), P::Text("Pl;k;=;15"), P::Hex("0D")})},
    {"print temperature 25 is sent as 10", [] { return base.MakePrintTemperature(25); },
     Join({P::Hex("1B"), P::Text("Pl;k;=;10"), P::Hex("0D")})},
    {"contrast 0", [] { return base.MakeContrast(0); },
     Join({P::Hex("1B"), P::Text("Pc;k;=;0"), P::Hex("0D")})},
    {"print speed 20", [] { return base.MakePrintSpeed(20); },
     Join({P::Hex("1B"), P::Text("Ps;k;=;20"), P::Hex("0D")})},
    {"erasing temperature 9", [] { return base.MakeErasingTemperature(9); },
     Join({P::Hex("1B"), P::Text("Pc;e;=;9"), P::Hex("0D")})},
    {"erasing temperature 10", [] { return base.MakeErasingTemperature(10); },
     Join({P::Hex("1B"), P::Text("Pc;e;=;10"), P::Hex("0D")})},
};

class BasePacket : public ::testing::TestWithParam<PacketCase> {};

TEST_P(BasePacket, MatchesWireLayout) {
    EXPECT_TRUE(SameBytes(GetParam().expected, ToBytes(GetParam().make())));
}

// GoogleTest numbers these tests by row, so a row inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Vexon, BasePacket, ::testing::ValuesIn(kBaseCases));

// The framed rows start with a 20-byte header: bytes 12 to 15 hold the payload length, 16 and 17
// the sum of the 16 bytes before them, 18 and 19 the sum of the payload. For the status request,
// FE+DC+BA+98 is 0x32C and 1C+01+02+01 adds 0x20, giving 0x34C, stored as 4C 03.
OrcaVexon orca;

// Frames as the encoder builds them, before the channel stamps a sequence number.
const PacketCase kFramedCases[] = {
    {"status request", [] { return orca.MakeGetStatus(); },
     Hex("FE DC BA 98 1C 01 02 00 00 00 01 00 00 00 00 00 4C 03 00 00")},
    {"feed card ignores the source",
     [] { return orca.MakeFeedCard(static_cast<send_card_type_e>(5)); },
     Join({P::Hex("FE DC BA 98 1B 02 00 00 00 00 01 00 08 00 00 00 52 03 00 00"), P::Zeros(8)})},
    {"reverse card", [] { return orca.MakeReverseCard(1); },
     Join({P::Hex("FE DC BA 98 1B 07 00 00 00 00 01 00 08 00 00 00 57 03 01 00 01"), P::Zeros(7)})},
    {"transfer", [] { return orca.MakeTransfer(1); },
     Join({P::Hex("FE DC BA 98 1B 06 00 00 00 00 01 00 08 00 00 00 56 03 01 00 01"), P::Zeros(7)})},
    {"out card", [] { return orca.MakeOutCard(); },
     Join({P::Hex("FE DC BA 98 1B 08 00 00 00 00 01 00 08 00 00 00 58 03 00 00"), P::Zeros(8)})},
    {"card type", [] { return orca.MakeCardType(CARD_TYPE_1, 0); },
     Hex("FE DC BA 98 1B 0A 00 00 00 00 01 00 08 00 00 00 5A 03 2E 01 54 48 01 4D 44 00 00 00")},
    // Payload length 1024 and a payload checksum over the head and all 1000 data
    // bytes, but only the 24 head bytes in the packet; side and erase fields dropped.
    {"panel head",
     [] {
         // The head bytes add up to 1293 and the data to 124716; 126009 modulo 65536 is 60473, or
         // 0xEC39, stored as 39 EC. A change to PanelData therefore changes this row too.
         return orca.MakeSendYMCHead("Yellow", 1016, 648, PanelData(), 1000, 7, RBN_YMCKO,
                                     PRINT_TYPE_SPLIT, static_cast<print_side_type_e>(1), true, 2,
                                     5);
     },
     Join({P::Hex("FE DC BA 98 1B 05 00 00 00 00 01 00 00 04 00 00 51 03 39 EC"), P::Text("Yellow"),
           P::Hex("00 00 FF F8 03 88 02 04 01 07 00 01 00 00 00 00 00 00")})},
    {"panel head without data is empty",
     [] {
         return orca.MakeSendYMCHead("Yellow", 1, 1, nullptr, 4, 0, RBN_K, PRINT_TYPE_NORMAL,
                                     PRINT_SIDE_DEFAULT, false, 0, 0);
     },
     {}},
    {"print areas keep the base form", [] { return orca.MakeSetK(1, 2, 3, 4, DPI_300x600); },
     Join({P::Hex("1B 4D 00 00 18 00 00 00 01 00 02 00 03 00 04 00 00 02"), P::Zeros(14)})},
    {"encode index 8 is empty", [] { return orca.EncodeCMD(nullptr, 0, 8, 0, nullptr); }, {}},
    {"encode index -1 is empty", [] { return orca.EncodeCMD(nullptr, 0, -1, 0, nullptr); }, {}},
    {"encode with tag over bytes 8 on",
     [] {
         unsigned char tag[] = "AB";
         unsigned char payload[] = {1, 2, 3};
         // The tag's 41 42 fill bytes 8 and 9 and count in the header sum, 0x3CF. The length 3 and
         // the payload sum 1+2+3 = 6 cover the whole payload, while the packet carries just its
         // first two bytes.
         return orca.EncodeCMD(payload, 3, 0, 2, tag);
     },
     Hex("FE DC BA 98 1B 01 00 00 41 42 01 00 03 00 00 00 CF 03 06 00 01 02")},
};

class FramedPacket : public ::testing::TestWithParam<PacketCase> {};

TEST_P(FramedPacket, MatchesWireLayout) {
    EXPECT_TRUE(SameBytes(GetParam().expected, ToBytes(GetParam().make())));
}

INSTANTIATE_TEST_SUITE_P(OrcaVexon, FramedPacket, ::testing::ValuesIn(kFramedCases));

TEST(OrcaVexon, ChecksumAddsToInitModulo65536) {
    unsigned char bytes[] = {0xFF, 0xFF, 0x02};
    // The initial value is a short, so -1 enters as 0xFFFF. The cast brings the result into the
    // range 0 to 65535, so a sum above 0x7FFF compares as a positive number.
    auto sum = [&](unsigned n, short init) {
        return static_cast<unsigned short>(OrcaVexon::Normal_Checksum(bytes, n, init));
    };
    EXPECT_EQ(0x81FFu, sum(3, 0x7FFF));
    EXPECT_EQ(0x01FDu, sum(2, -1));  // 0xFFFF + 0x1FE wraps
    // With no bytes to add, the initial value comes back unchanged.
    EXPECT_EQ(0x0004u, sum(0, 4));
}

TEST(Vexon, HelpersIgnoreNullBuffers) {
    EXPECT_EQ(0, base.MachineSetting(nullptr, 5));
    base.MakeRect(nullptr, 1, 2, 3, 4);  // must not write anywhere
    unsigned char rect[8] = {0};
    base.MakeRect(rect, 0x0102, 3, 0xFFFF, 0);
    // Four 16-bit values, low byte first: 0x0102 becomes 02 01.
    EXPECT_TRUE(SameBytes(Hex("02 01 03 00 FF FF 00 00"), Bytes(rect, rect + 8)));
}

TEST(Cmd, EmptyAndZeroFilled) {
    // Zero and negative sizes must behave alike: null data and length 0.
    for (int n : {0, -3}) {
        Cmd empty(n);
        EXPECT_TRUE(empty.IsEmpty());
        EXPECT_EQ(nullptr, empty.Data());
        EXPECT_EQ(0, empty.GetLen());
    }
    Cmd cmd(16);
    EXPECT_FALSE(cmd.IsEmpty());
    EXPECT_TRUE(SameBytes(Bytes(16, 0), ToBytes(cmd)));
    Cmd empty(0);
    empty[0] = 5;  // no byte to write: harmless, and the buffer stays empty
    EXPECT_TRUE(empty.IsEmpty());
}

// An index past the end goes to the last byte and a negative one to the first, so a bad index
// overwrites a real byte rather than failing.
TEST(Cmd, IndexIsClampedToTheBuffer) {
    Cmd cmd(16);
    cmd[16] = 0xA1;
    EXPECT_EQ(0xA1, cmd.Data()[15]);
    cmd[100] = 0xA2;
    EXPECT_EQ(0xA2, cmd.Data()[15]);
    cmd[-1] = 0xB1;
    EXPECT_EQ(0xB1, cmd.Data()[0]);
    cmd[7] = 0xC1;
    EXPECT_EQ(0xC1, cmd.Data()[7]);
}

// Each copy must own its buffer: the write through b must not show in a, and the pointers must
// differ. Copying an empty Cmd must give another empty one.
TEST(Cmd, CopyIsDeep) {
    Cmd a(4);
    a[0] = 1;
    Cmd b(a);
    b[0] = 2;
    EXPECT_EQ(1, a.Data()[0]);
    EXPECT_EQ(2, b.Data()[0]);
    EXPECT_NE(a.Data(), b.Data());
    Cmd empty(0);
    Cmd emptyCopy(empty);
    EXPECT_TRUE(emptyCopy.IsEmpty());
}

}  // namespace
}  // namespace tvcp_test
