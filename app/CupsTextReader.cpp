/*
 * Turns the PDF that a text filter made back into plain text, with a form feed after each page,
 * and works out the page size and how many characters a line holds. Read loads the bytes and
 * ReadBytes drives the rest: PdfFile indexes the objects, CollectPages flattens the page tree,
 * ContentReader turns each page's drawing operators into Runs, and AppendLines sorts those runs
 * into lines. Lexer parses both file objects and content streams. Turned text, pictures, fonts
 * without a character map and the like end the read with false and a reason. PdfFile and Lexer
 * refer to the caller's bytes, which must outlive them.
 */
#include "CupsTextReader.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

// Nesting of arrays and dictionaries, and of the page tree, read at most.
const int kMaxDepth = 32;
// Largest stream kept once inflated.
const size_t kMaxStreamBytes = 16u << 20;
// Most pages read.
const size_t kMaxPages = 1000;

// A PDF value (what the reader needs of one).
struct Value {
    // Tells which of the fields below counts. Code that compares `text` without looking at the
    // kind, as the tests of /Type and /Subtype do, finds it empty for a number or an array and so
    // does not match.
    enum Kind { NONE, NUMBER, NAME, STRING, ARRAY, DICT, REF, KEYWORD } kind = NONE;
    double number = 0;
    std::string text;  // name (without "/"), string bytes, keyword
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> entries;
    // Object number of a reference. The generation is parsed but not kept, since PdfFile holds one
    // object for each number.
    int ref = 0;

    // The first entry wins when a key is given twice. The pointer leads into this Value, so it is
    // good only while the Value lives unchanged.
    const Value* Find(const char* key) const {
        for (const auto& e : entries)
            if (e.first == key) return &e.second;
        return nullptr;
    }
};

// NUL is white space in PDF, which std::isspace would not accept.
bool IsSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}
// strchr also finds the terminating NUL, so '\0' counts as a delimiter here; the callers pair this
// with IsSpace, which takes it anyway.
bool IsDelimiter(char c) {
    return std::strchr("()<>[]{}/%", c) != nullptr;
}

// Reads values and keywords from PDF syntax between `pos` and `end`.
class Lexer {
  public:
    // `end` is exclusive and must not exceed data.size(), because reads of d[p] are checked
    // against it alone.
    Lexer(const std::string& data, size_t pos, size_t end) : d(data), p(pos), e(end) {}

    // Skips blanks and comments first, so that a trailing newline is not taken for one more value.
    // Next returns false both at the end and on bad syntax; calling this before it tells the two
    // apart.
    bool AtEnd() {
        Skip();
        return p >= e;
    }
    // Just behind the last value read, where PdfFile::Get looks for the "stream" keyword.
    size_t Pos() const { return p; }

    // The next value or keyword; false at the end or on bad syntax.
    bool Next(Value* v, int depth = 0) {
        Skip();
        // The depth limit bounds the recursion through nested arrays and dictionaries, which would
        // otherwise go as deep as the input says.
        if (p >= e || depth > kMaxDepth) return false;
        *v = Value();
        const char c = d[p];
        if (c == '/') {
            ++p;
            v->kind = Value::NAME;
            while (p < e && !IsSpace(d[p]) && !IsDelimiter(d[p])) v->text += d[p++];
            return true;
        }
        if (c == '(') return LiteralString(v);
        // Has to come before the test for a single '<', which starts a hex string.
        if (c == '<' && p + 1 < e && d[p + 1] == '<') {
            p += 2;
            v->kind = Value::DICT;
            for (;;) {
                Skip();
                if (p + 1 < e && d[p] == '>' && d[p + 1] == '>') {
                    p += 2;
                    return true;
                }
                Value key, item;
                // A key without a value fails the whole dictionary: in "<< /A >>" the read of the
                // item meets '>', which is refused below.
                if (!Next(&key, depth + 1) || key.kind != Value::NAME || !Next(&item, depth + 1))
                    return false;
                v->entries.emplace_back(key.text, std::move(item));
            }
        }
        if (c == '<') return HexString(v);
        if (c == '[') {
            ++p;
            v->kind = Value::ARRAY;
            for (;;) {
                Skip();
                if (p < e && d[p] == ']') {
                    ++p;
                    return true;
                }
                Value item;
                // An array that is not closed ends here too, as Next fails at the end of the data.
                if (!Next(&item, depth + 1)) return false;
                v->items.push_back(std::move(item));
            }
        }
        if (c == ']' || c == '>' || c == ')' || c == '{' || c == '}') return false;
        // A number (and "N G R", a reference), or a keyword.
        const size_t start = p;
        while (p < e && !IsSpace(d[p]) && !IsDelimiter(d[p])) ++p;
        const std::string word = d.substr(start, p - start);
        char* tail = nullptr;
        // The whole word has to be a number: "12.5" is one, while "12a", "BT" and "true" become
        // keywords.
        const double n = std::strtod(word.c_str(), &tail);
        if (word.empty() || *tail != '\0') {
            v->kind = Value::KEYWORD;
            v->text = word;
            return !word.empty();
        }
        // Numbers past what a page can hold ("1e999") are no numbers of a text page.
        if (!std::isfinite(n) || std::fabs(n) > 1e9) return false;
        v->kind = Value::NUMBER;
        v->number = n;
        // "N G R": look ahead without consuming when it is not one.
        const size_t save = p;
        // Two numbers in a row look like the start of a reference. In "72 720 Td" the 720 is read
        // as a generation, "R" is not found, and `p` goes back to just behind 72, so that 720 is
        // read again as a value of its own. "12 0 R" becomes a reference to object 12.
        Value generation, r;
        if (n >= 0 && n == std::floor(n) && Number(&generation) && Keyword("R")) {
            v->kind = Value::REF;
            // Fits an int, because numbers above 1e9 were refused above.
            v->ref = (int)n;
            return true;
        }
        p = save;
        return true;
    }

