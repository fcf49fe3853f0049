/*
 * Decodes a printer command stream, either ESC and FS sequences or checksummed frames, into
 * Command records and renders those as text or JSON. StreamDecoder gathers bytes in m_buf and
 * starts a new Parser at the first undecoded byte; the Parser completes one command, asks for more
 * bytes or fails. An incomplete command is parsed again from its start later, so a Parser carries
 * nothing over. The first error stops decoding for good, but commands decoded before it can still
 * be taken. Finish must follow the last bytes, since it settles a command that is still waiting.
 */
#include "StreamDecoder.h"

#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace tvcp_decode {

namespace {

const uint8_t ESC = 0x1B;
const uint8_t FS = 0x1C;
const uint8_t CR = 0x0D;
const uint8_t kMagic[4] = {0xFE, 0xDC, 0xBA, 0x98};
// Frame layout: magic at byte 0, command code at 4, sequence number at 8, payload length at 12,
// header checksum at 16, payload checksum at 18.
const size_t kFrameHeader = 20;
const size_t kPanelHead = 24;  // panel head fields after the base header / in a frame

// Numbers on the wire are little-endian and may sit at odd offsets (a panel's width is at byte 9
// of its head), so they are put together byte by byte instead of being read through a cast
// pointer.
unsigned U16(const uint8_t* p) {
    return p[0] | (unsigned(p[1]) << 8);
}
uint32_t U32(const uint8_t* p) {
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would not
    // fit after shifting by 24.
    return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
// Adds the bytes and keeps the low 16 bits. Should the unsigned sum wrap, those bits are still
// right.
unsigned Sum16(const uint8_t* p, size_t n) {
    unsigned s = 0;
    for (size_t i = 0; i < n; ++i) s += p[i];
    return s & 0xFFFF;
}

// The attribute lets the compiler check the arguments against the format string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
    // vsnprintf cuts longer text to 511 characters and ends it with a zero byte.
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    return buf;
}

// Ties a four-byte command code to its kind and payload size. The 0 for Status is a real length:
// Framed() treats the size as variable for Kind::Panel alone.
struct FrameCode {
    uint8_t code[4];
    Kind kind;
    uint32_t payload;  // fixed payload length; 0 for the panel head (variable)
};
// Frame command codes of the framed dialect (index 0 of the printer's table is no
// command the filter sends and is treated as unknown).
const FrameCode kFrameCodes[] = {
    {{0x1B, 0x02, 0x00, 0x00}, Kind::Feed, 8},     {{0x1B, 0x05, 0x00, 0x00}, Kind::Panel, 0},
    {{0x1B, 0x07, 0x00, 0x00}, Kind::Reverse, 8},  {{0x1B, 0x06, 0x00, 0x00}, Kind::Transfer, 8},
    {{0x1B, 0x08, 0x00, 0x00}, Kind::Eject, 8},    {{0x1C, 0x01, 0x02, 0x00}, Kind::Status, 0},
    {{0x1B, 0x0A, 0x00, 0x00}, Kind::CardType, 8},
};

// RWCardType() accepts exactly these names, in lower case.
const char* const kRWCardNames[] = {"mblack", "mblue", "rblack", "custom1", "custom2", "custom3"};

// Whether a command of either dialect may start at p (n bytes available, n >= 1).
bool PlausibleStart(const uint8_t* p, size_t n) {
    // RWImage() uses this to judge whether a CR really ends an image. It looks at two bytes at
    // most, so a true answer does not promise that the command will decode.
    if (p[0] != ESC && p[0] != FS && p[0] != kMagic[0]) return false;
    // With one byte at hand, the lead byte alone decides.
    if (n < 2) return true;
    switch (p[0]) {
        case ESC:
            return strchr("PCMKDRETS", p[1]) != nullptr || p[1] == 0x80;
        case FS:
            return p[1] == 'A' || p[1] == 0x77;
        default:
            return p[1] == kMagic[1];
    }
}

// NeedMore means that no error was found so far but the command is incomplete. It does not occur
// when the parser was told that the input is final.
enum class Step { Done, NeedMore, Error };

// Decodes one command at the start of `buf`. `final` says no more bytes will come.
class Parser {
  public:
    // Borrows the buffer and the options, so both must outlive the parser and the buffer must not
    // grow meanwhile. `base` is the stream position of buf[0], which makes the reported offsets
    // absolute.
    Parser(const uint8_t* buf, size_t avail, size_t base, bool final, const DecodeOptions& opts)
        : m_buf(buf), m_avail(avail), m_base(base), m_final(final), m_opts(opts) {
        m_cmd.offset = base;
    }

    // StreamDecoder::Run moves on by the command's length, so a finished command of length 0 would
    // make it loop forever; it becomes an error here.
    Step Run() {
        Step s = Dispatch();
        if (s == Step::Done && m_cmd.length == 0) s = Fail(0, "internal: empty command");
        return s;
    }

    Command& cmd() { return m_cmd; }
    size_t need() const { return m_need; }
    const std::string& error() const { return m_error; }
    size_t errorOffset() const { return m_errorOffset; }

  private:
    // `at` counts from the start of the command. The step is also kept in m_step, so that a helper
    // returning bool can give false and its caller can return m_step.
    Step Fail(size_t at, const std::string& why) {
        m_error = why;
        m_errorOffset = m_base + at;
        m_step = Step::Error;
        return m_step;
    }

