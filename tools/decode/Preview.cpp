/*
 * Turns decoded commands into one set of grayscale panel pictures and one colour composite per
 * card side, and writes them as PNG files. The builder reads commands in stream order, since the
 * current card, side and resolution mode come from earlier commands and decide where a panel goes
 * and how tall its card is. A panel's bytes pass through RewritablePicture or PanelOnCard, wait in
 * m_open with the other pictures of the card, and get their composite when the card ends. The
 * caller collects finished sides with TakeEnded and must call Finish first to get a card that was
 * not ejected.
 */
#include "Preview.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace tvcp_decode {

namespace {

const int kCardRows300 = 1016;
const int kFilmWidth = 1324;
const int kFilmRows = 2112;

bool IsRewritableImage(const Command& c) {
    return c.kind == Kind::RWImage || c.kind == Kind::RWErase ||
           (c.kind == Kind::Panel && (c.name == "WrBitMap" || c.name == "ErBitMap"));
}

bool IsDye(const PanelPicture& p) {
    return p.name == "Yellow" || p.name == "Magenta" || p.name == "Cyan";
}

// The erase images are left out, since their black marks a cleared area and not ink. The last name
// is compared with what Add stores from KindName, so the two spellings must agree.
bool IsBlackInk(const PanelPicture& p) {
    return (p.name == "Black" && p.eraseMode == 0) || p.name == "BlackPl" || p.name == "BlackPa" ||
           p.name == "WrBitMap" || p.name == "rw-image";
}

// Rows of a whole card for a panel `width` dots wide, `rowsPer300` rows per 1016.
int NominalRows(int width, int dpiMode) {
    // The film width settles the row count before the mode is looked at. For other widths mode 2
    // gives 2032 rows, mode 4 gives 4064 and the rest 1016.
    if (width == kFilmWidth) return kFilmRows;
    int scale = (dpiMode == 2 || dpiMode == 4) ? dpiMode : 1;
    return kCardRows300 * scale;
}

// A 1-bit image, `bytesPerRow` packed bytes per row, most significant bit first,
// as a gray picture: set bits black.
Picture FromBits(const std::vector<uint8_t>& data, int width, int bytesPerRow, int rows) {
    Picture p(width, rows, 1, 255);
    for (int y = 0; y < rows; ++y) {
        const uint8_t* row = &data[size_t(y) * size_t(bytesPerRow)];
        for (int x = 0; x < width; ++x) {
            // Pixel 10 is tested in byte 1 with mask 0x20.
            if (row[x / 8] & (0x80 >> (x % 8))) *p.At(x, y) = 0;
        }
    }
    return p;
}

// Rewritable write/erase image, top row first. The 8100 panels carry their width;
// the 511 text commands do not, so it follows from the byte count (1016 rows of
// packed bits, or of bytes when an 8-bit mask was sent as it was).
bool RewritablePicture(const Command& c, Picture& out) {
    const size_t rows = kCardRows300;
    // The row count is fixed, so a byte count that does not divide by it has no usable layout.
    if (c.data.empty() || c.data.size() % rows != 0) return false;
    const int perRow = int(c.data.size() / rows);
    int width = c.kind == Kind::Panel ? c.width : 0;
    // 82296 bytes make 81 per row and a width of 648 in packed bits; 658368 bytes make 648 per
    // row, read as one byte per pixel.
    if (width == 0)
        width = (perRow == 648 || perRow == 656) ? perRow
                : perRow == 81                   ? 648
                : perRow == 82                   ? 656
                                                 : perRow * 8;
    if (perRow >= width) {  // one byte per pixel: 0 is black as in the mask
        out = Picture(width, int(rows), 1, 255);
        for (size_t y = 0; y < rows; ++y) {
            for (int x = 0; x < width; ++x)
                *out.At(x, int(y)) = c.data[y * size_t(perRow) + size_t(x)];
        }
        return true;
    }
    // FromBits reads this many bytes of each row unchecked, so a shorter row must be turned away
    // here: a width of 656 needs 82.
    if (perRow < (width + 7) / 8) return false;
    out = FromBits(c.data, width, perRow, int(rows));
    return true;
}

// An 8-bit panel placed on a white card in upright row order (see Preview.h).
bool PanelOnCard(const Command& c, bool topFirst, int dpiMode, Picture& out) {
    if (c.width <= 0 || c.height <= 0 || c.data.empty()) return false;
    const size_t rows = size_t(c.height);
    // Rows may be longer than the width; the surplus bytes at the end of each are skipped by
    // stepping in units of pitch.
    if (c.data.size() % rows != 0 || c.data.size() / rows < size_t(c.width)) return false;
    const size_t pitch = c.data.size() / rows;
    int cardRows = NominalRows(c.width, topFirst ? 0 : dpiMode);
    // A band reaching below the nominal card makes the picture taller, so the row writes stay
    // inside it: top 900 with 200 rows gives 1100 rows, not 1016.
    if (c.top + c.height > cardRows) cardRows = c.top + c.height;
    out = Picture(c.width, cardRows, 1, 255);
    for (int i = 0; i < c.height; ++i) {
        // With top 100 and 50 rows sent bottom first, the first row lands on card row 149 and the
        // last on 100.
        const int cardRow = topFirst ? c.top + i : c.top + c.height - 1 - i;
        const uint8_t* src = &c.data[size_t(i) * pitch];
        uint8_t* dst = out.At(0, cardRow);
        for (int x = 0; x < c.width; ++x) dst[x] = uint8_t(255 - src[x]);
    }
    return true;
}

// Multiplies the composite's channels by the panel's "paper left" (its gray value,
// 255 = no ink), for the channels in `mask` (bit 0 red, 1 green, 2 blue).
void Absorb(Picture& rgb, const Picture& gray, unsigned mask) {
    for (int y = 0; y < rgb.height; ++y) {
        // Nearest neighbour by integer scaling stays in range: row 2111 of 2112 maps to row 1015
        // of 1016. The 64-bit product cannot overflow.
        const int sy = int(int64_t(y) * gray.height / rgb.height);
        for (int x = 0; x < rgb.width; ++x) {
            const int sx = int(int64_t(x) * gray.width / rgb.width);
            const unsigned left = *gray.At(sx, sy);
            uint8_t* px = rgb.At(x, y);
            for (int ch = 0; ch < 3; ++ch) {
                // Adding 127 rounds to nearest: 150 with 100 left becomes 59, where plain division
                // gives 58. White paper (255) takes exactly the value left.
                if (mask & (1u << ch)) px[ch] = uint8_t((px[ch] * left + 127) / 255);
            }
        }
    }
}

void Compose(SidePreview& side) {
    const Picture* base = nullptr;
    for (const PanelPicture& p : side.panels) {
        if (IsDye(p)) {
            base = &p.picture;
            break;
        }
    }
    for (size_t i = 0; base == nullptr && i < side.panels.size(); ++i) {
        if (IsBlackInk(side.panels[i])) base = &side.panels[i].picture;
    }
    // The composite stays empty here, which WritePreviews takes as a sign to write no file for it.
    if (base == nullptr) return;
    side.composite = Picture(base->width, base->height, 3, 255);
    for (const PanelPicture& p : side.panels) {
        if (p.name == "Cyan") Absorb(side.composite, p.picture, 1u);
        if (p.name == "Magenta") Absorb(side.composite, p.picture, 2u);
        if (p.name == "Yellow") Absorb(side.composite, p.picture, 4u);
        if (IsBlackInk(p)) Absorb(side.composite, p.picture, 7u);
    }
}

// The zero-based index is shown from 1, and keeps repeated panels of one name apart within a side.
// Index 2 on the back of card 2, black in erase mode 1, gives "card2-back-3-Black-erase.png".
std::string PanelFileName(const SidePreview& s, size_t index, const PanelPicture& p) {
    std::string name = "card" + std::to_string(s.card) + (s.side ? "-back-" : "-front-") +
                       std::to_string(index + 1) + "-" + p.name;
    if (p.name == "Black" && p.eraseMode == 1) name += "-erase";
    if (p.name == "Black" && p.eraseMode == 2) name += "-erasewrite";
    return name + ".png";
}

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};

}  // namespace

