// Card previews of a decoded printer command stream: every panel as a grayscale
// picture of the card and, per card side, a colour composite of the dye and
// black panels, so that a person can see what the printer would put on a card.
//
// Choices made for the pictures:
// - Every picture is upright, top row of the card first, whatever the model's
//   row order on the wire. The retransfer models (a stream with card-kind
//   commands or framed packets) send their planes top row first and a band's
//   `top` is its first row. The direct models send planes bottom row first: a
//   band of h rows at `top` holds the card rows top + h - 1 down to top, in that
//   order. Rewritable write and erase images are top row first on every model.
// - A panel picture covers the whole card at the panel's own resolution (its
//   width, and 1016 rows per 300 dpi of the announced print area, 2112 rows for
//   1324-dot film panels); rows outside the band are white.
// - Panel levels are shown as ink: 255 - level, so a full panel is black. In
//   rewritable images a set bit (a dot written, or an area erased) is black.
// - The composite starts from a white card; cyan, magenta and yellow take away
//   red, green and blue in proportion to their level; the resin black panels
//   ("Black" sent with erase mode 0, "BlackPl", "BlackPa") and the rewritable
//   write image darken all three. Overlay, erase and special panels (fluorescent,
//   heat seal, interval, silver, white) are clear or hard to show and are left
//   out. Panels of another resolution than the composite are scaled to it by
//   nearest neighbour; the composite has the size of the dye panels, or of the
//   first black or write image when the side has no dye.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "StreamDecoder.h"

namespace tvcp_decode {

// An 8-bit picture, rows top first, `channels` bytes per pixel (1 gray, 3 RGB).
struct Picture {
    int width = 0;
    int height = 0;
    int channels = 1;
    std::vector<uint8_t> pixels;

    Picture() = default;
    Picture(int w, int h, int c, uint8_t fill)
        : width(w), height(h), channels(c), pixels(size_t(w) * size_t(h) * size_t(c), fill) {}
    uint8_t* At(int x, int y) {
        return &pixels[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels)];
    }
    const uint8_t* At(int x, int y) const {
        return &pixels[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels)];
    }
};

// Writes a gray or RGB PNG; `dpi` > 0 also records the resolution (pHYs).
bool WritePng(const std::string& path, const Picture& picture, int dpi = 0);
// Reads any PNG as 8-bit RGB (libpng composes an alpha channel over black).
// False when the file cannot be read.
bool ReadPng(const std::string& path, Picture& picture);

struct PanelPicture {
    std::string name;  // panel name, "rw-image" or "rw-erase-image"
    int eraseMode = 0;
    Picture picture;  // gray, 255 = no ink
};

struct SidePreview {
    int card = 1;                      // 1-based card number in the stream
    int side = 0;                      // 0 front, 1 back
    std::vector<PanelPicture> panels;  // in stream order
    Picture composite;                 // RGB; empty when the side has no dye or black
};

// The previews of every card side that received panels or rewritable images.
std::vector<SidePreview> BuildPreviews(const std::vector<Command>& commands);

// The same previews made as the commands come, card by card, so that a long
// stream (many copies, a stream read from a file in pieces) is shown holding
// only the card being decoded. BuildPreviews is this builder over the whole
// stream; `topFirst` is its choice of row order (see above), known before the
// first panel: a stream-wide look, or TopFirst(commands) of the stream so far.
class PreviewBuilder {
  public:
    explicit PreviewBuilder(bool topFirst) : m_topFirst(topFirst) {}
    // Whether commands say the stream is a retransfer model's (row order above).
    static bool TopFirst(const std::vector<Command>& commands);
    void Add(const Command& c);
    // The sides of the cards that have ended (ejected) since the last call, in
    // stream order; after Finish, those of the card left unended too. Composites
    // are made.
    std::vector<SidePreview> TakeEnded();
    void Finish();

  private:
    void EndCard();

    bool m_topFirst;
    int m_card = 1, m_side = 0, m_dpiMode = 1;
    bool m_cardUsed = false;
    std::vector<SidePreview> m_open;   // sides of the current card
    std::vector<SidePreview> m_ended;  // sides of ended cards, not taken yet
};

// Writes the previews into `dir` (which must exist): "card<N>-<front|back>.png" for
// each composite and "card<N>-<front|back>-<k>-<panel>.png" for the k-th panel of
// the side ("-erase" / "-erasewrite" appended to erase-mode black panels). The
// names of the files written are appended to `written`. False, with `error`
// set, when a file cannot be written.
bool WritePreviews(const std::vector<SidePreview>& previews, const std::string& dir,
                   std::vector<std::string>* written, std::string* error);

}  // namespace tvcp_decode