  private:
    void Skip() {
        while (p < e) {
            if (IsSpace(d[p])) {
                ++p;
            } else if (d[p] == '%') {
                while (p < e && d[p] != '\n' && d[p] != '\r') ++p;
            } else {
                break;
            }
        }
    }
    // Digits without sign or point, as a generation is written. It leaves `kind` unset, so the
    // result serves for this look-ahead and is no full Value.
    bool Number(Value* v) {
        Skip();
        const size_t start = p;
        while (p < e && d[p] >= '0' && d[p] <= '9') ++p;
        if (p == start) return false;
        v->number = std::atof(d.substr(start, p - start).c_str());
        return true;
    }
    bool Keyword(const char* k) {
        Skip();
        const size_t n = std::strlen(k);
        if (p + n > e || d.compare(p, n, k) != 0) return false;
        // The word has to end here, or the "R" of the colour operator in "1 0 0 RG" would pass for
        // a reference.
        if (p + n < e && !IsSpace(d[p + n]) && !IsDelimiter(d[p + n])) return false;
        p += n;
        return true;
    }
    bool LiteralString(Value* v) {
        ++p;
        v->kind = Value::STRING;
        // Counts open parentheses, since balanced ones need no backslash inside a string:
        // "(a(b)c)" gives a(b)c, as the inner ")" brings the count from 2 to 1 and the last one to
        // 0. Escaped parentheses are handled below and do not count.
        int open = 1;
        while (p < e) {
            char c = d[p++];
            if (c == '\\' && p < e) {
                char n = d[p++];
                const char* from = "nrtbf()\\";
                const char* to = "\n\r\t\b\f()\\";
                const char* at = std::strchr(from, n);
                // strchr matches a NUL byte with the end of `from`; testing *at keeps that from
                // being taken as an escape.
                if (at && *at) {
                    v->text += to[at - from];
                } else if (n >= '0' && n <= '7') {
                    int octal = n - '0';
                    // Up to two more digits follow the first: "\101" gives 1, then 8, then 65,
                    // which is "A". A shorter code ends at the first character that is no octal
                    // digit.
                    for (int k = 0; k < 2 && p < e && d[p] >= '0' && d[p] <= '7'; ++k)
                        octal = octal * 8 + (d[p++] - '0');
                    v->text += (char)octal;
                }
                continue;
            }
            if (c == '(') ++open;
            if (c == ')' && --open == 0) return true;
            v->text += c;
        }
        return false;
    }
    bool HexString(Value* v) {
        ++p;
        v->kind = Value::STRING;
        // The first digit of a pair while it waits for the second, or -1 when none waits.
        int high = -1;
        while (p < e && d[p] != '>') {
            const char c = d[p++];
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            if (digit < 0) {
                if (IsSpace(c)) continue;
                return false;
            }
            if (high < 0) {
                high = digit;
            } else {
                v->text += (char)(high * 16 + digit);
                high = -1;
            }
        }
        if (p >= e) return false;
        ++p;
        // A last digit without a partner counts as if a 0 followed: "<414>" gives the bytes 0x41
        // and 0x40.
        if (high >= 0) v->text += (char)(high * 16);
        return true;
    }

    const std::string& d;
    size_t p, e;
};

// The objects of a PDF file, found by their "N G obj" lines (a later one of the
// same number replaces an earlier one, as an update of the file would).
class PdfFile {
  public:
    // Looks at each "obj" in the bytes and walks backwards from it, so neither the cross-reference
    // table nor its offsets are needed. For "12 0 obj" it steps over the space, the 0 and another
    // space, and ends with `q` at the 1 and `numberEnd` behind the 2.
    explicit PdfFile(const std::string& data) : d(data) {
        size_t at = 0;
        while ((at = d.find("obj", at)) != std::string::npos) {
            const size_t after = at + 3;
            // "N G obj": digits, space, digits, space before it.
            size_t q = at;
            // Moves *pos back over digits and tells whether there were any.
            auto digitsBack = [&](size_t* pos) {
                size_t end = *pos;
                while (*pos > 0 && d[*pos - 1] >= '0' && d[*pos - 1] <= '9') --*pos;
                return *pos < end;
            };
            // Rules out "endobj", where a letter stands before "obj".
            bool ok = q > 0 && IsSpace(d[q - 1]);
            if (ok) {
                while (q > 0 && IsSpace(d[q - 1])) --q;
                ok = digitsBack(&q) && q > 0 && IsSpace(d[q - 1]);
            }
            size_t numberEnd = 0;
            if (ok) {
                while (q > 0 && IsSpace(d[q - 1])) --q;
                numberEnd = q;
                ok = digitsBack(&q) && (q == 0 || IsSpace(d[q - 1]));
            }
            if (ok && (after >= d.size() || IsSpace(d[after]) || IsDelimiter(d[after]))) {
                const std::string number = d.substr(q, numberEnd - q);
                // Nine digits at most keep atoi within an int. The offset stored is the one just
                // behind "obj", where Get starts to parse.
                if (number.size() <= 9) m_objects[std::atoi(number.c_str())] = after;
            }
            at = after;
        }
    }

