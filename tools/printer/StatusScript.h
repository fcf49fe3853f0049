// The status replies the emulated printer gives, poll by poll, from a script such as
// "error:2,busy:1,buffer1:1,ready": each item is a reply kind and the number of polls
// it is given for (1 when no count is written); once the script is used up the
// printer is ready for good.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tvcp_printer {

// Reply kinds:
//   ready    no error, no warning, main status 0x4D000000, remaining buffer 8
//   error    error status 0x45000101 (anything but "E" + three zero bytes)
//   busy     main status 0x4D000101        busy2    main status 0x4D000A01
//   buffer0  remaining buffer 0            buffer1  remaining buffer 1
//   warning  warning status 0x57000101, otherwise ready
//   short    only the first 28 bytes of a ready reply
//   noreply  the poll is not answered at all
class StatusScript {
  public:
    // Limits of a script: items, and polls one item is given for (the filter polls
    // once a second, so a million polls is eleven days of one reply).
    static constexpr size_t kMaxItems = 1000;
    static constexpr long kMaxCount = 1000000;

    // False (with `error` set) when the script does not parse.
    bool Parse(const std::string& script, std::string& error);
    // The reply to the next poll; empty when the poll is not answered.
    std::vector<uint8_t> Next();

  private:
    struct Item {
        std::string kind;
        long count;
    };
    std::vector<Item> m_items;
    size_t m_at = 0;
    long m_used = 0;
};

// The 40-byte reply of one kind (the unanswered kind gives an empty reply).
std::vector<uint8_t> StatusReply(const std::string& kind);

}  // namespace tvcp_printer