    // True when n bytes are there; otherwise records "need more" (or, at the end
    // of the stream, a truncation) and returns false.
    bool Have(size_t n, const char* what) {
        if (m_avail >= n) return true;
        if (m_final) {
            Fail(m_avail,
                 Format("truncated %s: needs %zu bytes, stream ends after %zu", what, n, m_avail));
        } else {
            // Counts from the command's first byte, not from what is already there: 16 for a feed
            // of which 10 bytes have arrived.
            m_need = n;
            m_step = Step::NeedMore;
        }
        return false;
    }

    Step Done(size_t len) {
        m_cmd.length = len;
        return Step::Done;
    }

    // Bytes [from, to) must be zero.
    bool Zeros(size_t from, size_t to, const char* what) {
        // Reads without a bounds check, so the caller must have passed Have() for at least `to`
        // bytes. A non-zero byte fails the command instead of being skipped, so a use of these
        // bytes that the decoder does not know cannot go unnoticed.
        for (size_t i = from; i < to; ++i) {
            if (m_buf[i] != 0) {
                Fail(i, Format("%s: unexpected byte 0x%02x at +%zu", what, m_buf[i], i));
                return false;
            }
        }
        return true;
    }

    bool LengthField(uint32_t expected, const char* what) {
        // The base dialect's 32-bit length at byte 4 counts what follows byte 7: 8 in a 16-byte
        // command, 24 in a 32-byte area command.
        uint32_t got = U32(m_buf + 4);
        if (got == expected) return true;
        Fail(4, Format("%s: bad length field %u, expected %u", what, got, expected));
        return false;
    }

    Step Dispatch() {
        // Each level asks just for the bytes it is about to look at, so a wrong lead byte is
        // reported at once instead of after a wait for more input.
        if (!Have(1, "command")) return m_step;
        switch (m_buf[0]) {
            case 0xFE:
                return Framed();
            case FS:
                return FsCommand();
            case ESC:
                return EscCommand();
            default:
                return Fail(0, Format("unknown command: byte 0x%02x", m_buf[0]));
        }
    }

    // ---- framed dialect (model 721) ----
    Step Framed() {
        if (!Have(4, "frame magic")) return m_step;
        if (memcmp(m_buf, kMagic, 4) != 0) {
            return Fail(0, Format("unknown command: bytes %02x %02x %02x %02x", m_buf[0], m_buf[1],
                                  m_buf[2], m_buf[3]));
        }
        if (!Have(kFrameHeader, "frame header")) return m_step;
        // The sum covers bytes 0 to 15, which include the payload length, so that length is
        // checked before it decides how many bytes to wait for.
        unsigned headSum = Sum16(m_buf, 16);
        if (headSum != U16(m_buf + 16)) {
            return Fail(16, Format("bad frame header checksum: stored 0x%04x, computed 0x%04x",
                                   U16(m_buf + 16), headSum));
        }
        const FrameCode* fc = nullptr;
        for (const FrameCode& c : kFrameCodes) {
            if (memcmp(c.code, m_buf + 4, 4) == 0) fc = &c;
        }
        if (fc == nullptr) {
            return Fail(4, Format("unknown framed command code %02x %02x %02x %02x", m_buf[4],
                                  m_buf[5], m_buf[6], m_buf[7]));
        }
        m_cmd.kind = fc->kind;
        m_cmd.framed = true;
        m_cmd.seq = m_buf[8];
        uint32_t payloadLen = U32(m_buf + 12);
        // A panel must at least hold its 24-byte head; the other kinds must match their table
        // length exactly. This also keeps the subtractions of kPanelHead below from wrapping.
        if (fc->kind == Kind::Panel ? payloadLen < kPanelHead : payloadLen != fc->payload) {
            return Fail(12,
                        Format("framed %s: bad payload length %u", KindName(fc->kind), payloadLen));
        }
        // Tested before Have(), because a length field near 4 GiB would otherwise keep the decoder
        // collecting bytes.
        if (fc->kind == Kind::Panel && payloadLen - kPanelHead > kMaxPanelWireBytes) {
            return Fail(12,
                        Format("framed panel: %u data bytes, more than the %zu a panel may take",
                               payloadLen - unsigned(kPanelHead), kMaxPanelWireBytes));
        }
        // A panel with 1000 data bytes has a payload of 1024 bytes and a total of 1044.
        size_t total = kFrameHeader + size_t(payloadLen);
        if (!Have(total, fc->kind == Kind::Panel ? "framed panel data" : "frame payload")) {
            return m_step;
        }
        const uint8_t* pay = m_buf + kFrameHeader;
        // The sum needs the whole payload, and it is compared before a payload field is used.
        unsigned paySum = Sum16(pay, payloadLen);
        if (paySum != U16(m_buf + 18)) {
            return Fail(18, Format("bad frame payload checksum: stored 0x%04x, computed 0x%04x",
                                   U16(m_buf + 18), paySum));
        }
        switch (fc->kind) {
            case Kind::Status:
                break;
            case Kind::Feed:
            case Kind::Eject:
                // Offsets passed to Zeros() count from the start of the frame, so 20 to 28 is the
                // whole 8-byte payload.
                if (!Zeros(20, 28, KindName(fc->kind))) return m_step;
                break;
            case Kind::Reverse:
            case Kind::Transfer:
                m_cmd.mode = pay[0];
                if (!Zeros(21, 28, KindName(fc->kind))) return m_step;
                break;
            case Kind::CardType:
                // The payload is six characters and two zero bytes. The characters at index 2 and
                // 5 are the type and the mode, kept as raw bytes without a check of their values.
                if (pay[0] != 'T' || pay[1] != 'H' || pay[3] != 'M' || pay[4] != 'D' ||
                    pay[6] != 0 || pay[7] != 0) {
                    return Fail(20, "framed card type: payload is not \"TH?MD?\"");
                }
                m_cmd.type = pay[2];
                m_cmd.mode = pay[5];
                break;
            case Kind::Panel:
                // The head is at byte 20 of the frame and the data at byte 44. The head goes first
                // because PanelData() needs its height and compress flag.
                if (!PanelFields(kFrameHeader, true)) return m_step;
                if (!PanelData(kFrameHeader + kPanelHead, payloadLen - kPanelHead)) return m_step;
                break;
            default:
                break;
        }
        return Done(total);
    }