    // Object `n` (its value; a stream's bytes in `stream`, inflated).
    bool Get(int n, Value* v, std::string* stream = nullptr) const {
        // The object is parsed anew on each call; nothing is cached here.
        auto it = m_objects.find(n);
        if (it == m_objects.end()) return false;
        Lexer lex(d, it->second, d.size());
        // A keyword is no value for the callers: an empty object gives "endobj" here.
        if (!lex.Next(v) || v->kind == Value::KEYWORD) return false;
        if (!stream) return true;
        // "stream", end of line, then /Length bytes.
        size_t at = lex.Pos();
        while (at < d.size() && IsSpace(d[at])) ++at;
        if (v->kind != Value::DICT || d.compare(at, 6, "stream") != 0) return false;
        at += 6;
        // At most one CR and one LF are skipped; further bytes of that kind may belong to the
        // data.
        if (at < d.size() && d[at] == '\r') ++at;
        if (at < d.size() && d[at] == '\n') ++at;
        // Stays negative when no usable length is found, which the range test below refuses.
        double length = -1;
        // The length may be an object of its own. It is fetched without a stream, so that Get
        // returns before it looks for a Length there, and the recursion ends after one step.
        if (const Value* l = v->Find("Length")) {
            Value resolved;
            if (l->kind == Value::NUMBER)
                length = l->number;
            else if (l->kind == Value::REF && l->ref != n && Get(l->ref, &resolved) &&
                     resolved.kind == Value::NUMBER)
                length = resolved.number;
        }
        // Keeps the cast in range and makes sure that substr gives all the bytes promised.
        if (length < 0 || length > (double)(d.size() - at)) return false;
        std::string raw = d.substr(at, (size_t)length);
        const Value* filter = v->Find("Filter");
        if (!filter) {
            *stream = std::move(raw);
            return true;
        }
        // An array with one filter means the same as the bare name; a chain of several filters is
        // refused.
        const Value* name =
            filter->kind == Value::ARRAY && filter->items.size() == 1 ? &filter->items[0] : filter;
        if (name->kind != Value::NAME || name->text != "FlateDecode") return false;
        return Inflate(raw, stream);
    }

    // The value, or the object it refers to.
    bool Resolve(const Value& v, Value* out) const {
        // Follows one step. An object that is itself a reference comes back as REF, which the
        // callers, looking for a dictionary, array or number, do not take.
        if (v.kind != Value::REF) {
            *out = v;
            return true;
        }
        return Get(v.ref, out);
    }

  private:
    static bool Inflate(const std::string& in, std::string* out) {
        z_stream z;
        std::memset(&z, 0, sizeof z);
        if (inflateInit(&z) != Z_OK) return false;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = (uInt)in.size();
        out->clear();
        char buffer[65536];
        int status = Z_OK;
        // Testing the size before each piece lets `out` pass the limit by one buffer at most,
        // however far a small stream would expand.
        while (status == Z_OK && out->size() <= kMaxStreamBytes) {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            status = inflate(&z, Z_NO_FLUSH);
            out->append(buffer, sizeof buffer - z.avail_out);
            if (status == Z_BUF_ERROR && z.avail_in == 0) break;
        }
        inflateEnd(&z);
        // A stream cut short runs out of input and leaves Z_BUF_ERROR, so it is refused although
        // `out` holds what came before.
        return status == Z_STREAM_END && out->size() <= kMaxStreamBytes;
    }

    const std::string& d;
    std::map<int, size_t> m_objects;
};

uint16_t U16(const std::string& s, size_t at) {
    // Big-endian, as TrueType stores its numbers. The unsigned casts keep a byte such as 0xE9 from
    // being sign-extended over the high byte. Past the end the result is 0, which the callers read
    // as no tables, no segments or no glyph.
    return at + 2 <= s.size() ? (uint16_t)(((unsigned char)s[at] << 8) | (unsigned char)s[at + 1])
                              : 0;
}
uint32_t U32(const std::string& s, size_t at) {
    return ((uint32_t)U16(s, at) << 16) | U16(s, at + 2);
}

