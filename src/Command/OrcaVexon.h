// Encoder of the framed dialect of model 721: a 20-byte header (magic, command
// code, tag/sequence number, payload length, two additive checksums) + payload.
#pragma once

#include "Command/Vexon.h"

// Overrides only the commands that have a framed form. The print area packets and the rewritable
// settings are inherited, so they leave in the base layout without frame or checksums.
class OrcaVexon : public Vexon {
  public:
    static const unsigned int FRAME_MAGIC = 0x98BADCFEu;
    static const int FRAME_HEADER_LEN = 20;
    static const unsigned char m_stCmd[8][4];

    Cmd MakeGetStatus() override;
    Cmd MakeFeedCard(send_card_type_e source) override;
    Cmd MakeSendYMCHead(char const* name, unsigned short width, unsigned short height,
                        unsigned char const* colorData, unsigned long sizeofData,
                        unsigned short top, rbn_type_e rbnType, print_type_e printType,
                        print_side_type_e sideType, bool compress, unsigned short eraseMode,
                        unsigned short eraseValue) override;
    Cmd MakeReverseCard(unsigned char mode) override;
    Cmd MakeOutCard() override;
    Cmd MakeTransfer(unsigned char mode) override;
    Cmd MakeCardType(card_type_e type, unsigned char mode) override;

    // payloadLen goes into the length field and the payload checksum, while copyLen is how many
    // bytes are appended. The result has 20 + copyLen bytes, or none for an index outside 0..7.
    Cmd EncodeCMD(unsigned char* payload, unsigned int payloadLen, int index, int copyLen,
                  unsigned char* tag);
    // A sum can be continued through init, so head and panel data are summed in two calls.
    static short Normal_Checksum(unsigned char const* data, unsigned int n, short init);
};
