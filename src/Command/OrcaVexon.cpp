#include "Command/OrcaVexon.h"

#include <cstdint>
#include <cstring>

const unsigned char OrcaVexon::m_stCmd[8][4] = {
    {0x1B, 0x01, 0x00, 0x00},  // 0: not used by the filter
    {0x1B, 0x02, 0x00, 0x00},  // 1: feed a card
    {0x1B, 0x05, 0x00, 0x00},  // 2: panel data head
    {0x1B, 0x07, 0x00, 0x00},  // 3: turn the card over
    {0x1B, 0x06, 0x00, 0x00},  // 4: transfer
    {0x1B, 0x08, 0x00, 0x00},  // 5: eject
    {0x1C, 0x01, 0x02, 0x00},  // 6: status request
    {0x1B, 0x0A, 0x00, 0x00},  // 7: card type
};

namespace {

void PutU32(unsigned char* p, unsigned long v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

enum FrameIndex {
    kFeed = 1,
    kPanelHead = 2,
    kReverse = 3,
    kTransfer = 4,
    kEject = 5,
    kStatus = 6,
    kCardType = 7,
};

}  // namespace

short OrcaVexon::Normal_Checksum(unsigned char const* data, unsigned int n, short init) {
    // The low 16 bits of the byte sum. Eight bytes at a time: the even and the odd
    // bytes of a word are added into four 16-bit lanes, which hold 128 such steps
    // (at most 128 x 510 = 65280) before they are added up.
    uint64_t sum = static_cast<unsigned short>(init);
    if (data != nullptr) {
        const uint64_t even = 0x00FF00FF00FF00FFull;
        unsigned int i = 0;
        while (n - i >= 8) {
            unsigned int steps = (n - i) / 8;
            if (steps > 128) steps = 128;
            uint64_t lanes = 0;
            for (unsigned int k = 0; k < steps; ++k, i += 8) {
                uint64_t word;
                memcpy(&word, data + i, 8);
                lanes += (word & even) + ((word >> 8) & even);
            }
            sum += (lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) +
                   (lanes >> 48);
        }
        for (; i < n; ++i) sum += data[i];
    }
    return static_cast<short>(static_cast<unsigned short>(sum & 0xFFFF));
}

Cmd OrcaVexon::EncodeCMD(unsigned char* payload, unsigned int payloadLen, int index, int copyLen,
                         unsigned char* tag) {
    if (index < 0 || index > 7) return Cmd(0);
    if (copyLen < 0) copyLen = 0;

    unsigned char head[FRAME_HEADER_LEN] = {0};
    PutU32(head, FRAME_MAGIC);
    memcpy(head + 4, m_stCmd[index], 4);
    head[8] = 0x00;
    head[9] = 0x00;
    head[10] = 0x01;
    head[11] = 0x00;
    if (tag != nullptr) {
        memcpy(head + 8, tag, strnlen(reinterpret_cast<const char*>(tag), 4));
    }
    PutU32(head + 12, payloadLen);
    unsigned short headSum = static_cast<unsigned short>(Normal_Checksum(head, 16, 0));
    head[16] = static_cast<unsigned char>(headSum & 0xFF);
    head[17] = static_cast<unsigned char>(headSum >> 8);
    unsigned short paySum =
        payload ? static_cast<unsigned short>(Normal_Checksum(payload, payloadLen, 0)) : 0;
    head[18] = static_cast<unsigned char>(paySum & 0xFF);
    head[19] = static_cast<unsigned char>(paySum >> 8);

    Cmd cmd(copyLen + FRAME_HEADER_LEN);
    memcpy(cmd.Data(), head, FRAME_HEADER_LEN);
    if (payload != nullptr && copyLen > 0) memcpy(cmd.Data() + FRAME_HEADER_LEN, payload, copyLen);
    return cmd;
}

Cmd OrcaVexon::MakeGetStatus() {
    return EncodeCMD(nullptr, 0, kStatus, 0, nullptr);
}

Cmd OrcaVexon::MakeFeedCard(send_card_type_e /*source*/) {
    // The framed feed command has no source field: every source gives the same frame.
    unsigned char payload[8] = {0};
    return EncodeCMD(payload, 8, kFeed, 8, nullptr);
}

Cmd OrcaVexon::MakeReverseCard(unsigned char mode) {
    unsigned char payload[8] = {mode, 0, 0, 0, 0, 0, 0, 0};
    return EncodeCMD(payload, 8, kReverse, 8, nullptr);
}

Cmd OrcaVexon::MakeTransfer(unsigned char mode) {
    unsigned char payload[8] = {mode, 0, 0, 0, 0, 0, 0, 0};
    return EncodeCMD(payload, 8, kTransfer, 8, nullptr);
}

Cmd OrcaVexon::MakeOutCard() {
    unsigned char payload[8] = {0};
    return EncodeCMD(payload, 8, kEject, 8, nullptr);
}

Cmd OrcaVexon::MakeCardType(card_type_e type, unsigned char mode) {
    unsigned char payload[8] = {'T', 'H', static_cast<unsigned char>(type), 'M', 'D', mode, 0, 0};
    return EncodeCMD(payload, 8, kCardType, 8, nullptr);
}

Cmd OrcaVexon::MakeSendYMCHead(char const* name, unsigned short width, unsigned short height,
                               unsigned char const* colorData, unsigned long sizeofData,
                               unsigned short top, rbn_type_e rbnType, print_type_e printType,
                               print_side_type_e sideType, bool compress,
                               unsigned short /*eraseMode*/, unsigned short /*eraseValue*/) {
    // The frame's payload checksum covers the panel data, so without the data there is
    // no correct frame to build.
    if (colorData == nullptr && sizeofData > 0) return Cmd(0);
    // The payload length field is 32 bits wide.
    if (sizeofData > 0xFFFFFFFFul - 24) return Cmd(0);
    Cmd base = Vexon::MakeSendYMCHead(name, width, height, colorData, sizeofData, top, rbnType,
                                      printType, sideType, compress, 0, 0);
    if (base.IsEmpty()) return base;

    // The framed head drops the base head's first eight bytes (ESC, "D", side, length).
    // The frame carries those 24 bytes; its length and payload checksum also cover
    // the panel data that follows it, summed where it lies (no copy of the panel).
    unsigned char head[24];
    memcpy(head, base.Data() + 8, 24);
    Cmd cmd = EncodeCMD(head, 24, kPanelHead, 24, nullptr);
    if (cmd.IsEmpty()) return cmd;
    unsigned char* frame = cmd.Data();
    PutU32(frame + 12, 24 + sizeofData);
    const unsigned short headSum = static_cast<unsigned short>(Normal_Checksum(frame, 16, 0));
    frame[16] = static_cast<unsigned char>(headSum & 0xFF);
    frame[17] = static_cast<unsigned char>(headSum >> 8);
    short paySum = Normal_Checksum(head, 24, 0);
    if (sizeofData > 0) {
        paySum = Normal_Checksum(colorData, static_cast<unsigned int>(sizeofData), paySum);
    }
    frame[18] = static_cast<unsigned char>(static_cast<unsigned short>(paySum) & 0xFF);
    frame[19] = static_cast<unsigned char>(static_cast<unsigned short>(paySum) >> 8);
    return cmd;
}