bool PreviewBuilder::TopFirst(const std::vector<Command>& commands) {
    for (const Command& c : commands) {
        if (c.kind == Kind::CardType || c.framed) return true;
    }
    return false;
}

// Composites are made only now, because a later panel of the same side could still change the base
// size or add ink.
void PreviewBuilder::EndCard() {
    for (SidePreview& s : m_open) {
        Compose(s);
        m_ended.push_back(std::move(s));
    }
    m_open.clear();
}

void PreviewBuilder::Add(const Command& c) {
    switch (c.kind) {
        case Kind::AreaYMC:
        case Kind::AreaK:
            // Both area commands share this one value, so the latest one applies to the panels
            // that follow, and it carries over to the next card.
            m_dpiMode = c.dpiMode;
            break;
        case Kind::Reverse:
            if (c.mode == 0) m_side = 1 - m_side;  // mode 1 is the film's blank-transfer turn
            m_cardUsed = true;
            break;
        case Kind::Eject:
        case Kind::RWCardOut:
            // Only a used card advances the number, so two eject commands in a row count once. The
            // sides still open already hold their own card number.
            if (m_cardUsed) ++m_card;
            m_side = 0;
            m_cardUsed = false;
            EndCard();
            break;
        case Kind::Feed:
            m_cardUsed = true;
            // A card fed and ejected without pictures still takes up a number.
            break;
        default:
            break;
    }
    const bool rw = IsRewritableImage(c);
    if (c.kind != Kind::Panel && !rw) return;
    PanelPicture p;
    p.name = c.kind == Kind::Panel ? c.name : KindName(c.kind);
    p.eraseMode = c.eraseMode;
    bool made =
        rw ? RewritablePicture(c, p.picture) : PanelOnCard(c, m_topFirst, m_dpiMode, p.picture);
    // Data that fits no layout is dropped without a trace: it neither marks the card as used nor
    // takes a place in the panel numbering.
    if (!made) return;
    m_cardUsed = true;
    // An entry is opened only once a picture exists for it, so a side without pictures gets no
    // preview.
    if (m_open.empty() || m_open.back().card != m_card || m_open.back().side != m_side) {
        m_open.emplace_back();
        m_open.back().card = m_card;
        m_open.back().side = m_side;
    }
    m_open.back().panels.push_back(std::move(p));
}

