// The replies of a verified write as the chip (or a garbled line) may send
// them: the length a reply announces, then each parser and the refusal text
// on the bytes that length covers. The first byte picks the expected reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "bootproto/check_frames.h"

using namespace tavo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t pick = data[0] % 3;
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  constexpr uint8_t kReplies[] = {0x35, 0x5B, 0x52};
  constexpr uint8_t kErrors[] = {0xA5, 0xCB, 0xD2};
  constexpr size_t kSizeBytes[] = {1, 1, 4};
  const auto length = ReplyLength(bytes, kReplies[pick], kErrors[pick], kSizeBytes[pick]);
  const auto reply = length && *length <= bytes.size() ? bytes.first(*length) : bytes;
  std::string why;
  switch (pick) {
    case 0:
      if (const auto areas = ParseUserAreaReply(reply, why)) {
        for (const UserArea& a : *areas) {
          if (a.last < a.start) std::abort();
        }
      }
      break;
    case 1:
      (void)ParseSumCheckReply(reply, why);
      break;
    default: {
      // A size the reply may or may not carry.
      const uint32_t asked = reply.size() > 5 ? static_cast<uint32_t>(reply.size() - 6) : 0;
      if (const auto got = ParseMemoryReadReply(reply, asked, why)) {
        if (got->size() != asked) std::abort();
      }
      break;
    }
  }
  (void)ChipRefusalText(reply);
  return 0;
}
