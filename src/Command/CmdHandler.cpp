/*
 * Turns printer operations into command bytes, writes them to a channel and reads the replies
 * back. The w methods get a command from the encoder and pass it to sendPacket, which stamps
 * framed packets, and on to sendData, which writes it in chunks; fixed byte sequences and panel or
 * image data go to sendData directly. The wr methods add a read of the acknowledgement through
 * readAck and recvData. A failed write or flush, a timeout or a failed read sets m_broken, after
 * which later sends and reads are refused. A cancel stops a send without setting it.
 */
#include "Command/CmdHandler.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Command/CupsChannel.h"
#include "Command/OrcaVexon.h"
#include "Command/Vexon.h"
#include "Log/CupsMessages.h"
#include "Log/Log.h"

namespace {

// Bytes written between two looks at the cancel flag: a smaller chunk reacts sooner to a cancel, a
// larger one means fewer writes.
const unsigned long kChunk = 4096;
// Must be at least the largest reply length of the models, since readAck offers m_replyLen bytes
// of a buffer this size.
const int kAckBufferLen = 64;

// The log lines print addresses with %x, as the printer's own tools expect to read them.
unsigned int AddrBits(const void* p) {
    // On a 64-bit system the upper half is dropped: 0x7f0012345678 is logged as 12345678. Good for
    // matching log lines, not for finding the object.
    return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(p));
}

}  // namespace

// A null channel selects the shared CUPS channel. The channel and the job are kept by address and
// not owned, so both must outlive the handler.
CmdHandler::CmdHandler(printer_e model, Channel* channel, const JobContext& job)
    : m_pEncoder(nullptr),
      m_channel(channel ? channel : CupsChannel::Instance()),
      m_printer(model),
      m_framed(PrinterModelOrDefault(model).dialect == CommandDialect::Framed),
      m_replyLen(PrinterModelOrDefault(model).replyLength),
      m_broken(false),
      m_job(&job),
      m_sequence(0) {
    // The same flag picks the encoder here and turns on the stamping in sendPacket, so the packets
    // built and the header fields filled in belong to one dialect.
    if (m_framed) {
        m_pEncoder = new OrcaVexon();
    } else {
        m_pEncoder = new Vexon();
    }
    LOGD("CmdHandler, %x", AddrBits(m_pEncoder));
}

// Only the encoder is released; the channel may be the shared instance or belong to the caller.
CmdHandler::~CmdHandler() {
    delete m_pEncoder;
}

// Writes `len` bytes in chunks and returns true only when the channel took them all. For 10000
// bytes the writes are 4096, 4096 and 1808. The bytes are not changed here, so callers that need a
// frame stamped go through sendPacket.
bool CmdHandler::sendData(unsigned char* data, unsigned long len) {
    // What the log says about this command is on disk before the command leaves: a
    // job that hangs in the write shows what it was sending.
    log4z::ILog4zManager::getInstance()->flush();
    // Comes before the other checks, so an empty block succeeds even with null data or after a
    // failure. SendImage relies on this for an image of 0 bytes.
    if (len == 0) return true;
    if (data == nullptr) {
        LOGD("Send data failed, no data (len: %lu)", len);
        return false;
    }
    // m_broken is this handler's own connection failure; Failed() also covers a failure recorded
    // elsewhere in the job.
    if (m_broken || m_job->Failed()) {
        // After a failure of the job nothing more goes to the printer.
        LOGD("Send data refused: the job failed before");
        return false;
    }
    unsigned long done = 0;
    while (done < len) {
        // Checked before each chunk, the first included, so a cancel can leave a command partly
        // sent. The false return tells the caller; no failure is recorded and m_broken stays as it
        // was.
        if (m_job->Cancelled()) {
            LOGD("Send data stopped: the job is cancelled");
            return false;
        }
        unsigned long n = len - done;
        if (n > kChunk) n = kChunk;
        int error = 0;
        if (!m_channel->Write(data + done, n, &error)) {
            // Some of the chunk may already have gone out, so the printer's position in the byte
            // stream is unknown. Another command could be taken as the rest of this one, hence
            // nothing more is sent.
            m_broken = true;
            // A write cut short by cancelling is the cancel's consequence.
            JOB_FAILED("The printer data could not be written: %s",
                       error ? strerror(error) : "short write");
            return false;
        }
        done += n;
    }
    return true;
}