    // The 24 panel head bytes at `at`: name, 0xFF, width, height, ribbon, print type,
    // top, compress flag, erase mode and value, four zero bytes.
    bool PanelFields(size_t at, bool framed) {
        // The caller must have made sure that 24 bytes are there. Both dialects share this layout,
        // at byte 8 in the base one and at byte 20 in a frame.
        const uint8_t* h = m_buf + at;
        size_t nameLen = 0;
        while (nameLen < 8 && h[nameLen] != 0) ++nameLen;
        // A name may fill its 8 bytes without a terminator, so the length is counted with a bound.
        // After a shorter name the rest must be zero.
        m_cmd.name.assign(reinterpret_cast<const char*>(h), nameLen);
        if (!Zeros(at + nameLen, at + 8, "panel name")) return false;
        if (h[8] != 0xFF) {
            Fail(at + 8, Format("panel head: marker 0x%02x, expected 0xff", h[8]));
            return false;
        }
        m_cmd.width = int(U16(h + 9));
        m_cmd.height = int(U16(h + 11));
        m_cmd.rbnType = h[13];
        m_cmd.printType = h[14];
        m_cmd.top = int(U16(h + 15));
        if (unsigned(m_cmd.width) > kMaxPanelWidth) {
            Fail(at + 9, Format("panel %s: width %d is over the limit of %u", m_cmd.name.c_str(),
                                m_cmd.width, kMaxPanelWidth));
            return false;
        }
        // Both values come from 16-bit fields, so their sum is at most 131070 and cannot overflow
        // an int.
        if (unsigned(m_cmd.top + m_cmd.height) > kMaxPanelRows) {
            Fail(at + 11,
                 Format("panel %s: rows %d to %d are over the limit of %u rows", m_cmd.name.c_str(),
                        m_cmd.top, m_cmd.top + m_cmd.height, kMaxPanelRows));
            return false;
        }
        if (h[17] > 1) {
            Fail(at + 17, Format("panel head: compress flag %u", h[17]));
            return false;
        }
        m_cmd.compressed = h[17] == 1;
        m_cmd.eraseMode = h[18];
        m_cmd.eraseValue = h[19];
        // In a frame the erase mode and value must be zero; the base dialect may set them.
        if (framed && !Zeros(at + 18, at + 20, "framed panel head")) return false;
        return Zeros(at + 20, at + 24, "panel head");
    }

    // Panel data: pitch x rows, LZO1X compressed when the head says so.
    bool PanelData(size_t at, size_t n) {
        const uint8_t* src = m_buf + at;
        // This is the length on the wire, which can differ from data.size() once the data is
        // decompressed.
        m_cmd.dataLength = n;
        if (!m_cmd.compressed) {
            m_cmd.data.assign(src, src + n);
        } else if (!Decompress(at, src, n)) {
            return false;
        }
        size_t got = m_cmd.data.size();
        // The height tests guard the divisions. As an example, 658368 bytes over 1016 rows are 648
        // per row, while one byte more leaves a rest of 1 and fails the next check.
        if (m_cmd.height > 0 && got / size_t(m_cmd.height) > kMaxPanelRowBytes) {
            Fail(at, Format("panel %s: %zu data bytes for %d rows, more than %zu bytes per row",
                            m_cmd.name.c_str(), got, m_cmd.height, kMaxPanelRowBytes));
            return false;
        }
        if (m_cmd.height > 0 && got % size_t(m_cmd.height) != 0) {
            Fail(at, Format("panel %s: %zu data bytes are not a whole number of its %d rows",
                            m_cmd.name.c_str(), got, m_cmd.height));
            return false;
        }
        if (m_cmd.height == 0 && got != 0) {
            Fail(at, Format("panel %s: %zu data bytes for 0 rows", m_cmd.name.c_str(), got));
            return false;
        }
        return true;
    }

