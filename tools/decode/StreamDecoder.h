// Decoder of the printer command stream (both dialects in one stream). Used by
// the tvcp-decode tool, the printer emulator and the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tvcp_decode {

enum class Kind {
    Status,      // status request
    Feed,        // feed a card
    CardType,    // card kind (type, mode)
    AreaYMC,     // print area of the colour panels
    AreaK,       // print area of the black panel
    AreaO,       // print area of the overlay panel
    Panel,       // panel head + data
    Reverse,     // turn over (mode)
    Transfer,    // transfer (mode)
    Eject,       // eject the card
    RWCardType,  // rewritable text commands ...
    RWCardInput,
    RWCardOutput,
    RWPrintTemp,
    RWContrast,
    RWPrintSpeed,
    RWEraseTemp,
    RWSerialStart,
    RWSetCardSurface,
    RWCardOut,
    RWImage,  // rewritable write image data
    RWErase,  // rewritable erase image data
    RWEnter,
    RWLeave,
};

struct Command {
    Kind kind = Kind::Status;
    size_t offset = 0;    // byte offset of the command in the stream
    size_t length = 0;    // bytes the command took in the stream, data included
    bool framed = false;  // framed (model 721) packet
    int seq = -1;         // sequence number of a framed packet
    // print areas
    int x = 0, y = 0, width = 0, height = 0, dpiMode = 0;
    // panels (width/height above are the panel's)
    std::string name;
    int top = 0, rbnType = 0, printType = 0, side = 0, eraseMode = 0, eraseValue = 0;
    bool compressed = false;
    size_t dataLength = 0;      // panel / image bytes as sent on the wire
    std::vector<uint8_t> data;  // panel data, decompressed; image data of RW commands
    // reverse / transfer / card type
    int mode = 0, type = 0;
    // text value of rewritable setting commands ("mblack", "F", "15", ...)
    std::string value;
};

const char* KindName(Kind kind);
// Commands a bidirectional job waits on: the printer acknowledges each of them.
bool IsConfirmed(Kind kind);
// One human-readable line per command.
std::string Describe(const Command& c);
// One JSON object per command (no panel data, only its length).
std::string ToJson(const Command& c);

struct Decoded {
    bool ok = true;
    std::string error;              // reason when !ok
    size_t errorOffset = 0;         // byte offset of the fault when !ok
    std::vector<Command> commands;  // everything decoded before a fault
};

// What the decoder accepts from a panel head before it allocates or waits for
// anything. The filter's largest panels are 1324 x 2112 (600 dpi film) and
// 656 x 4064 (300 x 1200 dpi monochrome), rows of at most 1324 bytes; the limits
// leave room for other resolutions and keep a damaged or hostile head (a width
// and height of 65535 ask for 4 GB) from taking more than a few tens of MB.
constexpr unsigned kMaxPanelWidth = 8192;            // dots
constexpr unsigned kMaxPanelRows = 8192;             // rows, and the end row top + rows
constexpr size_t kMaxPanelRowBytes = 8192;           // data bytes per row (the plane's pitch)
constexpr size_t kMaxPanelBytes = size_t(64) << 20;  // decoded data of one panel
// Data bytes a panel may take on the wire: LZO1X's worst case for kMaxPanelBytes.
constexpr size_t kMaxPanelWireBytes = kMaxPanelBytes + kMaxPanelBytes / 16 + 64 + 3;

struct DecodeOptions {
    // Further byte counts a rewritable image may have, besides the built-in ones
    // (the image commands carry no length field; see RWImageSizes()).
    std::vector<size_t> rwImageSizes;
    // Commands, and bytes of their decoded data, that may wait to be taken
    // (TakeNew; DecodeStream keeps everything): a stream needing more is refused.
    // A card is about 20 commands and 20 MB of panel data at 600 dpi.
    size_t maxCommands = 1000000;
    size_t maxDataBytes = size_t(1) << 30;
};

// The built-in candidate sizes of rewritable write/erase images.
std::vector<size_t> RWImageSizes();

Decoded DecodeStream(const uint8_t* data, size_t len, const DecodeOptions& options = {});
inline Decoded DecodeStream(const std::vector<uint8_t>& bytes, const DecodeOptions& options = {}) {
    return DecodeStream(bytes.data(), bytes.size(), options);
}

// Incremental decoding of a stream that arrives in pieces (the printer emulator):
// bytes are buffered until a command is complete. After a fault nothing more is
// decoded.
class StreamDecoder {
  public:
    explicit StreamDecoder(DecodeOptions options = {});

    // Appends bytes and decodes every command that is now complete.
    void Feed(const uint8_t* data, size_t len);
    // End of the stream: decodes what waited for more bytes; a partial command left
    // over is reported as truncated.
    void Finish();

    bool ok() const { return m_ok; }
    const std::string& error() const { return m_error; }
    size_t errorOffset() const { return m_errorOffset; }
    // Commands decoded since the last call.
    std::vector<Command> TakeNew();
    // Bytes taken in so far.
    size_t received() const { return m_base + m_buf.size(); }

  private:
    void Run(bool final);

    DecodeOptions m_options;
    std::vector<uint8_t> m_buf;  // bytes not yet decoded
    size_t m_base = 0;           // stream offset of m_buf[0]
    size_t m_need = 0;           // bytes m_buf must hold before the next attempt
    int m_lastSeq = -1;          // sequence number of the last framed packet
    size_t m_newBytes = 0;       // decoded data bytes held in m_new
    bool m_ok = true;
    bool m_finished = false;
    std::string m_error;
    size_t m_errorOffset = 0;
    std::vector<Command> m_new;
};

}  // namespace tvcp_decode