// Sends one encoder command, first filling in the sequence number and checksum when it is a framed
// packet. The stamping changes `packet` in place, so sending the same Cmd twice gives it a new
// number each time.
bool CmdHandler::sendPacket(Cmd& packet) {
    // An empty command counts as a failure, unlike an empty block in sendData, and no reason is
    // recorded for it.
    if (packet.IsEmpty()) return false;
    unsigned char* p = packet.Data();
    unsigned long len = static_cast<unsigned long>(packet.GetLen());
    // Keeps the header accesses below inside the buffer, which needs FRAME_HEADER_LEN to be at
    // least 18: the last byte written is p[17]. Shorter commands go out as they are.
    if (m_framed && len >= static_cast<unsigned long>(OrcaVexon::FRAME_HEADER_LEN)) {
        // The four bytes are joined low byte first, whatever the host's byte order: 01 02 03 04
        // gives 0x04030201.
        unsigned int magic =
            static_cast<unsigned int>(p[0]) | (static_cast<unsigned int>(p[1]) << 8) |
            (static_cast<unsigned int>(p[2]) << 16) | (static_cast<unsigned int>(p[3]) << 24);
        if (magic == OrcaVexon::FRAME_MAGIC) {
            // The first stamped packet carries 0, the next 1, and after 255 the byte returns to 0.
            // A number is used up even if the write then fails. It has to be in place before the
            // checksum is computed.
            p[8] = m_sequence++;
            unsigned short sum = static_cast<unsigned short>(OrcaVexon::Normal_Checksum(p, 16, 0));
            // Low byte first: a sum of 0x1234 is stored as 34 12.
            p[16] = static_cast<unsigned char>(sum & 0xFF);
            p[17] = static_cast<unsigned char>(sum >> 8);
        }
    }
    return sendData(p, len);
}

// Delivers what is still buffered, then waits for one reply. On entry `len` is the room in `buf`,
// on success the count read; on failure it keeps its old value. Replies carry no match to a
// command here, so each must be read before the next request, or it would be taken for that one's
// answer.
bool CmdHandler::recvData(unsigned char* buf, unsigned long& len) {
    if (buf == nullptr) return false;
    if (m_broken) {
        LOGD("Receive data refused: the printer connection failed before");
        return false;
    }
    // The printer answers only what it has received: if the commands sent so far
    // cannot be delivered, there is no reply to wait for.
    int error = 0;
    if (!m_channel->Flush(&error)) {
        LOGD("Send data failed, flush: %s", strerror(error));
        m_broken = true;
        JOB_FAILED("The printer data could not be written: %s", strerror(error));
        return false;
    }
    size_t got = len;
    switch (m_channel->Read(buf, &got, REPLY_TIMEOUT_SECONDS, &error)) {
        case Channel::READ_OK:
            len = static_cast<unsigned long>(got);
            return true;
        case Channel::READ_TIMEOUT:
            m_broken = true;
            JOB_FAILED("The printer did not answer for %d seconds", REPLY_TIMEOUT_SECONDS);
            return false;
        // m_broken stays clear and no failure is recorded, so the job ends as cancelled and not as
        // failed.
        case Channel::READ_INTERRUPTED:
            // The job is ending, which is no fault of the printer.
            return false;
        case Channel::READ_ERROR:
            m_broken = true;
            JOB_FAILED("The printer's reply could not be read: %s", strerror(error));
            return false;
        // Shares the default branch, so a result not listed here also ends the connection instead
        // of passing as a reply.
        case Channel::READ_CLOSED:
        default:
            m_broken = true;
            JOB_FAILED("The printer's connection closed before it answered");
            return false;
    }
}

// Asks for the model's reply length, but any reply of at least one byte counts as success, because
// the count read is dropped with the buffer.
bool CmdHandler::readAck() {
    unsigned char ack[kAckBufferLen] = {0};
    unsigned long len = static_cast<unsigned long>(m_replyLen);
    return recvData(ack, len);
}