    bool Decompress(size_t at, const uint8_t* src, size_t n) {
        // LZO wants lzo_init() to succeed before its other calls. The static runs it once per
        // process and keeps the outcome for later panels.
        static const bool kLzoReady = lzo_init() == LZO_E_OK;
        if (!kLzoReady) {
            Fail(at, "lzo_init failed");
            return false;
        }
        // The data can hold no more than the panel's rows at the longest row the
        // decoder takes. The buffer starts at the size of an 8-bit plane (the width
        // rounded up to 4 bytes) and grows up to that limit, so that the head's
        // numbers alone never decide a large allocation.
        const size_t limit = std::min(kMaxPanelBytes, size_t(m_cmd.height) * kMaxPanelRowBytes);
        // Rounds the width up to a multiple of 4: 1011 becomes 1012, and 1012 stays.
        const size_t plane = size_t(m_cmd.height) * ((size_t(m_cmd.width) + 3) & ~size_t(3));
        // The first guess is the plane size or four times the input, whichever is larger, with the
        // input's share held to 1 MiB, plus 4096 spare bytes. For 648 dots by 1016 rows and 10000
        // input bytes that is 658368 + 4096 = 662464, unless the limit is lower.
        size_t cap = std::min(limit, std::max(plane, std::min(n * 4, size_t(1) << 20)) + 4096);
        for (;;) {
            // A panel of 0 rows has a cap of 0. One byte is still allocated so that data() has
            // something to point to, while outLen tells LZO that there is no room.
            m_cmd.data.resize(std::max<size_t>(cap, 1));
            lzo_uint outLen = cap;
            int rc = lzo1x_decompress_safe(src, n, m_cmd.data.data(), &outLen, nullptr);
            if (rc == LZO_E_OK) {
                m_cmd.data.resize(outLen);
                return true;
            }
            m_cmd.data.clear();
            // Only a full output buffer is worth another try. Each try starts over from the same
            // input with up to twice the room, and the loop ends because cap reaches the limit.
            if (rc == LZO_E_OUTPUT_OVERRUN && cap < limit) {
                cap = std::min(limit, cap * 2);
                continue;
            }
            // At the limit an overrun means the data is too long for its rows; the other codes
            // mean that it could not be decoded at all.
            if (rc == LZO_E_OUTPUT_OVERRUN) {
                Fail(at, Format("panel %s: LZO data decompresses to more than %zu bytes, the most "
                                "%d rows may hold",
                                m_cmd.name.c_str(), limit, m_cmd.height));
            } else {
                Fail(at, Format("panel %s: LZO data does not decompress (error %d)",
                                m_cmd.name.c_str(), rc));
            }
            return false;
        }
    }

    // ---- base dialect ----
    Step FsCommand() {
        // Two commands start with FS, told apart by byte 1. Each takes 16 bytes with a length
        // field of 8.
        if (!Have(2, "command")) return m_step;
        if (m_buf[1] == 'A') {
            if (!Have(16, "status request")) return m_step;
            m_cmd.kind = Kind::Status;
            if (m_buf[2] != 'P' || m_buf[3] != 0) return Fail(2, "status request: bad bytes");
            if (!LengthField(8, "status request") || !Zeros(8, 16, "status request")) return m_step;
            return Done(16);
        }
        if (m_buf[1] == 0x77) {
            if (!Have(16, "RW enter/leave")) return m_step;
            if (m_buf[2] != 0x81 || m_buf[3] != 0) return Fail(2, "RW enter/leave: bad bytes");
            if (!LengthField(8, "RW enter/leave")) return m_step;
            // Byte 8 is 3 for enter and 2 for leave, and the seven bytes after it must be zero.
            if (m_buf[8] == 3) {
                m_cmd.kind = Kind::RWEnter;
            } else if (m_buf[8] == 2) {
                m_cmd.kind = Kind::RWLeave;
            } else {
                return Fail(8, Format("RW enter/leave: unknown mode %u", m_buf[8]));
            }
            if (!Zeros(9, 16, "RW enter/leave")) return m_step;
            return Done(16);
        }
        return Fail(0, Format("unknown command: bytes 1c %02x", m_buf[1]));
    }

    Step EscCommand() {
        if (!Have(2, "command")) return m_step;
        // The letters do not follow the kind names: 'K' is AreaO, while AreaK is sent as 'M'.
        switch (m_buf[1]) {
            case 'P':
                return PCommand();
            case 'C':
                return Area(Kind::AreaYMC);
            case 'M':
                return Area(Kind::AreaK);
            case 'K':
                return Area(Kind::AreaO);
            case 'D':
                return DCommand();
            case 'R':
                return Short16(Kind::Reverse);
            case 'T':
                return Short16(Kind::Transfer);
            case 'E':
                return Short16(Kind::Eject);
            case 0x80:
                return CardType();
            case 'S':
                return SCommand();
            default:
                return Fail(0, Format("unknown command: bytes 1b %02x", m_buf[1]));
        }
    }

    // Gives false on a buffer that is too short as well as on a mismatch, so a false answer is
    // final only after Have() has covered the length of the text.
    bool Is(size_t at, const char* text) {
        size_t n = strlen(text);
        return m_avail >= at + n && memcmp(m_buf + at, text, n) == 0;
    }

