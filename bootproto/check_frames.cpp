/*
 * Builds the inquiry, sum-check and memory-read frames, and turns the chip's raw replies into
 * values or a reason in words. A caller collects bytes until ReplyLength can tell where the reply
 * ends, then hands the whole reply to the matching parser. The parsers share Framed for the first
 * byte, least length and check byte, and then test the exact size themselves. ExpectedUserAreaSum
 * supplies the host's side of the comparison with the total from ParseSumCheckReply. The functions
 * hold no state and do no input or output.
 */
#include "bootproto/check_frames.h"

#include <cstdio>
#include <numeric>

#include "bootproto/boot_profile.h"

namespace tavo {

namespace {

constexpr int kBitsPerByte = 8;
constexpr size_t kAddressBytes = 4;
constexpr size_t kSizeBytes = 4;
constexpr size_t kAreaBytes = 2 * kAddressBytes;  // start and last address
constexpr uint8_t kErased = 0xFF;
constexpr size_t kRefusalLength = 2;  // the error byte and the chip's code

uint8_t Sum8(std::span<const uint8_t> bytes) {
  return static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

void AppendCheckByte(std::vector<uint8_t>& frame) {
  // Has to come last, as it covers every byte before it and brings the whole frame's sum to 0
  // modulo 256. Bytes adding up to 0x5D get 0xA3.
  frame.push_back(static_cast<uint8_t>(0x100 - Sum8(frame)));
}

void AppendNumber(std::vector<uint8_t>& frame, uint32_t value) {
  // High byte first.
  for (int i = kAddressBytes - 1; i >= 0; --i) {
    frame.push_back(static_cast<uint8_t>(value >> (i * kBitsPerByte)));
  }
}

uint32_t NumberAt(std::span<const uint8_t> bytes, size_t at) {
  uint32_t value = 0;
  // Reads four bytes without a bounds check, so callers first make sure that the reply reaches
  // that far.
  for (size_t i = 0; i < kAddressBytes; ++i) value = value << kBitsPerByte | bytes[at + i];
  return value;
}

// The common checks of a reply: its first byte and its check byte.
bool Framed(std::span<const uint8_t> reply, uint8_t code, size_t least, std::string& why) {
  // The first byte is tested before the length, so that a two-byte refusal is reported by its code
  // and not as a short reply.
  if (reply.empty() || reply[0] != code) {
    why = reply.empty() ? "no reply"
                        : "the chip answered " + HexByte(reply[0]) + ", not " + HexByte(code);
    return false;
  }
  if (reply.size() < least) {
    why = "the reply is " + std::to_string(reply.size()) + " bytes, too short";
    return false;
  }
  if (Sum8(reply) != 0) {
    why = "the reply's check byte is wrong";
    return false;
  }
  return true;
}

const char* CodeWords(uint8_t code) {
  switch (code) {
    case boot::kErrorSum:
      return "a sum error";
    case boot::kErrorAddress:
      return "an address error";
    case boot::kErrorSize:
      return "a size beyond the area";
    case boot::kErrorProgramming:
      return "a programming failure";
    default:
      return nullptr;
  }
}

}  // namespace

std::string HexByte(uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

std::string HexWord(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

uint64_t TotalSize(std::span<const UserArea> areas) {
  // 64 bits, because an area spanning the full 32-bit address range holds 2^32 bytes.
  uint64_t total = 0;
  for (const UserArea& a : areas) total += a.Size();
  return total;
}

std::optional<size_t> ReplyLength(std::span<const uint8_t> head, uint8_t replyCode,
                                  uint8_t errorCode, size_t sizeBytes) {
  if (head.empty()) return std::nullopt;
  if (head[0] == errorCode) {
    return head.size() >= kRefusalLength ? std::optional<size_t>(kRefusalLength) : std::nullopt;
  }
  if (head[0] != replyCode) return head.size();
  // The size field itself is still incomplete, so the length cannot be told yet.
  if (head.size() < 1 + sizeBytes) return std::nullopt;
  uint64_t size = 0;
  for (size_t i = 0; i < sizeBytes; ++i) size = size << kBitsPerByte | head[1 + i];
  // Code, size field, data and check byte: a sum-check reply starting 0x5B 0x04 is 1 + 1 + 4 + 1 =
  // 7 bytes.
  return static_cast<size_t>(1 + sizeBytes + size + 1);
}

// The bare command byte is the whole frame, as it is for the sum check.
std::vector<uint8_t> UserAreaInquiryFrame() { return {boot::kCmdUserAreaInquiry}; }

std::vector<uint8_t> SumCheckFrame() { return {boot::kCmdSumCheck}; }

std::vector<uint8_t> MemoryReadFrame(uint8_t area, uint32_t start, uint32_t size) {
  std::vector<uint8_t> frame{boot::kCmdMemoryRead, boot::kMemoryReadLength, area};
  AppendNumber(frame, start);
  AppendNumber(frame, size);
  AppendCheckByte(frame);
  return frame;
}

std::optional<std::vector<UserArea>> ParseUserAreaReply(std::span<const uint8_t> reply,
                                                        std::string& why) {
  // 0x35, size, number of areas, per area its start and last address, check.
  constexpr size_t kLeast = 4;
  if (!Framed(reply, boot::kUserAreaInquiryReply, kLeast, why)) return std::nullopt;
  const size_t count = reply[2];
  // The size byte counts the area count and the addresses: one area means 9 there and 12 bytes in
  // all. More than 31 areas cannot match, since the size would not fit its byte.
  if (reply[1] != 1 + count * kAreaBytes || reply.size() != 3 + count * kAreaBytes + 1) {
    why = "the reply's size does not fit " + std::to_string(count) + " areas";
    return std::nullopt;
  }
  // A count of 0 with size 1 passes the size test above, so it needs its own refusal.
  if (count == 0) {
    why = "the chip reports no user area";
    return std::nullopt;
  }
  std::vector<UserArea> areas;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = 3 + i * kAreaBytes;
    const UserArea a{NumberAt(reply, at), NumberAt(reply, at + kAddressBytes)};
    // UserArea::Size would wrap to a huge number for such an area. Equal addresses are valid and
    // mean one byte.
    if (a.last < a.start) {
      why = "an area ends before it starts";
      return std::nullopt;
    }
    areas.push_back(a);
  }
  return areas;
}

std::optional<uint32_t> ParseSumCheckReply(std::span<const uint8_t> reply, std::string& why) {
  // 0x5B, 0x04, the total, check.
  constexpr size_t kLength = 2 + kSizeBytes + 1;
  if (!Framed(reply, boot::kSumCheckReply, kLength, why)) return std::nullopt;
  if (reply[1] != boot::kSumCheckLength || reply.size() != kLength) {
    why = "the sum-check reply has the wrong size";
    return std::nullopt;
  }
  return NumberAt(reply, 2);
}

std::optional<std::span<const uint8_t>> ParseMemoryReadReply(std::span<const uint8_t> reply,
                                                             uint32_t size, std::string& why) {
  // 0x52, the size, the data, check.
  const size_t length = 1 + kSizeBytes + size + 1;
  // Asks for no more than an empty reply's length, so that a reply with the wrong amount of data
  // gets the message below, which names both sizes.
  if (!Framed(reply, boot::kMemoryReadReply, 1 + kSizeBytes + 1, why)) return std::nullopt;
  if (NumberAt(reply, 1) != size || reply.size() != length) {
    why = "the chip sent " + std::to_string(NumberAt(reply, 1)) + " bytes where " +
          std::to_string(size) + " were asked for";
    return std::nullopt;
  }
  // A view into `reply`, not a copy: the caller's buffer must outlive it.
  return reply.subspan(1 + kSizeBytes, size);
}

std::string ChipRefusalText(std::span<const uint8_t> reply) {
  if (reply.empty()) return "the chip did not answer";
  const uint8_t first = reply[0];
  // Only a refusal has the top bit set; anything else is not an answer to the frame.
  constexpr uint8_t kErrorFlag = 0x80;
  if ((first & kErrorFlag) == 0) return "the chip answered " + HexByte(first) + ", not 0x06";
  if (reply.size() < kRefusalLength) return "the chip refused the frame (" + HexByte(first) + ")";
  const uint8_t code = reply[1];
  const char* words = CodeWords(code);
  const std::string what = words != nullptr ? words : "error " + HexByte(code);
  return "the chip reports " + what + " (" + HexByte(first) + " " + HexByte(code) + ")";
}

uint32_t ExpectedUserAreaSum(std::span<const uint8_t> storage, std::span<const uint32_t> offsets,
                             uint32_t unit, std::span<const UserArea> areas) {
  // The chip sums 32 bits and lets the total wrap; so does this.
  auto total = static_cast<uint32_t>(TotalSize(areas) * kErased);
  for (const uint32_t offset : offsets) {
    for (uint32_t i = 0; i < unit; ++i) {
      // An offset is both the chip address and the index into `storage`, which must hold the full
      // unit from there. A repeated offset would be counted twice.
      const uint64_t address = uint64_t{offset} + i;
      bool inside = false;
      for (const UserArea& a : areas) inside = inside || (address >= a.start && address <= a.last);
      // A byte outside every area was refused by the chip's address check.
      if (inside) total += uint32_t{storage[offset + i]} - kErased;
    }
  }
  return total;
}

}  // namespace tavo