bool CmdHandler::wFeedCard(send_card_type_e type) {
    LOGD("Send feed card command, card type:%d, %x", static_cast<int>(type), AddrBits(m_pEncoder));
    // The Cmd is this call's own buffer, so sendPacket can stamp it freely; the same holds for the
    // other commands made by the encoder.
    Cmd cmd = m_pEncoder->MakeFeedCard(type);
    LOGD("Send feed card command, len:%d", cmd.GetLen());
    return sendPacket(cmd);
}

bool CmdHandler::wSetYMC(unsigned short x, unsigned short y, unsigned short width,
                         unsigned short height, dpi_mode_e mode) {
    LOGD("Send set ymc command, x:%d, y:%d, width:%d, height:%d, mode:%d", x, y, width, height,
         static_cast<int>(mode));
    // The area goes to the encoder as given. A false result can mean an empty command as well as a
    // failed send.
    Cmd cmd = m_pEncoder->MakeSetYMC(x, y, width, height, mode);
    return sendPacket(cmd);
}

bool CmdHandler::wSetK(unsigned short x, unsigned short y, unsigned short width,
                       unsigned short height, dpi_mode_e mode) {
    LOGD("Send set k command, x:%d, y:%d, width:%d, height:%d, mode:%d", x, y, width, height,
         static_cast<int>(mode));
    Cmd cmd = m_pEncoder->MakeSetK(x, y, width, height, mode);
    return sendPacket(cmd);
}

bool CmdHandler::wSetO(unsigned short x, unsigned short y, unsigned short width,
                       unsigned short height, dpi_mode_e mode) {
    LOGD("Send set O command, x:%d, y:%d, width:%d, height:%d, mode:%d", x, y, width, height,
         static_cast<int>(mode));
    Cmd cmd = m_pEncoder->MakeSetO(x, y, width, height, mode);
    return sendPacket(cmd);
}

bool CmdHandler::wColor(char const* name, unsigned short width, unsigned short height,
                        unsigned short top, rbn_type_e rbnType, unsigned char const* colorData,
                        unsigned long sizeofData, print_type_e printType,
                        print_side_type_e sideType, bool compress, unsigned short eraseMode,
                        unsigned short eraseValue) {
    LOGD(
        "Send %s color command, width:%d, height:%d, top:%d, rbnType:%d,             "
        "colorData:%p, sizeofData:%lu, printType:%d, sideType:%d",
        name ? name : "(null)", width, height, top, static_cast<int>(rbnType),
        static_cast<const void*>(colorData), sizeofData, static_cast<int>(printType),
        static_cast<int>(sideType));
    // Refused before the head leaves: a head without its panel data would leave the printer taking
    // the next command's bytes as the panel.
    if (name == nullptr || colorData == nullptr) return false;
    // `compress` and the erase settings reach only the head. The data is not converted here, so
    // `colorData` must already be in the form the head describes.
    Cmd head = m_pEncoder->MakeSendYMCHead(name, width, height, colorData, sizeofData, top, rbnType,
                                           printType, sideType, compress, eraseMode, eraseValue);
    if (!sendPacket(head)) return false;
    // The panel data goes out unchanged from the producer's buffer, even when its first
    // bytes happen to look like a frame header.
    return sendData(const_cast<unsigned char*>(colorData), sizeofData);
}

bool CmdHandler::wReverseCard(unsigned char mode) {
    LOGD("Send reverse card command");
    Cmd cmd = m_pEncoder->MakeReverseCard(mode);
    return sendPacket(cmd);
}

bool CmdHandler::wOutCard() {
    LOGD("Send out card command");
    Cmd cmd = m_pEncoder->MakeOutCard();
    return sendPacket(cmd);
}

bool CmdHandler::wTransfer(unsigned char mode) {
    LOGD("Send transfer card command");
    Cmd cmd = m_pEncoder->MakeTransfer(mode);
    return sendPacket(cmd);
}