    Step PCommand() {
        if (!Have(4, "command")) return m_step;
        // A feed has a zero in byte 3 where the text commands have a character, so this one byte
        // separates the two forms.
        if (m_buf[3] == 0) {
            if (!Have(16, "feed")) return m_step;
            m_cmd.kind = Kind::Feed;
            m_cmd.type = m_buf[2];
            if (!LengthField(8, "feed") || !Zeros(8, 16, "feed")) return m_step;
            return Done(16);
        }
        // These texts end at byte 4, so with just 4 bytes buffered none of them can match. Have(8)
        // further down then asks for more, and the command is parsed again from its start.
        if (Is(2, "rw;")) return RWCardType();
        if (Is(2, "mi;")) return RWLetter(Kind::RWCardInput, "FMB");
        if (Is(2, "me;")) return RWLetter(Kind::RWCardOutput, "am");
        struct Setting {
            const char* text;
            Kind kind;
        };
        // Each text is 6 characters long and fills bytes 2 to 7, so the value starts at byte 8.
        static const Setting kSettings[] = {{"l;k;=;", Kind::RWPrintTemp},
                                            {"c;k;=;", Kind::RWContrast},
                                            {"s;k;=;", Kind::RWPrintSpeed},
                                            {"c;e;=;", Kind::RWEraseTemp}};
        if (!Have(8, "RW setting")) return m_step;
        for (const Setting& s : kSettings) {
            if (Is(2, s.text)) return RWSetting(s.kind);
        }
        return Fail(0, "unknown command: ESC P with unknown parameters");
    }

    Step RWCardType() {
        // This command has no length field: the text runs up to byte 4, a zero-padded name fills
        // bytes 5 to 14, and CR stands at byte 15.
        if (!Have(16, "RW card type")) return m_step;
        m_cmd.kind = Kind::RWCardType;
        if (m_buf[15] != CR) return Fail(15, "RW card type: no CR at byte 15");
        size_t n = 0;
        while (5 + n < 15 && m_buf[5 + n] != 0) ++n;
        m_cmd.value.assign(reinterpret_cast<const char*>(m_buf + 5), n);
        if (!Zeros(5 + n, 15, "RW card type")) return m_step;
        for (const char* name : kRWCardNames) {
            if (m_cmd.value == name) return Done(16);
        }
        return Fail(5, "RW card type: unknown name \"" + m_cmd.value + "\"");
    }

    // One letter of `allowed`, or the 0x00 an unknown choice becomes.
    Step RWLetter(Kind kind, const char* allowed) {
        if (!Have(7, KindName(kind))) return m_step;
        m_cmd.kind = kind;
        uint8_t letter = m_buf[5];
        // The test for 0 comes first because strchr would find the terminating zero of `allowed`.
        // A letter of 0 is accepted and leaves the value empty.
        if (letter != 0 && strchr(allowed, letter) == nullptr) {
            return Fail(5, Format("%s: unknown letter 0x%02x", KindName(kind), letter));
        }
        if (m_buf[6] != CR) return Fail(6, Format("%s: no CR at byte 6", KindName(kind)));
        if (letter != 0) m_cmd.value.assign(1, char(letter));
        return Done(7);
    }

    // One or two value digits after the 8-byte prefix, then CR.
    Step RWSetting(Kind kind) {
        if (!Have(10, KindName(kind))) return m_step;
        m_cmd.kind = kind;
        // A CR at byte 9 means one digit; otherwise two are expected. A value of "7" makes a
        // 10-byte command and "15" an 11-byte one, so the second form has to ask for one byte
        // more.
        size_t digits = m_buf[9] == CR ? 1 : 2;
        if (digits == 2 && !Have(11, KindName(kind))) return m_step;
        for (size_t i = 0; i < digits; ++i) {
            if (m_buf[8 + i] < '0' || m_buf[8 + i] > '9') {
                return Fail(8 + i, Format("%s: value byte 0x%02x is not a digit", KindName(kind),
                                          m_buf[8 + i]));
            }
        }
        if (m_buf[8 + digits] != CR) {
            return Fail(8 + digits, Format("%s: no CR after the value", KindName(kind)));
        }
        m_cmd.value.assign(reinterpret_cast<const char*>(m_buf + 8), digits);
        return Done(9 + digits);
    }

    Step Area(Kind kind) {
        if (!Have(32, KindName(kind))) return m_step;
        m_cmd.kind = kind;
        if (!Zeros(2, 4, KindName(kind)) || !LengthField(24, KindName(kind))) return m_step;
        m_cmd.x = int(U16(m_buf + 8));
        m_cmd.y = int(U16(m_buf + 10));
        m_cmd.width = int(U16(m_buf + 12));
        m_cmd.height = int(U16(m_buf + 14));
        m_cmd.dpiMode = m_buf[17];
        // Bytes 16 and 18 to 31 must be zero, which leaves the dpi mode at byte 17 as the sole
        // value after the rectangle.
        if (!Zeros(16, 17, KindName(kind)) || !Zeros(18, 32, KindName(kind))) return m_step;
        return Done(32);
    }

    // Serves reverse, transfer and eject, which share one layout: a zero byte, the mode at byte 3,
    // a length field of 8 and eight zero bytes.
    Step Short16(Kind kind) {
        if (!Have(16, KindName(kind))) return m_step;
        m_cmd.kind = kind;
        m_cmd.mode = m_buf[3];
        if (!Zeros(2, 3, KindName(kind)) || !LengthField(8, KindName(kind)) ||
            !Zeros(8, 16, KindName(kind))) {
            return m_step;
        }
        // The shared layout has room for a mode, but an eject must leave it zero.
        if (kind == Kind::Eject && m_cmd.mode != 0) return Fail(3, "eject: non-zero mode byte");
        return Done(16);
    }

