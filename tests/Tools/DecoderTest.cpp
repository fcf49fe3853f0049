// The command-stream decoder: everything the encoder makes reads back, malformed
// streams are rejected with the offset and reason of the fault.
#include <gtest/gtest.h>
#include <lzo/lzo1x.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "../Command/PacketBytes.h"
#include "Command/CmdHandler.h"
#include "StreamDecoder.h"
#include "support/ChannelCapture.h"

namespace tvcp_test {
namespace {

using tvcp_decode::Command;
using tvcp_decode::Decoded;
using tvcp_decode::DecodeStream;
using tvcp_decode::Kind;

// An 8-bit panel of `rows` rows of `pitch` bytes with a little structure in it.
Bytes Plane(size_t pitch, size_t rows) {
    // Rows 0, 5, 10 and so on hold a ramp of i % 251 and the rest stay zero. For 1016 x 40 that is
    // 8 filled rows out of 40, so the plane compresses well, yet a shifted or cut result still
    // differs from it.
    Bytes b(pitch * rows, 0);
    for (size_t i = 0; i < b.size(); ++i) b[i] = (i / pitch) % 5 == 0 ? uint8_t(i % 251) : 0;
    return b;
}

// The order of these constants matters: kPlaneLzo is built from kPlane during static
// initialization, which runs from top to bottom within one source file.
const Bytes kPlane = Plane(1016, 40);
const Bytes kPlaneLzo = Lzo(kPlane);
const std::vector<size_t> kImageSizes = {81 * 1016, 82 * 1016, 648 * 1016, 656 * 1016};

// Every command of the channel, in the order the decoded list is checked below.
Bytes EveryCommand(printer_e model) {
    // The 40-byte block given to the capture is the size of the reply buffer GetStatus reads into;
    // the captures below that send no status request are given none. A command added here changes
    // the count and the order that ExpectEveryCommand checks, so the two must be edited together.
    CmdHandler c(model);
    ChannelCapture capture({Bytes(40, 0)});
    unsigned char reply[40];
    unsigned long len = sizeof(reply);
    EXPECT_TRUE(c.GetStatus(reply, len));
    EXPECT_TRUE(c.wFeedCard(SEND_CARD_TYPE_DEFAULT));
    EXPECT_TRUE(c.wCardType(CARD_TYPE_1, 1));
    // The arguments differ from one another so that swapped fields show up when the command is
    // read back.
    EXPECT_TRUE(c.wSetYMC(1, 2, 1016, 648, DPI_300x300));
    EXPECT_TRUE(c.wSetK(3, 4, 1016, 648, DPI_300x600));
    EXPECT_TRUE(c.wSetO(5, 6, 1016, 648, DPI_300x1200));
    EXPECT_TRUE(c.wColor("Yellow", 1016, 40, 12, RBN_YMCKO, kPlane.data(), kPlane.size(),
                         PRINT_TYPE_SPLIT, PRINT_SIDE_DEFAULT, false, 0, 0));
    // The compressed panel also carries non-zero erase values, 2 and 7, because only one of the
    // two dialects is expected to give them back.
    EXPECT_TRUE(c.wColor("OverCort", 1016, 40, 0, RBN_YMCKO, kPlaneLzo.data(), kPlaneLzo.size(),
                         PRINT_TYPE_NORMAL, PRINT_SIDE_DEFAULT, true, 2, 7));
    EXPECT_TRUE(c.wReverseCard(1));
    EXPECT_TRUE(c.wTransfer(1));
    EXPECT_TRUE(c.wOutCard());
    EXPECT_TRUE(c.wRWEnter());
    EXPECT_TRUE(c.wRWCardType(RW_CARD_CUSTOM3));
    EXPECT_TRUE(c.wRWCardInput(RW_INPUT_B));
    EXPECT_TRUE(c.wRWCardOutput(RW_OUTPUT_M));
    EXPECT_TRUE(c.wRWPrintTemperature(7));
    EXPECT_TRUE(c.wRWContrast(15));
    EXPECT_TRUE(c.wRWPrintSpeed(25));
    EXPECT_TRUE(c.wRWErasingTemperature(20));
    EXPECT_TRUE(c.wRWSerialStart());
    EXPECT_TRUE(c.wRWSetCardSurface());
    // Each size goes out twice, as an image and as an erase image, so the four sizes add 8
    // commands to the 23 sent outside the loop.
    for (size_t n : kImageSizes) {
        Bytes image(n, 0x0D);  // carriage returns inside the image must not end it early
        EXPECT_TRUE(c.wRWImageData(image.data(), int(n)));
        EXPECT_TRUE(c.wRWEraseImageData(image.data(), int(n)));
    }
    EXPECT_TRUE(c.wRWCardOut());
    EXPECT_TRUE(c.wRWLeave());
    return capture.Stop();
}

void ExpectEveryCommand(const std::vector<Command>& d, bool framed) {
    // This has to be a fatal check, because the lambda below indexes d without a bounds test. With
    // four image sizes the count is 23 + 8 = 31.
    ASSERT_EQ(23u + 2 * kImageSizes.size(), d.size());
    size_t i = 0;
    // Hands out the commands strictly in order. A wrong kind is reported with its index but does
    // not stop the walk, so one misread command can make the later field checks fail too. The
    // returned references stay valid because d is not changed here.
    auto next = [&](Kind kind) -> const Command& {
        EXPECT_EQ(tvcp_decode::KindName(kind), tvcp_decode::KindName(d[i].kind)) << "command " << i;
        return d[i++];
    };
    // Calling next inside a check is fine although it advances i, since googletest evaluates each
    // argument exactly once.
    EXPECT_EQ(framed, next(Kind::Status).framed);
    EXPECT_EQ(0, next(Kind::Feed).type);
    const Command& type = next(Kind::CardType);
    EXPECT_EQ(1, type.type);
    EXPECT_EQ(1, type.mode);
    const Command& ymc = next(Kind::AreaYMC);
    EXPECT_EQ(1, ymc.x);
    EXPECT_EQ(2, ymc.y);
    EXPECT_EQ(1016, ymc.width);
    EXPECT_EQ(648, ymc.height);
    EXPECT_EQ(1, ymc.dpiMode);
    EXPECT_EQ(3, next(Kind::AreaK).x);
    EXPECT_EQ(4, next(Kind::AreaO).dpiMode);
    const Command& y = next(Kind::Panel);
    EXPECT_EQ("Yellow", y.name);
    EXPECT_EQ(1016, y.width);
    EXPECT_EQ(40, y.height);
    EXPECT_EQ(12, y.top);
    EXPECT_EQ(RBN_YMCKO, y.rbnType);
    EXPECT_EQ(1, y.printType);
    EXPECT_FALSE(y.compressed);
    // dataLength counts the bytes in the stream while data holds the unpacked plane. Here the two
    // agree; for the compressed panel below, dataLength is the size of kPlaneLzo although data
    // again equals the full 40640-byte plane.
    EXPECT_EQ(kPlane.size(), y.dataLength);
    EXPECT_TRUE(y.data == kPlane);
    const Command& o = next(Kind::Panel);
    EXPECT_EQ("OverCort", o.name);
    EXPECT_TRUE(o.compressed);
    EXPECT_EQ(kPlaneLzo.size(), o.dataLength);
    EXPECT_TRUE(o.data == kPlane);
    // The framed head carries no erase fields.
    EXPECT_EQ(framed ? 0 : 2, o.eraseMode);
    EXPECT_EQ(framed ? 0 : 7, o.eraseValue);
    EXPECT_EQ(1, next(Kind::Reverse).mode);
    EXPECT_EQ(1, next(Kind::Transfer).mode);
    EXPECT_EQ(framed, next(Kind::Eject).framed);
    next(Kind::RWEnter);
    EXPECT_EQ("custom3", next(Kind::RWCardType).value);
    EXPECT_EQ("B", next(Kind::RWCardInput).value);
    EXPECT_EQ("m", next(Kind::RWCardOutput).value);
    EXPECT_EQ("7", next(Kind::RWPrintTemp).value);
    EXPECT_EQ("15", next(Kind::RWContrast).value);
    // The encoder was called with 25 but 10 is expected in the stream, unlike the temperatures and
    // the contrast, which come back as the numbers passed in.
    EXPECT_EQ("10", next(Kind::RWPrintSpeed).value);
    EXPECT_EQ("20", next(Kind::RWEraseTemp).value);
    next(Kind::RWSerialStart);
    next(Kind::RWSetCardSurface);
    for (size_t n : kImageSizes) {
        EXPECT_EQ(n, next(Kind::RWImage).dataLength);
        EXPECT_EQ(n, next(Kind::RWErase).dataLength);
    }
    next(Kind::RWCardOut);
    next(Kind::RWLeave);
}

// The parameter is the printer model given to the encoder, which selects the framed or the
// unframed dialect.
class RoundTrip : public ::testing::TestWithParam<printer_e> {};

TEST_P(RoundTrip, EveryCommandOfTheEncoderDecodes) {
    Bytes stream = EveryCommand(GetParam());
    Decoded d = DecodeStream(stream);
    ASSERT_TRUE(d.ok) << "offset " << d.errorOffset << ": " << d.error;
    ExpectEveryCommand(d.commands, GetParam() == PRINTER_TC4900);
    // Offsets and lengths must tile the stream: each command starts where the one before ended,
    // and the last ends at the final byte. No byte may be skipped or counted twice.
    size_t at = 0;
    for (const Command& c : d.commands) {
        EXPECT_EQ(at, c.offset);
        at += c.length;
    }
    EXPECT_EQ(stream.size(), at);
}

// Pieces of any size give the same commands as the whole stream at once.
TEST_P(RoundTrip, IncrementalDecodingMatches) {
    Bytes stream = EveryCommand(GetParam());
    // Pieces of one byte split every field at every position, 7 puts the cuts at shifting places
    // inside fields, and 4096 can hold several short commands at once.
    for (size_t piece : {size_t(1), size_t(7), size_t(4096)}) {
        tvcp_decode::StreamDecoder dec;
        std::vector<Command> got;
        for (size_t at = 0; at < stream.size(); at += piece) {
            dec.Feed(stream.data() + at, std::min(piece, stream.size() - at));
            for (Command& c : dec.TakeNew()) got.push_back(std::move(c));
        }
        dec.Finish();
        // Collected once more after Finish so that a command released only by the end of input is
        // counted as well.
        for (Command& c : dec.TakeNew()) got.push_back(std::move(c));
        ASSERT_TRUE(dec.ok()) << "piece " << piece << ": offset " << dec.errorOffset() << ": "
                              << dec.error();
        ExpectEveryCommand(got, GetParam() == PRINTER_TC4900);
    }
}

INSTANTIATE_TEST_SUITE_P(Dialects, RoundTrip, ::testing::Values(PRINTER_T510C, PRINTER_TC4900));

// A confirmed command is complete as soon as its last byte is in: the emulator must be
// able to answer it before anything else arrives.
TEST(StreamDecoder, CommandIsReadyWithItsLastByte) {
    // Everything but the last byte must yield no command, and that one byte must then release the
    // panel without a call to Finish.
    CmdHandler c(PRINTER_TC4900);
    ChannelCapture capture;
    c.wColor("Cyan", 1016, 40, 0, RBN_YMCKO, kPlane.data(), kPlane.size(), PRINT_TYPE_NORMAL,
             PRINT_SIDE_DEFAULT, false, 0, 0);
    Bytes stream = capture.Stop();
    tvcp_decode::StreamDecoder dec;
    dec.Feed(stream.data(), stream.size() - 1);
    EXPECT_TRUE(dec.TakeNew().empty());
    dec.Feed(stream.data() + stream.size() - 1, 1);
    EXPECT_EQ(1u, dec.TakeNew().size());
}

// --- malformed streams ---

Bytes Framed721() {
    // One handler makes all three frames, so their sequence numbers follow on from each other; the
    // sequence cases below rely on that. The byte ranges noted here are what kPanelAt and kEjectAt
    // encode, so a change to these commands must be carried over to both.
    CmdHandler c(PRINTER_TC4900);
    ChannelCapture capture;
    c.wFeedCard(SEND_CARD_TYPE_DEFAULT);                                    // 0..27
    c.wColor("Cyan", 1016, 40, 0, RBN_YMCKO, kPlane.data(), kPlane.size(),  // 28..
             PRINT_TYPE_NORMAL, PRINT_SIDE_DEFAULT, false, 0, 0);
    c.wOutCard();
    return capture.Stop();
}
const size_t kPanelAt = 28;
// 28 bytes of feed, 44 bytes ahead of the panel data and 40640 bytes of data put the eject at
// 40712.
const size_t kEjectAt = 28 + 44 + 40 * 1016;

// The unframed counterpart: a 32-byte print area, then a panel whose compressed data starts at 64,
// after 32 more bytes of head.
Bytes Base510() {
    CmdHandler c(PRINTER_T510C);
    ChannelCapture capture;
    c.wSetYMC(0, 0, 1016, 40, DPI_300x300);                                         // 0..31
    c.wColor("Yellow", 1016, 40, 0, RBN_YMCKO, kPlaneLzo.data(), kPlaneLzo.size(),  // 32..
             PRINT_TYPE_NORMAL, PRINT_SIDE_DEFAULT, true, 0, 0);
    return capture.Stop();
}

// Recomputes the sum of the first 16 header bytes and stores it low byte first, so a sum of 0x0123
// becomes 23 01. Sixteen bytes add up to at most 4080, which fits the two bytes. A case that
// alters a summed field calls this so that the field's own check is reached instead of the
// checksum error.
void FixHeaderSum(Bytes& b, size_t frame) {
    unsigned sum = 0;
    for (size_t i = 0; i < 16; ++i) sum += b[frame + i];
    b[frame + 16] = uint8_t(sum);
    b[frame + 17] = uint8_t(sum >> 8);
}

// The stream is built by a function when the test runs, so each case damages its own copy. The
// reason needs to be only a part of the decoder's message.
struct Malformed {
    const char* what;
    std::function<Bytes()> make;
    size_t offset;
    const char* reason;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// Malformed; without it a failing case would be shown as raw bytes.
void PrintTo(const Malformed& m, std::ostream* os) {
    *os << m.what;
}

// A cut stream is expected to report its own length as the offset, while a damaged field reports
// where that field, or the data it covers, begins. One entry calls Base510 in its initializer, so
// this table must stay below kPlaneLzo.
const Malformed kMalformed[] = {
    {"stream cut in a frame header",
     [] {
         Bytes b = Framed721();
         b.resize(10);
         return b;
     },
     10, "truncated frame header"},
    {"stream cut in framed panel data",
     [] {
         // 100 bytes reach past the 44 bytes of head, leaving 56 bytes of panel data, so the cut
         // falls in the data and not in a header.
         Bytes b = Framed721();
         b.resize(kPanelAt + 100);
         return b;
     },
     kPanelAt + 100, "truncated framed panel data"},
    {"stream cut in base panel data",
     [] {
         Bytes b = Base510();
         b.pop_back();
         return b;
     },
     Base510().size() - 1, "truncated panel data"},
    {"stream cut in a print area",
     [] {
         Bytes b = Base510();
         b.resize(20);
         return b;
     },
     20, "truncated area-ymc"},
    {"frame header checksum",
     [] {
         Bytes b = Framed721();
         b[kPanelAt + 16] ^= 1;
         return b;
     },
     kPanelAt + 16, "bad frame header checksum"},
    {"frame payload checksum over the panel data",
     [] {
         // This is the last byte of panel data, which shows that the payload sum runs to the very
         // end. The header sum covers only the first 16 bytes and still matches; the error points
         // at the stored sum, 18 bytes into the frame, not at the changed byte.
         Bytes b = Framed721();
         b[kEjectAt - 1] ^= 0x10;
         return b;
     },
     kPanelAt + 18, "bad frame payload checksum"},
    {"sequence number skipped",
     [] {
         // Raising the eject's number by one leaves a gap after the panel's.
         Bytes b = Framed721();
         b[kEjectAt + 8] += 1;
         FixHeaderSum(b, kEjectAt);
         return b;
     },
     kEjectAt + 8, "bad sequence number"},
    {"sequence number repeated",
     [] {
         Bytes b = Framed721();
         b[kPanelAt + 8] = b[8];
         FixHeaderSum(b, kPanelAt);
         return b;
     },
     kPanelAt + 8, "bad sequence number"},
    {"unknown command byte",
     [] {
         // The extra byte sits exactly between the area and the panel, so the decoder meets it
         // where a new command should start.
         Bytes b = Base510();
         b.insert(b.begin() + 32, 0x00);
         return b;
     },
     32, "unknown command"},
    {"unknown frame code",
     [] {
         Bytes b = Framed721();
         b[5] = 0x01;  // the printer's code 1B 01 is no command of the filter
         FixHeaderSum(b, 0);
         return b;
     },
     4, "unknown framed command code"},
    {"print area length field",
     [] {
         Bytes b = Base510();
         b[4] = 25;
         return b;
     },
     4, "bad length field"},
    {"panel that does not decompress",
     [] {
         // Only the first two compressed bytes change and the length stays the same, so the head
         // is still accepted and the fault is placed at the start of the data.
         Bytes b = Base510();
         b[64] ^= 0xFF;
         b[65] ^= 0xFF;
         return b;
     },
     64, "does not decompress"},
    {"panel data not a whole number of rows",
     [] {
         // 31 bytes over 3 rows leave one byte over. The panel is the first command here, so its
         // data, and the reported offset, start at 32.
         CmdHandler c(PRINTER_T510C);
         ChannelCapture capture;
         c.wColor("Black", 10, 3, 0, RBN_K, kPlane.data(), 31, PRINT_TYPE_NORMAL,
                  PRINT_SIDE_DEFAULT, false, 0, 0);
         return capture.Stop();
     },
     32, "not a whole number of its 3 rows"},
    {"RW image of no known size",
     [] {
         // 1000 is none of the sizes in kImageSizes, and the command after it means that the image
         // does not simply run to the end of the stream.
         CmdHandler c(PRINTER_T510RW);
         ChannelCapture capture;
         c.wRWImageData(kPlane.data(), 1000);
         c.wRWCardOut();
         return capture.Stop();
     },
     0, "no known image size"},
};

class Rejects : public ::testing::TestWithParam<Malformed> {};

TEST_P(Rejects, WithOffsetAndReason) {
    Decoded d = DecodeStream(GetParam().make());
    ASSERT_FALSE(d.ok);
    EXPECT_EQ(GetParam().offset, d.errorOffset) << d.error;
    EXPECT_NE(std::string::npos, d.error.find(GetParam().reason)) << d.error;
}

INSTANTIATE_TEST_SUITE_P(Malformed, Rejects, ::testing::ValuesIn(kMalformed));

// Corrupted and cut streams are reported, never read past their end (run under the
// sanitizers to see the latter).
TEST(StreamDecoder, RandomDamageIsReportedInsideTheStream) {
    // Joining both dialects lets one stream exercise both readers. The fixed seed makes each run
    // damage the same bytes, so a failure can be repeated.
    Bytes good = Framed721();
    Bytes base = Base510();
    good.insert(good.end(), base.begin(), base.end());
    uint32_t seed = 12345;
    // A linear congruential generator that wraps at 32 bits. The comma expression first updates
    // seed, then returns it without its low 8 bits, which repeat with short periods in such a
    // generator.
    auto rnd = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8); };
    for (int round = 0; round < 300; ++round) {
        Bytes b = good;
        if (round % 3 == 0) {
            b.resize(rnd() % b.size());
        } else {
            size_t at = rnd() % 200;  // headers and first data bytes of the frames
            // Rounds take turns: a cut, a change in the first 200 bytes, and a change from the
            // eject on into the unframed part. The last kind needs at least 300 bytes after
            // kEjectAt, or the write would leave the vector.
            if (round % 3 == 2) at = kEjectAt + rnd() % 300;
            b[at] = uint8_t(rnd());
        }
        Decoded d = DecodeStream(b);
        // Success is allowed, since a cut can fall between two commands and a new byte can equal
        // the old one or land where other values are valid too. The offset may equal the size, as
        // it does for truncated streams.
        if (!d.ok) {
            EXPECT_LE(d.errorOffset, b.size()) << d.error;
            EXPECT_FALSE(d.error.empty());
        }
    }
}

TEST(StreamDecoder, CommandsBeforeAFaultAreKept) {
    // Damages the header sum of the third command, so the feed and the panel before it must still
    // be delivered.
    Bytes b = Framed721();
    b[kEjectAt + 16] ^= 1;
    Decoded d = DecodeStream(b);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(2u, d.commands.size());
}

TEST(StreamDecoder, FurtherImageSizesComeFromTheOptions) {
    CmdHandler c(PRINTER_T510RW);
    ChannelCapture capture;
    c.wRWEraseImageData(kPlane.data(), 1000);
    Bytes stream = capture.Stop();
    // The same bytes must fail with the default options first; otherwise the success below would
    // not prove that the added size made the difference.
    EXPECT_FALSE(DecodeStream(stream).ok);
    tvcp_decode::DecodeOptions options;
    options.rwImageSizes = {1000};
    Decoded d = DecodeStream(stream, options);
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(1u, d.commands.size());
    EXPECT_EQ(1000u, d.commands[0].dataLength);
    EXPECT_TRUE(Bytes(kPlane.begin(), kPlane.begin() + 1000) == d.commands[0].data);
}

TEST(StreamDecoder, ListingAndJsonShowTheFields) {
    Decoded d = DecodeStream(Framed721());
    ASSERT_TRUE(d.ok);
    // Index 1 is the panel, after the feed. Its length of 40684 is 44 bytes of head plus 40640 of
    // data. The sequence number is taken from the decoded command, so the expected text does not
    // depend on where the encoder starts counting.
    const Command& panel = d.commands[1];
    EXPECT_EQ(
        "{\"offset\":28,\"length\":40684,\"kind\":\"panel\",\"framed\":true,\"name\":\"Cyan\","
        "\"width\":1016,\"height\":40,\"top\":0,\"rbnType\":4,\"printType\":0,\"side\":0,"
        "\"compressed\":false,\"eraseMode\":0,\"eraseValue\":0,\"dataLength\":40640,"
        "\"decompressedLength\":40640,\"seq\":" +
            std::to_string(panel.seq) + "}",
        tvcp_decode::ToJson(panel));
    std::string line = tvcp_decode::Describe(panel);
    EXPECT_NE(std::string::npos, line.find("panel name=Cyan width=1016 height=40")) << line;
}

// --- the tvcp-decode tool ---

struct ToolRun {
    // The exit code of the tool, or -1 when it did not exit normally, for example when a signal
    // ended it.
    int status;
    std::string out, err;
};

// "@DIR@" in `flags` stands for the run's own folder, which `inspect` may look at
// before it is removed.
ToolRun RunDecode(const Bytes& stream, std::string flags,
                  const std::function<void(const std::string&)>& inspect = nullptr) {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/tvcp-decode-XXXXXX";
    EXPECT_NE(nullptr, mkdtemp(dir));
    for (size_t at; (at = flags.find("@DIR@")) != std::string::npos;) flags.replace(at, 5, dir);
    std::string in = std::string(dir) + "/in.prn", out = std::string(dir) + "/out",
                err = std::string(dir) + "/err";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the tool opens it.
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
    // The flags go to the shell unquoted so that an option and its value split into separate
    // words; a value with spaces or shell characters would not arrive intact.
    std::string cmd =
        std::string(TVCP_DECODE_PATH) + " " + flags + " " + in + " >" + out + " 2>" + err;
    int rc = system(cmd.c_str());
    auto slurp = [](const std::string& p) {
        std::ifstream f(p);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    ToolRun r{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, slurp(out), slurp(err)};
    // Runs after the tool has ended and before the folder is deleted, the only time its output
    // files can be examined.
    if (inspect) inspect(dir);
    std::string rm = std::string("rm -rf ") + dir;
    EXPECT_EQ(0, system(rm.c_str()));
    return r;
}

TEST(DecodeTool, PrintsOneJsonObjectPerCommand) {
    ToolRun r = RunDecode(Framed721(), "--json");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
    EXPECT_EQ(3, std::count(r.out.begin(), r.out.end(), '\n'));
    EXPECT_EQ(0u, r.out.find("{\"offset\":0,\"length\":28,\"kind\":\"feed\",\"framed\":true"))
        << r.out;
}

TEST(DecodeTool, PreviewsGoIntoAFolderItMakes) {
    bool written = false;
    // Neither new nor previews exists beforehand, so the tool has to create both levels. The file
    // is tested inside the callback because the folder is gone once RunDecode returns.
    ToolRun r = RunDecode(Framed721(), "--png @DIR@/new/previews", [&](const std::string& dir) {
        written = access((dir + "/new/previews/card1-front.png").c_str(), R_OK) == 0;
    });
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(written);
    // in.prn is a regular file, so no folder can be made below it. This is expected to exit with
    // 2, apart from the 1 used for a malformed stream.
    r = RunDecode(Framed721(), "--png @DIR@/in.prn/previews");
    EXPECT_EQ(2, r.status);
    EXPECT_NE(std::string::npos, r.err.find("in.prn")) << r.err;
}

TEST(DecodeTool, MalformedStreamExitsNonZeroWithOffsetAndReason) {
    Bytes b = Framed721();
    b[kPanelAt + 16] ^= 1;
    ToolRun r = RunDecode(b, "");
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(0u, r.err.find("offset 44: bad frame header checksum")) << r.err;
    // The feed ahead of the damaged panel is still listed, which gives the single output line;
    // offset 44 is the panel's start at 28 plus 16.
    EXPECT_EQ(1, std::count(r.out.begin(), r.out.end(), '\n')) << r.out;
}

}  // namespace
}  // namespace tvcp_test
