/*
 * Picks the units of an image that a write sends, optionally without the blank ones, and names the
 * verify modes.
 */
#include "bootproto/write_checks.h"

#include <algorithm>

namespace tavo {

std::string_view VerifyModeName(VerifyMode mode) {
  switch (mode) {
    case VerifyMode::kNone:
      return "";
    case VerifyMode::kSum:
      return "sum";
    case VerifyMode::kRead:
      return "read";
  }
  return "";
}

std::vector<uint32_t> UnitsToSend(std::span<const uint8_t> storage, uint32_t length, uint32_t unit,
                                  bool skipBlank) {
  constexpr uint8_t kErased = 0xFF;
  std::vector<uint32_t> offsets;
  // A length of 300 in 128-byte units gives 0, 128 and 256; the last unit ends at 384, so
  // `storage` must reach that far.
  for (uint32_t offset = 0; offset < length; offset += unit) {
    const auto bytes = storage.subspan(offset, unit);
    if (skipBlank &&
        std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == kErased; }))
      continue;
    offsets.push_back(offset);
  }
  return offsets;
}

}  // namespace tavo