bool CmdHandler::wCardType(card_type_e type, unsigned char mode) {
    LOGD("Send card type command, type:%d, mode:%d", static_cast<int>(type), mode);
    Cmd cmd = m_pEncoder->MakeCardType(type, mode);
    return sendPacket(cmd);
}

// Always waits for the reply, with no bidirectional flag to skip it, so call it only where the
// printer can answer. The caller's `len` sets the room, not m_replyLen.
bool CmdHandler::GetStatus(unsigned char* buf, unsigned long& len) {
    LOGD("Get status");
    Cmd cmd = m_pEncoder->MakeGetStatus();
    if (!sendPacket(cmd)) return false;
    return recvData(buf, len);
}

bool CmdHandler::wRWCardType(rw_card_type_e type) {
    LOGD("Send RW card type command");
    Cmd cmd = m_pEncoder->MakeRWCardType(type);
    return sendPacket(cmd);
}

bool CmdHandler::wRWCardInput(rw_card_input_e input) {
    LOGD("Send RW card input command");
    Cmd cmd = m_pEncoder->MakeRWCardInput(input);
    return sendPacket(cmd);
}

bool CmdHandler::wRWCardOutput(rw_card_output_e output) {
    LOGD("Send RW card output command");
    Cmd cmd = m_pEncoder->MakeRWCardOutput(output);
    return sendPacket(cmd);
}

bool CmdHandler::wRWPrintTemperature(unsigned char value) {
    LOGD("Send RW print temperature command");
    Cmd cmd = m_pEncoder->MakePrintTemperature(value);
    return sendPacket(cmd);
}

bool CmdHandler::wRWContrast(unsigned char value) {
    LOGD("Send RW Contrast command");
    Cmd cmd = m_pEncoder->MakeContrast(value);
    return sendPacket(cmd);
}

bool CmdHandler::wRWPrintSpeed(unsigned char value) {
    LOGD("Send RW print speed command");
    Cmd cmd = m_pEncoder->MakePrintSpeed(value);
    return sendPacket(cmd);
}

bool CmdHandler::wRWErasingTemperature(unsigned char value) {
    LOGD("Send RW erasing temperature command");
    Cmd cmd = m_pEncoder->MakeErasingTemperature(value);
    return sendPacket(cmd);
}

bool CmdHandler::wRWSerialStart() {
    LOGD("Send RW serial start command");
    // Fixed text command ending in a carriage return. It goes straight to sendData, so it takes no
    // sequence number, whatever the model.
    unsigned char cmd[] = {0x1B, 'S', 's', 0x0D};
    return sendData(cmd, sizeof(cmd));
}

bool CmdHandler::wRWSetCardSurface() {
    LOGD("Send RW set card surface command");
    unsigned char cmd[] = {0x1B, 'S', 'r', 0x0D};
    return sendData(cmd, sizeof(cmd));
}

bool CmdHandler::wRWCardOut() {
    LOGD("Send RW card out command");
    unsigned char cmd[] = {0x1B, 'S', 'e', 0x0D};
    return sendData(cmd, sizeof(cmd));
}

namespace {

// Prefix, image bytes, carriage return: three writes, stopping at the first failure.
bool SendImage(CmdHandler& channel, const char* prefix8, unsigned char const* data, int n) {
    // Zero bytes are allowed: the prefix and the carriage return still go out, 9 bytes in all. A
    // negative count must stop here, as the cast to unsigned long would make it huge.
    if (data == nullptr || n < 0) return false;
    unsigned char prefix[8];
    // Copies exactly 8 bytes without the terminating zero, so a prefix must be 8 characters long.
    memcpy(prefix, prefix8, 8);
    unsigned char cr = 0x0D;
    return channel.sendData(prefix, sizeof(prefix)) &&
           channel.sendData(const_cast<unsigned char*>(data), static_cast<unsigned long>(n)) &&
           channel.sendData(&cr, 1);
}

}  // namespace

bool CmdHandler::wRWImageData(unsigned char const* data, int n) {
    LOGD("Send RW image data command");
    // The literal is split because D and b are hex digits: written as one string, the escape would
    // swallow them. Escape plus the 7 characters make the 8 that SendImage copies.
    return SendImage(*this,
                     "\x1B"
                     "Db;k;2;",
                     data, n);
}

