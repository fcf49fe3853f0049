// The one path between the job and the printer: writes packets and panel data to
// the channel's endpoint and reads acknowledgements and status from it (standard
// output and the back channel, fd 3, in the CUPS filter).
#pragma once

#include <csignal>

#include "Command/Cmd.h"
#include "Command/CmdTypes.h"
#include "Job/JobInfo.h"
#include "JobContext.h"

class Channel;
class Vexon;

class CmdHandler {
  public:
    // Longest wait for one reply, in seconds.
    static const int REPLY_TIMEOUT_SECONDS = 15;
    // `channel` is the endpoint, not owned; null means the CUPS filter's. `job` is the
    // job the channel sends for (not owned): once it is cancelled or has failed,
    // nothing more is sent (the job is ending, and in the filter CUPS is stopping
    // the backend too).
    explicit CmdHandler(printer_e model, Channel* channel = nullptr,
                        const JobContext& job = JobContext::Current());
    ~CmdHandler();
    CmdHandler(CmdHandler const&) = delete;
    CmdHandler& operator=(CmdHandler const&) = delete;

    // Transport. sendData writes the bytes as they are (panel data, composed packets);
    // framed packets of the encoder go through sendPacket, which stamps them.
    // A write that fails, or a reply that does not come, fails the job with its
    // reason (CupsMessages) and breaks the channel: later sends and reads fail at
    // once, so that nothing more goes to the printer and no further reply is
    // waited for.
    bool sendData(unsigned char* data, unsigned long len);
    bool recvData(unsigned char* buf, unsigned long& len);

    // Write operations.
    bool wFeedCard(send_card_type_e type);
    bool wSetYMC(unsigned short x, unsigned short y, unsigned short width, unsigned short height,
                 dpi_mode_e mode);
    bool wSetK(unsigned short x, unsigned short y, unsigned short width, unsigned short height,
               dpi_mode_e mode);
    bool wSetO(unsigned short x, unsigned short y, unsigned short width, unsigned short height,
               dpi_mode_e mode);
    bool wColor(char const* name, unsigned short width, unsigned short height, unsigned short top,
                rbn_type_e rbnType, unsigned char const* colorData, unsigned long sizeofData,
                print_type_e printType, print_side_type_e sideType, bool compress,
                unsigned short eraseMode, unsigned short eraseValue);
    bool wReverseCard(unsigned char mode);
    bool wOutCard();
    bool wTransfer(unsigned char mode);
    bool wCardType(card_type_e type, unsigned char mode);
    bool GetStatus(unsigned char* buf, unsigned long& len);
    bool wRWCardType(rw_card_type_e type);
    bool wRWCardInput(rw_card_input_e input);
    bool wRWCardOutput(rw_card_output_e output);
    bool wRWPrintTemperature(unsigned char value);
    bool wRWContrast(unsigned char value);
    bool wRWPrintSpeed(unsigned char value);
    bool wRWErasingTemperature(unsigned char value);
    bool wRWSerialStart();
    bool wRWSetCardSurface();
    bool wRWImageData(unsigned char const* data, int n);
    bool wRWEraseImageData(unsigned char const* data, int n);
    bool wRWCardOut();
    bool wRWEnter();
    bool wRWLeave();

    // Write and, when bidi, read the acknowledgement.
    bool wrFeedCard(bool bidi, send_card_type_e type);
    bool wrSetYMC(unsigned short x, unsigned short y, unsigned short width, unsigned short height,
                  dpi_mode_e mode, bool bidi);
    bool wrSetK(unsigned short x, unsigned short y, unsigned short width, unsigned short height,
                dpi_mode_e mode, bool bidi);
    bool wrSetO(unsigned short x, unsigned short y, unsigned short width, unsigned short height,
                dpi_mode_e mode, bool bidi);
    bool wrColor(char const* name, unsigned short width, unsigned short height, unsigned short top,
                 rbn_type_e rbnType, unsigned char const* colorData, unsigned long sizeofData,
                 bool bidi, print_type_e printType, print_side_type_e sideType, bool compress,
                 unsigned short eraseMode, unsigned short eraseValue);
    bool wrReverseCard(bool bidi, unsigned char mode);
    bool wrOutCard(bool bidi);
    bool wrTransfer(bool bidi, unsigned char mode);
    bool wrCardType(card_type_e type, unsigned char mode, bool bidi);
    bool wrRWEnter(bool bidi);
    bool wrRWLeave(bool bidi);

    printer_e Model() const { return m_printer; }
    bool IsBroken() const { return m_broken; }
    int ReplyLen() const { return m_replyLen; }

  private:
    // Sends a packet built by the encoder. On model 721 a framed packet (at least a
    // whole 20-byte header starting with the frame magic) first receives the next
    // sequence number and its header checksum. An empty packet is not sent: false.
    bool sendPacket(Cmd& packet);
    // Reads one acknowledgement of m_replyLen bytes.
    bool readAck();

    Vexon* m_pEncoder;
    Channel* m_channel;
    printer_e m_printer;
    bool m_framed;  // the model speaks the framed dialect
    int m_replyLen;
    bool m_broken;
    const JobContext* m_job;
    // Sequence number of the next framed packet: 0 at the job's first, wraps from 255
    // to 0.
    unsigned char m_sequence;
};