// Glyph number to character, from a TrueType font's Unicode character map
// (format 4, platform 3 encoding 1 or platform 0). Empty when it has none.
std::map<unsigned, unsigned> GlyphCharacters(const std::string& font) {
    // The font maps characters to glyphs while the content stream holds glyphs, so every character
    // of every segment is walked and the map built the other way round.
    std::map<unsigned, unsigned> glyphs;
    const unsigned tables = U16(font, 4);
    size_t cmap = 0, cmapEnd = 0;
    // The table directory starts at byte 12 with 16 bytes an entry: the tag first, the table's
    // offset at 8 and its length at 12. The bound makes sure that entry `i` lies wholly in the
    // font.
    for (unsigned i = 0; i < tables && 12 + 16 * (i + 1) <= font.size(); ++i) {
        const size_t entry = 12 + 16 * i;
        if (font.compare(entry, 4, "cmap") != 0) continue;
        cmap = U32(font, entry + 8);
        cmapEnd = cmap + U32(font, entry + 12);
    }
    // Offset 0 is the font's own header, so it can stand for "no cmap table".
    if (cmap == 0 || cmapEnd > font.size() || cmapEnd < cmap) return glyphs;
    const unsigned subtables = U16(font, cmap + 2);
    size_t table = 0;
    for (unsigned i = 0; i < subtables && cmap + 4 + 8 * (i + 1) <= cmapEnd; ++i) {
        const size_t rec = cmap + 4 + 8 * i;
        const unsigned platform = U16(font, rec), encoding = U16(font, rec + 2);
        const size_t at = cmap + U32(font, rec + 4);
        if (at + 14 > cmapEnd || U16(font, at) != 4) continue;
        // A platform 3 table replaces whatever was chosen before, while a platform 0 table fills
        // an empty place only; the order of the records does not matter between the two.
        if ((platform == 3 && encoding == 1) || (platform == 0 && !table)) table = at;
    }
    if (!table) return glyphs;
    const size_t tableEnd = std::min(cmapEnd, table + U16(font, table + 2));
    const unsigned segments = U16(font, table + 6) / 2;
    // Four arrays of two bytes a segment follow each other, with two bytes of padding after the
    // first. With 3 segments they start at 14, 22, 28 and 34 from the table.
    const size_t ends = table + 14, starts = ends + 2 * segments + 2;
    const size_t deltas = starts + 2 * segments, offsets = deltas + 2 * segments;
    // The offsets array is the last of the four, so this one test covers them all.
    if (offsets + 2 * segments > tableEnd) return glyphs;
    for (unsigned s = 0; s < segments; ++s) {
        const unsigned end = U16(font, ends + 2 * s), start = U16(font, starts + 2 * s);
        const unsigned delta = U16(font, deltas + 2 * s);
        const unsigned offset = U16(font, offsets + 2 * s);
        // 0xFFFF is the filler that closes the segment list, not a character.
        for (unsigned c = start; c <= end && c != 0xFFFF; ++c) {
            unsigned glyph = 0;
            if (offset == 0) {
                // The sum wraps at 16 bits, which is how a delta goes downwards: character 65 with
                // delta 65508 gives 65573, and 65573 - 65536 = 37.
                glyph = (c + delta) & 0xFFFF;
            } else {
                // The offset counts in bytes from its own place in the offsets array. For s = 1,
                // offset 6 and the third character of the segment that is offsets + 2 + 6 + 4.
                const size_t at = offsets + 2 * s + offset + 2 * (c - start);
                if (at + 2 > tableEnd) break;
                glyph = U16(font, at);
                // Glyph 0 means that the character is missing, so the delta must not turn it into
                // a real glyph.
                if (glyph) glyph = (glyph + delta) & 0xFFFF;
            }
            // The first character met keeps the glyph. Segments run upwards, so a space (0x20)
            // wins over a no-break space (0xA0) that shares its glyph.
            if (glyph && !glyphs.count(glyph)) glyphs[glyph] = c;
        }
    }
    return glyphs;
}

// A font of a page: two-byte glyph codes with their characters, or one-byte
// codes that are the characters.
struct Font {
    bool twoBytes = false;
    double width = 0.6;  // of a character, in em (all of the text filter's are one width)
    std::map<unsigned, unsigned> characters;
};

bool LoadFont(const PdfFile& pdf, const Value& ref, Font* font) {
    Value dict;
    if (!pdf.Resolve(ref, &dict) || dict.kind != Value::DICT) return false;
    const Value* subtype = dict.Find("Subtype");
    // Such a font keeps the defaults of Font: 0.6 em a character, and each byte taken as the
    // character with that number.
    if (!subtype || subtype->text != "Type0") return true;  // one byte a character
    font->twoBytes = true;
    const Value* descendants = dict.Find("DescendantFonts");
    Value list, cid, descriptor;
    if (!descendants || !pdf.Resolve(*descendants, &list) || list.kind != Value::ARRAY ||
        list.items.size() != 1 || !pdf.Resolve(list.items[0], &cid) || cid.kind != Value::DICT)
        return false;
    const Value* dw = cid.Find("DW");
    // DW is in thousandths of an em, so 600 gives 0.6; without it a character is one em wide.
    font->width = dw && dw->kind == Value::NUMBER && dw->number > 0 ? dw->number / 1000 : 1.0;
    const Value* map = cid.Find("CIDToGIDMap");
    // The codes are looked up as glyph numbers directly, which holds just for the identity map; a
    // missing map is taken as that.
    if (map && !(map->kind == Value::NAME && map->text == "Identity")) return false;
    const Value* d = cid.Find("FontDescriptor");
    if (!d || !pdf.Resolve(*d, &descriptor) || descriptor.kind != Value::DICT) return false;
    const Value* file = descriptor.Find("FontFile2");
    Value stream;
    std::string bytes;
    if (!file || file->kind != Value::REF || !pdf.Get(file->ref, &stream, &bytes)) return false;
    font->characters = GlyphCharacters(bytes);
    // With an empty map every character would come out as "?", so the font is refused instead.
    return !font->characters.empty();
}