std::vector<SidePreview> PreviewBuilder::TakeEnded() {
    std::vector<SidePreview> out;
    // The swap leaves m_ended empty, so each side is handed out once.
    out.swap(m_ended);
    return out;
}

void PreviewBuilder::Finish() {
    EndCard();
}

std::vector<SidePreview> BuildPreviews(const std::vector<Command>& commands) {
    // The row order is fixed from the whole stream before the first panel is placed, since the
    // command that reveals it may come later.
    PreviewBuilder builder(PreviewBuilder::TopFirst(commands));
    for (const Command& c : commands) builder.Add(c);
    builder.Finish();
    return builder.TakeEnded();
}

bool WritePng(const std::string& path, const Picture& picture, int dpi) {
    if (picture.width <= 0 || picture.height <= 0 ||
        (picture.channels != 1 && picture.channels != 3)) {
        return false;
    }
    std::unique_ptr<FILE, FileCloser> f(fopen(path.c_str(), "wb"));
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // Errors in the libpng calls below jump back to this point and take the failure path. The file
    // handle was created before it, so the return still closes the file.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, f.get());
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8,
                 picture.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (dpi > 0) {
        // 300 dpi becomes 11811 dots per metre.
        const png_uint_32 perMetre = png_uint_32(dpi / 0.0254 + 0.5);
        png_set_pHYs(png, info, perMetre, perMetre, PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y) {
        png_write_row(png, const_cast<png_bytep>(picture.At(0, y)));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // FileCloser discards the result of fclose, so buffered data is flushed here to let a write
    // error, such as a full disk, reach the caller.
    return fflush(f.get()) == 0;
}

bool ReadPng(const std::string& path, Picture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    // The tightly packed RGB rows of Picture match the row stride of 0 passed below, which asks
    // libpng for rows without padding.
    Picture p(int(image.width), int(image.height), 3, 255);
    if (!png_image_finish_read(&image, nullptr, p.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    // The caller's picture is replaced only after a complete read; on failure it keeps its old
    // content.
    picture = std::move(p);
    return true;
}

// Stops at the first file that fails; earlier files stay on disk and in the list. Both pointers
// may be null.
bool WritePreviews(const std::vector<SidePreview>& previews, const std::string& dir,
                   std::vector<std::string>* written, std::string* error) {
    auto put = [&](const std::string& name, const Picture& pic) {
        const std::string path = dir + "/" + name;
        if (!WritePng(path, pic)) {
            if (error) *error = "cannot write " + path;
            return false;
        }
        if (written) written->push_back(name);
        return true;
    };
    for (const SidePreview& s : previews) {
        if (!s.composite.pixels.empty() &&
            !put("card" + std::to_string(s.card) + (s.side ? "-back.png" : "-front.png"),
                 s.composite)) {
            return false;
        }
        for (size_t i = 0; i < s.panels.size(); ++i) {
            if (!put(PanelFileName(s, i, s.panels[i]), s.panels[i].picture)) return false;
        }
    }
    return true;
}

}  // namespace tvcp_decode
