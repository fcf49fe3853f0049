/*
 * Builds the base dialect's packets as byte buffers and sends nothing itself. Most commands start
 * with an 8-byte head of ESC, a letter, two parameter bytes and a 32-bit length of what follows,
 * low byte first. The rewritable settings are instead short text commands that begin with ESC and
 * end with CR, without a length. The makers keep no state, so the order of commands is up to the
 * caller.
 */
#include "Command/Vexon.h"

#include <cstring>

namespace {

const unsigned char ESC = 0x1B;
const unsigned char CR = 0x0D;

// Low byte first whatever the host's order: 600 (0x0258) goes out as 58 02.
void PutU16(unsigned char* p, unsigned int v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

void PutU32(unsigned char* p, unsigned long v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

// A 16-byte base packet: header with `letter`, length field 8, zero body.
Cmd ShortPacket(Vexon& v, unsigned char letter) {
    // The 16 bytes are the 8-byte head and 8 bytes of body. InitCmdHead zeroes the letter's byte,
    // so the letter has to be set after it.
    Cmd cmd(16);
    v.InitCmdHead(cmd);
    cmd[1] = letter;
    return cmd;
}

// ESC + 7-byte prefix + value digits + CR (the rewritable setting commands).
Cmd SettingPacket(Vexon& v, const char* prefix7, unsigned char value) {
    unsigned char buf[16] = {0};
    buf[0] = ESC;
    memcpy(buf + 1, prefix7, 7);
    // The returned length includes the 8 bytes already in place, so CR lands right behind the last
    // digit: value 7 gives a packet of 10 bytes, value 15 one of 11.
    int len = v.MachineSetting(buf, value);
    Cmd cmd(len + 1);
    memcpy(cmd.Data(), buf, len);
    cmd[len] = CR;
    return cmd;
}

// ESC + 4-byte prefix + one letter + CR (rewritable input/output).
Cmd LetterPacket(const char* prefix4, unsigned char letter) {
    Cmd cmd(7);
    cmd[0] = ESC;
    memcpy(cmd.Data() + 1, prefix4, 4);
    cmd[5] = letter;
    cmd[6] = CR;
    return cmd;
}

}  // namespace

// The length excludes the head itself: a 16-byte packet carries 8, a 32-byte one 24. A buffer too
// short for a head is left as it is.
void Vexon::InitCmdHead(Cmd& cmd) {
    if (cmd.GetLen() < 8) return;
    unsigned char* p = cmd.Data();
    p[0] = ESC;
    p[1] = 0;
    p[2] = 0;
    p[3] = 0;
    PutU32(p + 4, static_cast<unsigned long>(cmd.GetLen() - 8));
}

// Writes exactly 8 bytes, which the caller's buffer must have room for.
void Vexon::MakeRect(unsigned char* out, unsigned short x, unsigned short y, unsigned short width,
                     unsigned short height) {
    if (out == nullptr) return;
    PutU16(out, x);
    PutU16(out + 2, y);
    PutU16(out + 4, width);
    PutU16(out + 6, height);
}

// Writes one or two decimal digits from offset 8, without a terminator, and returns the offset
// behind them. The buffer needs at least 10 bytes; 7 returns 9, while 15 and 25 return 10, the
// latter written as "10".
int Vexon::MachineSetting(unsigned char* buf, unsigned char value) {
    if (buf == nullptr) return 0;
    if (value <= 9) {
        buf[8] = static_cast<unsigned char>('0' + value);
        return 9;
    }
    // Values above 20 are sent as "10", the default level, not as their own digits.
    if (value > 20) value = 10;
    buf[8] = static_cast<unsigned char>('0' + value / 10);
    buf[9] = static_cast<unsigned char>('0' + value % 10);
    return 10;
}

// Built by hand because it starts with 0x1C where ShortPacket would put ESC; the length still
// counts the 8 bytes of body.
Cmd Vexon::MakeGetStatus() {
    Cmd cmd(16);
    cmd[0] = 0x1C;
    cmd[1] = 'A';
    cmd[2] = 'P';
    cmd[3] = 0x00;
    PutU32(cmd.Data() + 4, 8);
    return cmd;
}

// The source takes byte 2 of the head; the mode of the reverse and transfer commands takes byte 3.
Cmd Vexon::MakeFeedCard(send_card_type_e source) {
    Cmd cmd = ShortPacket(*this, 'P');
    cmd[2] = static_cast<unsigned char>(source);
    return cmd;
}

// The rectangle fills bytes 8 to 15 and the mode goes to byte 17, not directly behind it. MakeSetK
// and MakeSetO reuse this packet and change only the letter, so a change of layout here reaches
// all three.
Cmd Vexon::MakeSetYMC(unsigned short x, unsigned short y, unsigned short width,
                      unsigned short height, dpi_mode_e mode) {
    Cmd cmd(32);
    InitCmdHead(cmd);
    cmd[1] = 'C';
    MakeRect(cmd.Data() + 8, x, y, width, height);
    cmd[17] = static_cast<unsigned char>(mode);
    return cmd;
}

Cmd Vexon::MakeSetK(unsigned short x, unsigned short y, unsigned short width, unsigned short height,
                    dpi_mode_e mode) {
    Cmd cmd = MakeSetYMC(x, y, width, height, mode);
    cmd[1] = 'M';  // the resin black area is "M" on the wire
    return cmd;
}

Cmd Vexon::MakeSetO(unsigned short x, unsigned short y, unsigned short width, unsigned short height,
                    dpi_mode_e mode) {
    Cmd cmd = MakeSetYMC(x, y, width, height, mode);
    cmd[1] = 'K';  // and the overlay area is "K"
    return cmd;
}

Cmd Vexon::MakeSendYMCHead(char const* name, unsigned short width, unsigned short height,
                           unsigned char const* /*colorData*/, unsigned long sizeofData,
                           unsigned short top, rbn_type_e rbnType, print_type_e printType,
                           print_side_type_e sideType, bool compress, unsigned short eraseMode,
                           unsigned short eraseValue) {
    // An empty packet tells the caller that there is nothing to send.
    if (name == nullptr) return Cmd(0);
    Cmd cmd(32);
    unsigned char* p = cmd.Data();
    p[0] = ESC;
    p[1] = 'D';
    p[2] = static_cast<unsigned char>(sideType);
    p[3] = 0;
    // The length field counts the rest of this head and the panel data sent after it.
    PutU32(p + 4, sizeofData + 24);
    // The name field is 8 bytes wide: a longer name is cut and then has no terminator.
    memcpy(p + 8, name, strnlen(name, 8));
    p[16] = 0xFF;
    // From here the fields are packed without alignment, so the 16-bit values start at odd
    // offsets. The framed encoder copies bytes 8 to 31 as its own payload, so moving a field
    // changes both dialects.
    PutU16(p + 17, width);
    PutU16(p + 19, height);
    p[21] = static_cast<unsigned char>(rbnType);
    p[22] = static_cast<unsigned char>(printType);
    PutU16(p + 23, top);
    p[25] = compress ? 1 : 0;
    p[26] = static_cast<unsigned char>(eraseMode & 0xFF);
    p[27] = static_cast<unsigned char>(eraseValue & 0xFF);
    return cmd;
}

Cmd Vexon::MakeReverseCard(unsigned char mode) {
    Cmd cmd = ShortPacket(*this, 'R');
    cmd[3] = mode;
    return cmd;
}

Cmd Vexon::MakeOutCard() {
    return ShortPacket(*this, 'E');
}

Cmd Vexon::MakeTransfer(unsigned char mode) {
    Cmd cmd = ShortPacket(*this, 'T');
    cmd[3] = mode;
    return cmd;
}

Cmd Vexon::MakeCardType(card_type_e type, unsigned char mode) {
    Cmd cmd = ShortPacket(*this, 0x80);
    // Type and mode sit at offsets 2 and 5 of the body, the same places as in the framed form's
    // payload.
    cmd[10] = static_cast<unsigned char>(type);
    cmd[13] = mode;
    return cmd;
}

Cmd Vexon::MakeRWCardType(rw_card_type_e type) {
    static const char* const kNames[] = {"mblack",  "mblue",   "rblack",
                                         "custom1", "custom2", "custom3"};
    Cmd cmd(16);
    cmd[0] = ESC;
    memcpy(cmd.Data() + 1, "Prw;", 4);
    int t = static_cast<int>(type);
    // An unknown type leaves the name out but still gives a 16-byte packet. The longest names, 7
    // letters, end at byte 11, well before the CR.
    if (t >= 0 && t < 6) memcpy(cmd.Data() + 5, kNames[t], strlen(kNames[t]));
    cmd[15] = CR;
    return cmd;
}

Cmd Vexon::MakeRWCardInput(rw_card_input_e input) {
    static const char kLetters[] = {'F', 'M', 'B'};
    int i = static_cast<int>(input);
    // An input outside the table is sent with a zero byte as its letter, not refused.
    return LetterPacket("Pmi;", (i >= 0 && i < 3) ? kLetters[i] : 0x00);
}

Cmd Vexon::MakeRWCardOutput(rw_card_output_e output) {
    static const char kLetters[] = {'a', 'm'};
    int i = static_cast<int>(output);
    return LetterPacket("Pme;", (i >= 0 && i < 2) ? kLetters[i] : 0x00);
}

Cmd Vexon::MakePrintTemperature(unsigned char value) {
    return SettingPacket(*this, "Pl;k;=;", value);
}

Cmd Vexon::MakeContrast(unsigned char value) {
    // Differs from the erasing temperature only in the "k" where that one has "e".
    return SettingPacket(*this, "Pc;k;=;", value);
}

Cmd Vexon::MakePrintSpeed(unsigned char value) {
    return SettingPacket(*this, "Ps;k;=;", value);
}

Cmd Vexon::MakeErasingTemperature(unsigned char value) {
    return SettingPacket(*this, "Pc;e;=;", value);
}