// A piece of text drawn at (x, y) in points.
struct Run {
    // Already in page space: ContentReader applies the matrix before it stores a run. `charWidth`
    // is the advance of one character in points, and `text` holds Unicode code points.
    double x, y, charWidth;
    std::vector<unsigned> text;
};

// An affine map of PDF space (a b c d e f); the text filter's pages and the forms
// CUPS wraps them in only move and scale.
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    // This map after `m` (PDF's "m cm" on this CTM).
    Matrix After(const Matrix& m) const {
        // A point goes through `m` first and then through this map. With this map {2 0 0 2 10 0}
        // and `m` {1 0 0 1 5 0}, e is 5 * 2 + 0 + 10 = 20, so x = 1 lands at 2 + 20 = 22.
        return {m.a * a + m.b * c, m.a * b + m.b * d,     m.c * a + m.d * c,
                m.c * b + m.d * d, m.e * a + m.f * c + e, m.e * b + m.f * d + f};
    }
};

// Leaves *m as it was when the value is no array of six numbers.
bool MatrixOf(const Value& v, Matrix* m) {
    if (v.kind != Value::ARRAY || v.items.size() != 6) return false;
    double n[6];
    for (int i = 0; i < 6; ++i) {
        if (v.items[(size_t)i].kind != Value::NUMBER) return false;
        n[i] = v.items[(size_t)i].number;
    }
    *m = {n[0], n[1], n[2], n[3], n[4], n[5]};
    return true;
}

// Reads the pages' content streams: the text runs they draw, through the forms
// they use. A font used by many pages (the text filter's one font) is read once.
class ContentReader {
  public:
    ContentReader(const PdfFile& pdf, std::string* reason) : m_pdf(pdf), m_reason(reason) {}

    // The runs of one page's content.
    bool Page(const Value& page, std::vector<Run>* runs) {
        std::vector<Value> contents;
        const Value* c = page.Find("Contents");
        Value list;
        if (!c || !m_pdf.Resolve(*c, &list)) return Fail("a page has no content");
        // The reference is kept rather than `list`, which holds just the stream's dictionary; the
        // bytes come from Get by object number.
        if (c->kind == Value::REF && list.kind == Value::DICT)
            contents.push_back(*c);
        else if (list.kind == Value::ARRAY)
            contents = list.items;
        std::string content;
        for (const Value& part : contents) {
            Value dict;
            std::string bytes;
            if (part.kind != Value::REF || !m_pdf.Get(part.ref, &dict, &bytes))
                return Fail("a page's content cannot be read");
            // The newline keeps the last word of one part from joining the first of the next, such
            // as "Tj" and "ET".
            content += bytes + "\n";
        }
        const Value* resources = page.Find("Resources");
        m_runs = runs;
        return Read(content, resources ? *resources : Value(), Matrix(), 0);
    }