    Step CardType() {
        if (!Have(16, "card type")) return m_step;
        m_cmd.kind = Kind::CardType;
        // The type is at byte 10 and the mode at byte 13; the zero checks below step around just
        // these two.
        m_cmd.type = m_buf[10];
        m_cmd.mode = m_buf[13];
        if (!Zeros(2, 4, "card type") || !LengthField(8, "card type") ||
            !Zeros(8, 10, "card type") || !Zeros(11, 13, "card type") ||
            !Zeros(14, 16, "card type")) {
            return m_step;
        }
        return Done(16);
    }

    Step SCommand() {
        if (!Have(4, "RW command")) return m_step;
        // These commands carry no length field; the CR at byte 3 is what ends them.
        if (m_buf[3] != CR) return Fail(3, "RW command: no CR at byte 3");
        switch (m_buf[2]) {
            case 's':
                m_cmd.kind = Kind::RWSerialStart;
                break;
            case 'r':
                m_cmd.kind = Kind::RWSetCardSurface;
                break;
            case 'e':
                m_cmd.kind = Kind::RWCardOut;
                break;
            default:
                return Fail(2, Format("unknown command: ESC S 0x%02x", m_buf[2]));
        }
        return Done(4);
    }

    Step DCommand() {
        if (!Have(8, "panel head")) return m_step;
        // A panel has a zero in byte 3 where the image texts have ';', so testing for the texts
        // first cannot take a valid panel for an image.
        if (Is(2, "b;k;2;")) return RWImage(Kind::RWImage);
        if (Is(2, "b;o;2;")) return RWImage(Kind::RWErase);
        if (!Have(32, "panel head")) return m_step;
        m_cmd.kind = Kind::Panel;
        m_cmd.side = m_buf[2];
        if (!Zeros(3, 4, "panel head")) return m_step;
        // Counts the head and the data but not the first 8 bytes: 1000 data bytes give a field of
        // 1024 and a command of 1032 bytes.
        uint32_t lenField = U32(m_buf + 4);
        if (lenField < kPanelHead) {
            return Fail(4, Format("panel head: bad length field %u (below 24)", lenField));
        }
        // The head is checked before the wait for the data, so a bad one is reported as soon as
        // its 32 bytes are in.
        if (!PanelFields(8, false)) return m_step;
        if (lenField - kPanelHead > kMaxPanelWireBytes) {
            return Fail(
                4, Format("panel %s: %u data bytes, more than the %zu a panel may take",
                          m_cmd.name.c_str(), lenField - unsigned(kPanelHead), kMaxPanelWireBytes));
        }
        size_t total = 8 + size_t(lenField);
        if (!Have(total, "panel data")) return m_step;
        if (!PanelData(32, total - 32)) return m_step;
        return Done(total);
    }

    // The image commands have no length field: the data is one of a few known sizes
    // (the 1-bit card image at 300 dpi is 1016 bytes per row over 81 or 82 rows of
    // 8 dots, or 648 / 656 rows at one byte of 8 dots per column), followed by CR.
    // Take the smallest candidate whose end is CR and which is followed by the end
    // of the stream or by something that can start a command. A smaller size that
    // happens to end with CR + a command byte inside a larger image would be picked
    // wrongly; with 1-bit image data that needs the exact two-byte pattern at one of
    // three fixed offsets, and the decoder reports the decoded length so tests see it.
    Step RWImage(Kind kind) {
        m_cmd.kind = kind;
        // Sizes from the options join the built-in ones. Rising order makes the first match the
        // smallest one and lets the loop stop at the first size that has not fully arrived.
        std::vector<size_t> sizes = RWImageSizes();
        sizes.insert(sizes.end(), m_opts.rwImageSizes.begin(), m_opts.rwImageSizes.end());
        std::sort(sizes.begin(), sizes.end());
        sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
        for (size_t n : sizes) {
            size_t end = 8 + n;  // position of the CR
            // If the CR for this size is not there, those for the larger sizes are not either. For
            // the smallest built-in size, 82296, the CR is at byte 82304, so 82305 bytes are asked
            // for.
            if (m_avail <= end) {
                if (m_final) break;
                m_need = end + 1;
                return m_step = Step::NeedMore;
            }
            if (m_buf[end] != CR) continue;
            // The CR is the last byte held, so what follows it is unknown. One more byte is asked
            // for, or the end of the stream serves as confirmation; an image that ends the input
            // is therefore not reported before Finish().
            if (m_avail == end + 1) {
                if (!m_final) {
                    m_need = end + 2;
                    return m_step = Step::NeedMore;
                }
            } else if (!PlausibleStart(m_buf + end + 1, m_avail - end - 1)) {
                continue;
            }
            m_cmd.dataLength = n;
            m_cmd.data.assign(m_buf + 8, m_buf + end);
            return Done(end + 1);
        }
        return Fail(0, Format("%s: no known image size (%zu bytes available) is followed by CR "
                              "and a command or the end of the stream",
                              KindName(kind), m_avail - 8));
    }

