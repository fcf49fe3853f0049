// Packet encoder of the base command dialect. Stateless: every maker returns a
// fresh buffer that the command channel sends.
#pragma once

#include "Command/Cmd.h"
#include "Command/CmdTypes.h"
#include "Job/JobInfo.h"

// Commands that a model encodes differently are virtual, so the command channel can hold any
// dialect through this type. The makers of rewritable commands are not virtual and give the same
// bytes in every dialect.
class Vexon {
  public:
    Vexon() = default;
    virtual ~Vexon() = default;

    virtual Cmd MakeGetStatus();
    virtual Cmd MakeFeedCard(send_card_type_e source);
    virtual Cmd MakeSetYMC(unsigned short x, unsigned short y, unsigned short width,
                           unsigned short height, dpi_mode_e mode);
    // Built on MakeSetYMC through the virtual call, so overriding that one changes this packet and
    // MakeSetO's as well.
    virtual Cmd MakeSetK(unsigned short x, unsigned short y, unsigned short width,
                         unsigned short height, dpi_mode_e mode);
    // Returns the head only; the sender has to write the sizeofData bytes of panel data right
    // after it, since the length field already counts them. The base ignores colorData, but a
    // dialect with a payload checksum reads it.
    virtual Cmd MakeSendYMCHead(char const* name, unsigned short width, unsigned short height,
                                unsigned char const* colorData, unsigned long sizeofData,
                                unsigned short top, rbn_type_e rbnType, print_type_e printType,
                                print_side_type_e sideType, bool compress, unsigned short eraseMode,
                                unsigned short eraseValue);
    virtual Cmd MakeReverseCard(unsigned char mode);
    virtual Cmd MakeOutCard();
    virtual Cmd MakeTransfer(unsigned char mode);
    virtual Cmd MakeCardType(card_type_e type, unsigned char mode);
    virtual Cmd MakeSetO(unsigned short x, unsigned short y, unsigned short width,
                         unsigned short height, dpi_mode_e mode);

    void InitCmdHead(Cmd& cmd);
    void MakeRect(unsigned char* out, unsigned short x, unsigned short y, unsigned short width,
                  unsigned short height);
    // Expects the 8-byte prefix to be in buf already and returns the total length with the digits,
    // or 0 for a null buffer.
    int MachineSetting(unsigned char* buf, unsigned char value);
    Cmd MakeRWCardType(rw_card_type_e type);
    Cmd MakeRWCardInput(rw_card_input_e input);
    Cmd MakeRWCardOutput(rw_card_output_e output);
    Cmd MakePrintTemperature(unsigned char value);
    Cmd MakeContrast(unsigned char value);
    Cmd MakePrintSpeed(unsigned char value);
    Cmd MakeErasingTemperature(unsigned char value);
};