  private:
    // A content stream with its resources, drawn with `ctm`.
    bool Read(const std::string& content, const Value& resourcesRef, const Matrix& ctm, int depth) {
        // A form that draws itself would otherwise recurse without end.
        if (depth > 4) return Fail("the text's pages nest forms too deeply");
        Value resources;
        std::map<std::string, const Font*> fonts;
        if (m_pdf.Resolve(resourcesRef, &resources) && resources.kind == Value::DICT) {
            Value list;
            const Value* f = resources.Find("Font");
            // Every font listed is loaded up front, so one that cannot be read fails the page even
            // if no text uses it.
            if (f && m_pdf.Resolve(*f, &list) && list.kind == Value::DICT)
                for (const auto& e : list.entries)
                    if (!(fonts[e.first] = Loaded(e.second)))
                        return Fail("a font of the text has no character map");
        }
        Lexer lex(content, 0, content.size());
        // Operands come before their operator: values pile up here until a keyword arrives, which
        // uses them and then clears them.
        std::vector<Value> operands;
        std::vector<Matrix> saved;
        Matrix now = ctm;
        const Font* font = nullptr;
        double size = 0, scale = 100, x = 0, y = 0;
        Value v;
        while (!lex.AtEnd()) {
            if (!lex.Next(&v)) return Fail("a page's content is not PDF syntax");
            if (v.kind != Value::KEYWORD) {
                // No operator handled below takes more than six, so dropping the surplus bounds
                // the memory without changing a result.
                if (operands.size() < 16) operands.push_back(std::move(v));
                continue;
            }
            const std::string& op = v.text;
            // A missing operand, or one of another kind, counts as 0.
            auto number = [&](size_t i) {
                return i < operands.size() && operands[i].kind == Value::NUMBER ? operands[i].number
                                                                                : 0.0;
            };
            if (op == "q") {
                if (saved.size() > 64) return Fail("a page's content is not PDF syntax");
                saved.push_back(now);
            } else if (op == "Q") {
                // A "Q" without its "q" is ignored.
                if (!saved.empty()) {
                    now = saved.back();
                    saved.pop_back();
                }
            } else if (op == "cm" && operands.size() == 6) {
                Value array;
                array.kind = Value::ARRAY;
                array.items = operands;
                Matrix m;
                if (MatrixOf(array, &m)) now = now.After(m);
            } else if (op == "BT") {
                x = y = 0;
            } else if (op == "Td" || op == "TD") {
                // Td counts from the start of the current line, not from the end of the text
                // drawn. Tj leaves `x` and `y` alone, so they still stand at that start: "72 720
                // Td" and then "0 -12 Td" give 72 and 708.
                x += number(0);
                y += number(1);
            } else if (op == "Tm") {
                x = number(4);
                y = number(5);
            } else if (op == "Tz") {
                scale = number(0);
            } else if (op == "Tf" && operands.size() == 2 && operands[0].kind == Value::NAME) {
                auto it = fonts.find(operands[0].text);
                // An unknown font name is an error only once text is drawn with it.
                font = it == fonts.end() ? nullptr : it->second;
                size = number(1);
            } else if (op == "Tj" || op == "TJ") {
                if (!font) return Fail("the text uses a font the page does not have");
                // AppendLines tells lines apart by `y` alone, which needs level baselines.
                if (now.b != 0 || now.c != 0) return Fail("the text is turned");
                std::string bytes;
                if (op == "Tj" && operands.size() == 1 && operands[0].kind == Value::STRING)
                    bytes = operands[0].text;
                else if (op == "TJ" && operands.size() == 1 && operands[0].kind == Value::ARRAY)
                    for (const Value& item : operands[0].items)
                        if (item.kind == Value::STRING) bytes += item.text;
                // With b and c zero, each axis has just a scale and a shift. At size 12, width
                // 0.6, Tz 100 and a = 1 a character is 7.2 points wide; at a = 0.5 it is 3.6.
                Run run{now.a * x + now.e,
                        now.d * y + now.f,
                        now.a * size * font->width * scale / 100.0,
                        {}};
                for (size_t i = 0; i < bytes.size(); i += font->twoBytes ? 2 : 1) {
                    unsigned code = (unsigned char)bytes[i];
                    if (font->twoBytes) {
                        // The bytes 00 25 make code 37. An odd last byte gives code 0, which
                        // GlyphCharacters leaves out of the map, so it becomes "?".
                        code = i + 1 < bytes.size() ? (code << 8) | (unsigned char)bytes[i + 1] : 0;
                        auto it = font->characters.find(code);
                        code = it == font->characters.end() ? '?' : it->second;
                    }
                    run.text.push_back(code);
                }
                if (m_runs->size() >= 100000)
                    return Fail("the document has more text than its cards can carry");
                m_runs->push_back(std::move(run));
            } else if (op == "'" || op == "\"" || op == "T*") {
                // These operators move by a line spacing set earlier, which is not tracked here.
                return Fail("the text is not laid out a line at a time");
            } else if (op == "Do" && operands.size() == 1 && operands[0].kind == Value::NAME) {
                if (!Form(resources, operands[0].text, now, depth)) return false;
            }
            // Cleared after operators that are passed over as well, or their operands would be
            // taken for those of the next one.
            operands.clear();
        }
        return true;
    }

    // The font `ref` names, read the first time (null when it cannot be read).
    // Fonts given in place rather than by reference are read each time.
    const Font* Loaded(const Value& ref) {
        if (ref.kind == Value::REF) {
            auto it = m_loaded.find(ref.ref);
            if (it != m_loaded.end()) return it->second.get();
        }
        std::unique_ptr<Font> font(new Font);
        if (!LoadFont(m_pdf, ref, font.get())) return nullptr;
        // Fonts given in place get the keys -1, -2 and so on. The map does not shrink, so each key
        // is new, and object numbers are not negative, so the two kinds cannot meet. The map owns
        // the fonts, and the pointers handed out stay good as it grows.
        const int key = ref.kind == Value::REF ? ref.ref : -1 - (int)m_loaded.size();
        return (m_loaded[key] = std::move(font)).get();
    }

    // The form XObject `name` of the resources, drawn with `ctm`.
    bool Form(const Value& resources, const std::string& name, const Matrix& ctm, int depth) {
        Value list, dict;
        std::string content;
        const Value* x = resources.kind == Value::DICT ? resources.Find("XObject") : nullptr;
        const Value* ref = nullptr;
        if (!x || !m_pdf.Resolve(*x, &list) || list.kind != Value::DICT ||
            !(ref = list.Find(name.c_str())) || ref->kind != Value::REF ||
            !m_pdf.Get(ref->ref, &dict, &content))
            return Fail("a form of the page cannot be read");
        const Value* subtype = dict.Find("Subtype");
        // An image whose filter Get does not take has already failed above, with the other reason.
        if (!subtype || subtype->text != "Form") return Fail("the page has a picture");
        Matrix m;
        const Value* matrix = dict.Find("Matrix");
        if (matrix && !MatrixOf(*matrix, &m)) return Fail("a form of the page cannot be read");
        const Value* inner = dict.Find("Resources");
        // The form's own matrix applies first, then the one in force at "Do". Its runs join those
        // of the page, as `m_runs` is shared.
        return Read(content, inner ? *inner : Value(), ctm.After(m), depth + 1);
    }