    // Points into the StreamDecoder's buffer and is not owned here.
    const uint8_t* m_buf;
    size_t m_avail;
    size_t m_base;
    bool m_final;
    const DecodeOptions& m_opts;
    Command m_cmd;
    // Tells callers why a bool helper returned false. It has no meaning after a success.
    Step m_step = Step::Done;
    size_t m_need = 0;
    std::string m_error;
    size_t m_errorOffset = 0;
};

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            out += Format("\\u%04x", c);
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

}  // namespace

// That is 82296, 83312, 658368 and 666496 bytes. Preview.cpp reads the first two as packed bits,
// 648 or 656 dots wide, and the others as the same widths at one byte per dot.
std::vector<size_t> RWImageSizes() {
    return {81 * 1016, 82 * 1016, 648 * 1016, 656 * 1016};
}

// The names are more than display text: Preview.cpp uses them as panel names and tests for
// "rw-image", and ToJson() writes them out. The switch has no default, so a compiler can warn
// about a kind that is not listed; "?" covers a value outside the list.
const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::Status:
            return "status";
        case Kind::Feed:
            return "feed";
        case Kind::CardType:
            return "card-type";
        case Kind::AreaYMC:
            return "area-ymc";
        case Kind::AreaK:
            return "area-k";
        case Kind::AreaO:
            return "area-o";
        case Kind::Panel:
            return "panel";
        case Kind::Reverse:
            return "reverse";
        case Kind::Transfer:
            return "transfer";
        case Kind::Eject:
            return "eject";
        case Kind::RWCardType:
            return "rw-card-type";
        case Kind::RWCardInput:
            return "rw-card-input";
        case Kind::RWCardOutput:
            return "rw-card-output";
        case Kind::RWPrintTemp:
            return "rw-print-temperature";
        case Kind::RWContrast:
            return "rw-contrast";
        case Kind::RWPrintSpeed:
            return "rw-print-speed";
        case Kind::RWEraseTemp:
            return "rw-erasing-temperature";
        case Kind::RWSerialStart:
            return "rw-serial-start";
        case Kind::RWSetCardSurface:
            return "rw-set-card-surface";
        case Kind::RWCardOut:
            return "rw-card-out";
        case Kind::RWImage:
            return "rw-image";
        case Kind::RWErase:
            return "rw-erase-image";
        case Kind::RWEnter:
            return "rw-enter";
        case Kind::RWLeave:
            return "rw-leave";
    }
    return "?";
}

// This is an explicit list, so a kind that is not in it, a new one included, counts as not
// confirmed. Status and the ESC text commands for rewritable cards fall in that group, while
// RWEnter and RWLeave do not.
bool IsConfirmed(Kind kind) {
    switch (kind) {
        case Kind::Feed:
        case Kind::AreaYMC:
        case Kind::AreaK:
        case Kind::AreaO:
        case Kind::Panel:
        case Kind::Reverse:
        case Kind::Eject:
        case Kind::Transfer:
        case Kind::CardType:
        case Kind::RWEnter:
        case Kind::RWLeave:
            return true;
        default:
            return false;
    }
}

namespace {

// The fields a command shows, in order; `text` is already JSON-ready for numbers and
// booleans, quoted strings are marked.
struct Field {
    const char* key;
    std::string text;
    bool quoted;
};

// Describe() and ToJson() both draw on this, so they show the same fields in the same order. Kinds
// without a case here, such as Status and Eject, have no fields unless they came in a frame.
std::vector<Field> Fields(const Command& c) {
    std::vector<Field> f;
    auto num = [&f](const char* key, long long v) { f.push_back({key, std::to_string(v), false}); };
    auto flag = [&f](const char* key, bool v) { f.push_back({key, v ? "true" : "false", false}); };
    switch (c.kind) {
        case Kind::Feed:
            num("source", c.type);
            break;
        case Kind::CardType:
            num("type", c.type);
            num("mode", c.mode);
            break;
        case Kind::AreaYMC:
        case Kind::AreaK:
        case Kind::AreaO:
            num("x", c.x);
            num("y", c.y);
            num("width", c.width);
            num("height", c.height);
            num("dpiMode", c.dpiMode);
            break;
        case Kind::Panel:
            f.push_back({"name", c.name, true});
            num("width", c.width);
            num("height", c.height);
            num("top", c.top);
            num("rbnType", c.rbnType);
            num("printType", c.printType);
            num("side", c.side);
            flag("compressed", c.compressed);
            num("eraseMode", c.eraseMode);
            num("eraseValue", c.eraseValue);
            // The size on the wire stands next to the size after decompression; the two are equal
            // for an uncompressed panel.
            num("dataLength", (long long)c.dataLength);
            num("decompressedLength", (long long)c.data.size());
            break;
        case Kind::Reverse:
        case Kind::Transfer:
            num("mode", c.mode);
            break;
        case Kind::RWCardType:
        case Kind::RWCardInput:
        case Kind::RWCardOutput:
        case Kind::RWPrintTemp:
        case Kind::RWContrast:
        case Kind::RWPrintSpeed:
        case Kind::RWEraseTemp:
            f.push_back({"value", c.value, true});
            break;
        case Kind::RWImage:
        case Kind::RWErase:
            num("dataLength", (long long)c.dataLength);
            break;
        default:
            break;
    }
    // Base commands have no sequence number, so the field is left out for them.
    if (c.framed) num("seq", c.seq);
    return f;
}

}  // namespace

