/*
 * Turns a status script into binary replies, one per poll. Parse checks the text and stores it as
 * items, Next walks them with a position and a use counter, and StatusReply builds the bytes of
 * the kind it lands on. A successful Parse rewinds to the first item; a failed one leaves no
 * items, so Next then answers ready.
 */
#include "StatusScript.h"

#include <cerrno>
#include <cstdlib>

namespace tvcp_printer {

namespace {

// Keep in step with StatusReply: a kind listed here but not handled there would come out as a
// plain ready reply.
const char* const kKinds[] = {"ready",   "error",   "busy",  "busy2",  "buffer0",
                              "buffer1", "warning", "short", "noreply"};

// Most significant byte first; the caller must provide room for at + 4 bytes.
void PutBE(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

}  // namespace

std::vector<uint8_t> StatusReply(const std::string& kind) {
    if (kind == "noreply") return {};
    std::vector<uint8_t> b(40, 0);
    uint32_t mainStatus = 0x4D000000u, error = 0x45000000u, warning = 0x57000000u;
    uint8_t remain = 8;
    if (kind == "error") error = 0x45000101u;
    if (kind == "busy") mainStatus = 0x4D000101u;
    if (kind == "busy2") mainStatus = 0x4D000A01u;
    if (kind == "buffer0") remain = 0;
    if (kind == "buffer1") remain = 1;
    if (kind == "warning") warning = 0x57000101u;
    PutBE(b, 16, mainStatus);
    PutBE(b, 24, error);
    PutBE(b, 28, warning);
    b[39] = remain;
    // Cutting at 28 keeps the main and error status but drops the warning at 28 and the buffer
    // count at 39.
    if (kind == "short") b.resize(28);
    return b;
}

bool StatusScript::Parse(const std::string& script, std::string& error) {
    m_items.clear();
    size_t start = 0;
    // A trailing comma leaves start equal to the size, so one more, empty item is read and refused
    // as unknown. An empty script is valid and has no items.
    while (start <= script.size() && !script.empty()) {
        if (m_items.size() == kMaxItems) {
            error = "status script has more than " + std::to_string(kMaxItems) + " items";
            m_items.clear();
            return false;
        }
        size_t end = script.find(',', start);
        if (end == std::string::npos) end = script.size();
        std::string item = script.substr(start, end - start);
        std::string kind = item;
        long count = 1;
        size_t colon = item.find(':');
        if (colon != std::string::npos) {
            kind = item.substr(0, colon);
            std::string n = item.substr(colon + 1);
            char* rest = nullptr;
            errno = 0;
            count = strtol(n.c_str(), &rest, 10);
            if (n.empty() || *rest != '\0' || count < 0) {
                error = "bad count in status script item \"" + item + "\"";
                m_items.clear();
                return false;
            }
            if (errno == ERANGE || count > kMaxCount) {
                error = "count in status script item \"" + item + "\" is over the limit of " +
                        std::to_string(kMaxCount) + " polls";
                m_items.clear();
                return false;
            }
        }
        bool known = false;
        for (const char* k : kKinds) known = known || kind == k;
        if (!known) {
            error = "unknown status script item \"" + item + "\"";
            m_items.clear();
            return false;
        }
        m_items.push_back({kind, count});
        start = end + 1;
    }
    m_at = 0;
    m_used = 0;
    return true;
}

std::vector<uint8_t> StatusScript::Next() {
    // A loop, so that items with count 0 are skipped. With "error:2,busy", polls 1 and 2 give
    // error, poll 3 busy, and later ones ready.
    while (m_at < m_items.size() && m_used >= m_items[m_at].count) {
        ++m_at;
        m_used = 0;
    }
    if (m_at >= m_items.size()) return StatusReply("ready");
    ++m_used;
    return StatusReply(m_items[m_at].kind);
}

}  // namespace tvcp_printer