    bool Fail(const char* why) {
        *m_reason = why;
        return false;
    }

    const PdfFile& m_pdf;
    std::string* m_reason;
    // The caller's list for the page being read, set by Page before Read runs.
    std::vector<Run>* m_runs = nullptr;
    std::map<int, std::unique_ptr<Font>> m_loaded;  // by object number
};

// The page's lines, top first; blank lines from the gaps between them, each
// line's indent from its distance to the leftmost text.
void AppendLines(std::vector<Run>& runs, std::string* text, double* left, double* charWidth) {
    // PDF's y grows upwards, so the larger one comes first. Runs within half a point count as one
    // line and go from left to right; those at the same place keep the order they were drawn in.
    std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) {
        return std::fabs(a.y - b.y) > 0.5 ? a.y > b.y : a.x < b.x;
    });
    // `pitch` becomes the smallest step between two lines of the page, taken as single spacing.
    double minX = 1e9, pitch = 1e9;
    for (size_t i = 0; i < runs.size(); ++i) {
        minX = std::min(minX, runs[i].x);
        if (i > 0 && runs[i - 1].y - runs[i].y > 0.5)
            pitch = std::min(pitch, runs[i - 1].y - runs[i].y);
    }
    // A page without text leaves both values alone. `left` is the smallest over all pages, while
    // `charWidth` comes from the last page that has text.
    if (!runs.empty()) {
        *left = std::min(*left, minX);
        *charWidth = runs[0].charWidth;
    }
    std::string line;
    double lineY = 0, column = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        const Run& r = runs[i];
        // Keeps the division below from meeting a zero or negative width.
        const double w = r.charWidth > 0 ? r.charWidth : 1;
        if (i == 0 || lineY - r.y > 0.5) {
            if (i > 0) {
                *text += line + "\n";
                // With a pitch of 12, going from 720 to 684 is 3 steps and so 2 blank lines. The
                // cap keeps a tiny pitch from producing more than 100 of them.
                const double gaps = std::min((lineY - r.y) / pitch, 101.0);
                const long blank = std::lround(gaps) - 1;
                for (long k = 0; k < blank; ++k) *text += "\n";
            }
            line.clear();
            lineY = r.y;
            column = 0;
        }
        // An indent of more than a line's worth is no text filter's.
        const double at = std::min(std::max(0.0, (r.x - minX) / w), 1000.0);
        // Pads to within half a column: a run 36 points in with 7.2-point characters gets 5
        // spaces. A run that starts where the previous one ended gets none, so the pieces of a
        // line join up.
        for (; column + 0.5 < at; ++column) line += ' ';
        for (unsigned cp : r.text) CupsTextReader::AppendUtf8(line, cp);
        column += (double)r.text.size();
    }
    // The loop writes a line when the next one starts, so the last is written here.
    if (!runs.empty()) *text += line + "\n";
    *text += "\f";
}

// The pages of the page tree, in order.
bool CollectPages(const PdfFile& pdf, const Value& node, int depth, std::vector<Value>* pages,
                  std::set<int>* visited) {
    // Past either limit the whole document is refused, not cut short.
    if (depth > kMaxDepth || pages->size() > kMaxPages) return false;
    const Value* type = node.Find("Type");
    if (type && type->text == "Page") {
        pages->push_back(node);
        return true;
    }
    const Value* kids = node.Find("Kids");
    if (!kids || kids->kind != Value::ARRAY) return false;
    for (const Value& kid : kids->items) {
        Value child;
        // A node met twice makes the tree a loop (or a page printed twice).
        if (kid.kind != Value::REF || !visited->insert(kid.ref).second ||
            !pdf.Get(kid.ref, &child) || child.kind != Value::DICT ||
            !CollectPages(pdf, child, depth + 1, pages, visited))
            return false;
    }
    return true;
}

}  // namespace