std::string Describe(const Command& c) {
    // The offset is right-aligned to 8 places so that a listing lines up. Text values go in
    // without quotes or escapes.
    std::string s = Format("%8zu  %s", c.offset, KindName(c.kind));
    for (const Field& f : Fields(c)) s += std::string(" ") + f.key + "=" + f.text;
    return s;
}

std::string ToJson(const Command& c) {
    // These four members are written for each command and the fields of its kind follow. Keys and
    // kind names are plain constants, so just the quoted values need JsonString().
    std::string s = Format("{\"offset\":%zu,\"length\":%zu,\"kind\":\"%s\",\"framed\":%s", c.offset,
                           c.length, KindName(c.kind), c.framed ? "true" : "false");
    for (const Field& f : Fields(c)) {
        s += std::string(",\"") + f.key + "\":" + (f.quoted ? JsonString(f.text) : f.text);
    }
    return s + "}";
}

StreamDecoder::StreamDecoder(DecodeOptions options) : m_options(std::move(options)) {}

// Bytes given after an error or after Finish() are dropped.
void StreamDecoder::Feed(const uint8_t* data, size_t len) {
    if (!m_ok || m_finished || len == 0) return;
    m_buf.insert(m_buf.end(), data, data + len);
    // m_need is the size the pending command asked for, so a large panel arriving in small pieces
    // is not parsed again for each piece.
    if (m_buf.size() >= m_need) Run(false);
}

// Runs even with fewer than m_need bytes, since no more will come: an incomplete command becomes
// an error, while an image whose CR is the last byte is accepted. A second call does nothing.
void StreamDecoder::Finish() {
    if (m_finished) return;
    m_finished = true;
    if (m_ok) Run(true);
}

// Hands over the waiting commands and clears the byte count, so the limits in Run() apply to what
// has not been taken yet and not to the whole stream.
std::vector<Command> StreamDecoder::TakeNew() {
    std::vector<Command> out;
    out.swap(m_new);
    m_newBytes = 0;
    return out;
}

void StreamDecoder::Run(bool final) {
    size_t pos = 0;
    m_need = 0;
    while (m_ok && pos < m_buf.size()) {
        // A parser lives for one command and sees the buffer from pos on. The buffer is left alone
        // until the loop ends, so the pointer stays valid.
        Parser parser(m_buf.data() + pos, m_buf.size() - pos, m_base + pos, final, m_options);
        Step step = parser.Run();
        if (step == Step::NeedMore) {
            m_need = parser.need();
            break;
        }
        if (step == Step::Error) {
            m_ok = false;
            m_error = parser.error();
            m_errorOffset = parser.errorOffset();
            break;
        }
        Command& cmd = parser.cmd();
        if (cmd.framed) {
            // Sequence numbers are process-wide on the printer side of the filter, so the
            // first frame may carry any number; every later one must be the next.
            int expected = (m_lastSeq + 1) & 0xFF;
            // The number is one byte and wraps, so 255 is followed by 0. The check is skipped
            // while m_lastSeq is negative, and base commands between frames leave it as it is.
            if (m_lastSeq >= 0 && cmd.seq != expected) {
                m_ok = false;
                m_error = Format("bad sequence number %d in framed %s, expected %d", cmd.seq,
                                 KindName(cmd.kind), expected);
                m_errorOffset = cmd.offset + 8;
                break;
            }
            m_lastSeq = cmd.seq;
        }
        // The subtraction cannot wrap because the waiting bytes are capped at the limit first.
        // With a limit of 100 and 60 bytes waiting, a command of 50 is refused because 50 > 40. A
        // refused command is not queued.
        if (m_new.size() >= m_options.maxCommands ||
            cmd.data.size() >
                m_options.maxDataBytes - std::min(m_newBytes, m_options.maxDataBytes)) {
            m_ok = false;
            m_error =
                m_new.size() >= m_options.maxCommands
                    ? Format("more than %zu commands waiting to be taken", m_options.maxCommands)
                    : Format("more than %zu bytes of decoded data waiting to be taken",
                             m_options.maxDataBytes);
            m_errorOffset = cmd.offset;
            break;
        }
        pos += cmd.length;
        // The size has to be read before the move below takes the data out of cmd.
        m_newBytes += cmd.data.size();
        m_new.push_back(std::move(cmd));
    }
    // m_need counts from the first undecoded byte, which becomes m_buf[0].
    m_buf.erase(m_buf.begin(), m_buf.begin() + pos);
    // Keeps offsets counted from the start of the stream although the consumed bytes have left the
    // buffer. This also runs after a break, so commands decoded before a wait or an error are not
    // decoded twice.
    m_base += pos;
}

// Nothing is taken before the end, so maxCommands and maxDataBytes bound the whole stream here.
// After a failure the commands decoded before the error are still returned, along with ok set to
// false.
Decoded DecodeStream(const uint8_t* data, size_t len, const DecodeOptions& options) {
    StreamDecoder decoder(options);
    decoder.Feed(data, len);
    decoder.Finish();
    Decoded result;
    result.ok = decoder.ok();
    result.error = decoder.error();
    result.errorOffset = decoder.errorOffset();
    result.commands = decoder.TakeNew();
    return result;
}

}  // namespace tvcp_decode