bool CmdHandler::wRWEraseImageData(unsigned char const* data, int n) {
    LOGD("Send RW erase image data command");
    return SendImage(*this,
                     "\x1B"
                     "Db;o;2;",
                     data, n);
}

bool CmdHandler::wRWEnter() {
    LOGD("Send RW enter command");
    // Nine bytes are given and the other seven are zero, but all 16 are sent. No sequence number
    // or checksum is added; sendPacket's checksum bytes would lie past the end of this array.
    unsigned char cmd[16] = {0x1C, 0x77, 0x81, 0x00, 0x08, 0x00, 0x00, 0x00, 0x03};
    return sendData(cmd, sizeof(cmd));
}

bool CmdHandler::wRWLeave() {
    LOGD("Send RW leave command");
    // Differs from wRWEnter only in the ninth byte, 02 instead of 03.
    unsigned char cmd[16] = {0x1C, 0x77, 0x81, 0x00, 0x08, 0x00, 0x00, 0x00, 0x02};
    return sendData(cmd, sizeof(cmd));
}

// The write-and-read forms: the acknowledgement is read only in a bidirectional job and
// only after the command went out; its content is not examined.
bool CmdHandler::wrFeedCard(bool bidi, send_card_type_e type) {
    // After a failed send the read is skipped, since waiting for an answer to a command that never
    // fully left would only end in a timeout.
    bool ok = wFeedCard(type);
    return (ok && bidi) ? readAck() : ok;
}

bool CmdHandler::wrSetYMC(unsigned short x, unsigned short y, unsigned short width,
                          unsigned short height, dpi_mode_e mode, bool bidi) {
    bool ok = wSetYMC(x, y, width, height, mode);
    return (ok && bidi) ? readAck() : ok;
}

bool CmdHandler::wrSetK(unsigned short x, unsigned short y, unsigned short width,
                        unsigned short height, dpi_mode_e mode, bool bidi) {
    bool ok = wSetK(x, y, width, height, mode);
    return (ok && bidi) ? readAck() : ok;
}

bool CmdHandler::wrSetO(unsigned short x, unsigned short y, unsigned short width,
                        unsigned short height, dpi_mode_e mode, bool bidi) {
    bool ok = wSetO(x, y, width, height, mode);
    return (ok && bidi) ? readAck() : ok;
}

bool CmdHandler::wrColor(char const* name, unsigned short width, unsigned short height,
                         unsigned short top, rbn_type_e rbnType, unsigned char const* colorData,
                         unsigned long sizeofData, bool bidi, print_type_e printType,
                         print_side_type_e sideType, bool compress, unsigned short eraseMode,
                         unsigned short eraseValue) {
    // Head and panel data together get one acknowledgement, read after the last data byte.
    bool ok = wColor(name, width, height, top, rbnType, colorData, sizeofData, printType, sideType,
                     compress, eraseMode, eraseValue);
    return (ok && bidi) ? readAck() : ok;
}

bool CmdHandler::wrReverseCard(bool bidi, unsigned char mode) {
    bool ok = wReverseCard(mode);
    return (ok && bidi) ? readAck() : ok;
}

bool CmdHandler::wrOutCard(bool bidi) {
    bool ok = wOutCard();
    return (ok && bidi) ? readAck() : ok;
}

bool CmdHandler::wrTransfer(bool bidi, unsigned char mode) {
    bool ok = wTransfer(mode);
    return (ok && bidi) ? readAck() : ok;
}

bool CmdHandler::wrCardType(card_type_e type, unsigned char mode, bool bidi) {
    bool ok = wCardType(type, mode);
    return (ok && bidi) ? readAck() : ok;
}

bool CmdHandler::wrRWEnter(bool bidi) {
    bool ok = wRWEnter();
    return (ok && bidi) ? readAck() : ok;
}

bool CmdHandler::wrRWLeave(bool bidi) {
    // In a one-way job true means only that the channel took the bytes. Flush is called only in
    // recvData, so they may still be buffered at that point.
    bool ok = wRWLeave();
    return (ok && bidi) ? readAck() : ok;
}