void CupsTextReader::AppendUtf8(std::string& out, unsigned cp) {
    // The lead byte tells the length and each further byte carries six bits: U+00E9 becomes C3 A9,
    // U+20AC becomes E2 82 AC.
    if (cp < 0x80) {
        out += (char)cp;
    } else if (cp < 0x800) {
        out += (char)(0xC0 | (cp >> 6));
        out += (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += (char)(0xE0 | (cp >> 12));
        out += (char)(0x80 | ((cp >> 6) & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    } else {
        out += (char)(0xF0 | ((cp >> 18) & 0x07));
        out += (char)(0x80 | ((cp >> 12) & 0x3F));
        out += (char)(0x80 | ((cp >> 6) & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    }
}

bool CupsTextReader::Read(const std::string& path, Text* out, std::string* reason) {
    std::ifstream in(path, std::ios::binary);
    std::string data;
    char buffer[65536];
    // Stops soon after the limit is passed, at most one buffer beyond it. A file that cannot be
    // opened leaves `data` empty, which ReadBytes refuses as having no pages.
    while (in && data.size() <= MAX_FILE_BYTES) {
        in.read(buffer, sizeof buffer);
        // The last read is short and sets the stream's fail state, yet its bytes count; gcount
        // tells how many there are.
        data.append(buffer, (size_t)in.gcount());
    }
    if (data.size() > MAX_FILE_BYTES) {
        *reason = "the text's PDF file is too large";
        return false;
    }
    return ReadBytes(data, out, reason);
}

bool CupsTextReader::ReadBytes(const std::string& data, Text* out, std::string* reason) {
    PdfFile pdf(data);
    // The catalog: the trailer's /Root, or the object that is one.
    size_t trailer = data.rfind("trailer");
    Value dict, root, pages;
    bool found = false;
    if (trailer != std::string::npos) {
        // The last trailer was searched for because an updated file appends a newer one.
        Lexer lex(data, trailer + 7, data.size());
        const Value* r = nullptr;
        found = lex.Next(&dict) && dict.kind == Value::DICT && (r = dict.Find("Root")) &&
                pdf.Resolve(*r, &root) && root.kind == Value::DICT;
    }
    // Without a usable trailer, as in files that have a cross-reference stream instead, object
    // numbers 1 to 63 are tried and the first catalog is taken.
    for (int n = 1; !found && n < 64; ++n) {
        Value v;
        const Value* type = nullptr;
        found = pdf.Get(n, &v) && v.kind == Value::DICT && (type = v.Find("Type")) &&
                type->text == "Catalog";
        if (found) root = v;
    }
    const Value* p = found ? root.Find("Pages") : nullptr;
    std::vector<Value> list;
    std::set<int> visited;
    // The root of the tree counts as visited, so a kid that points back to it is found to be a
    // loop.
    if (p && p->kind == Value::REF) visited.insert(p->ref);
    if (!p || !pdf.Resolve(*p, &pages) || pages.kind != Value::DICT ||
        !CollectPages(pdf, pages, 0, &list, &visited) || list.empty()) {
        *reason = "the text's PDF file has no pages to read";
        return false;
    }
    Text text;
    // Stays this large when no page has text, which fails the test against half the page width
    // below.
    double left = 1e9, charWidth = 0;
    ContentReader reader(pdf, reason);
    for (const Value& page : list) {
        std::vector<Run> runs;
        if (!reader.Page(page, &runs)) return false;
        AppendLines(runs, &text.text, &left, &charWidth);
        if (text.text.size() > MAX_TEXT_BYTES) {
            *reason = "the document has more text than its cards can carry";
            return false;
        }
    }
    if (text.text.find_first_not_of("\n\f ") == std::string::npos) {
        *reason = "the PDF file has no text";
        return false;
    }
    // The first page's size stands for the whole document. The box holds two corners, so the
    // origin is subtracted.
    const Value* box = list[0].Find("MediaBox");
    if (box && box->kind == Value::ARRAY && box->items.size() == 4) {
        text.widthPt = box->items[2].number - box->items[0].number;
        text.heightPt = box->items[3].number - box->items[1].number;
    }
    if (text.widthPt <= 0 || text.heightPt <= 0 || text.widthPt > 14400 || text.heightPt > 14400) {
        *reason = "the text's pages have no usable size";
        return false;
    }
    // The filter's line: as many characters as fit between its margins, which are
    // the same on both sides; the longest line read, when it is within one of that
    // (the page size in the file is rounded to whole points).
    // (CUPS's PDF filter may move a page by a fraction of a point.)
    if (charWidth > 0.5 && left > -1.0 && left < text.widthPt / 2) {
        const double margin = std::max(left, 0.0);
        // A 612-point page with margins of 36 and 7.2-point characters holds 540 / 7.2 = 75. The
        // 0.01 keeps a quotient such as 74.9999 from being cut to 74.
        const size_t fit = (size_t)std::floor((text.widthPt - 2 * margin) / charWidth + 0.01);
        size_t longest = 0, length = 0;
        for (size_t i = 0; i < text.text.size(); ++i) {
            const unsigned char c = (unsigned char)text.text[i];
            if (c == '\n' || c == '\f') {
                longest = std::max(longest, length);
                // Continuation bytes of UTF-8 are left out below, so lengths count characters, not
                // bytes.
                length = 0;
            } else if ((c & 0xC0) != 0x80) {
                ++length;
            }
        }
        // With fit = 75 a longest line of 74 to 76 is taken as it is, while one of 40 says nothing
        // about the margin and gives 75. Adding 1 to `longest`, rather than subtracting it from
        // `fit`, avoids an unsigned wrap at 0.
        text.columns = longest + 1 >= fit && longest <= fit + 1 ? longest : fit;
    }
    *out = std::move(text);
    // *out is written just before this, at success alone, so a failed read leaves the caller's
    // Text as it was.
    return true;
}
