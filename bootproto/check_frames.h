// The frames of a verified write and what the chip answers to them: the
// user-area inquiry, the user-area sum check and the memory read, and the
// chip's refusals in words. Plain functions over bytes; the exchanges that
// send them are in bootproto/verified_write.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavo {

// One area of the chip's user area, both ends inclusive.
struct UserArea {
  uint32_t start = 0;
  uint32_t last = 0;
  uint64_t Size() const { return uint64_t{last} - start + 1; }
  friend bool operator==(const UserArea&, const UserArea&) = default;
};

uint64_t TotalSize(std::span<const UserArea> areas);

// The bytes of a whole reply whose first bytes are `head`, as far as they
// tell: the refusal (`errorCode`, then the chip's code) is two bytes, the
// reply (`replyCode`) as its size field says; a size field of `sizeBytes`
// bytes stands right after the reply code. nullopt: more bytes are needed.
// A first byte that is neither ends the reply where it is.
std::optional<size_t> ReplyLength(std::span<const uint8_t> head, uint8_t replyCode,
                                  uint8_t errorCode, size_t sizeBytes);

// The frames the host sends, each with its check byte.
std::vector<uint8_t> SumCheckFrame();
std::vector<uint8_t> UserAreaInquiryFrame();
std::vector<uint8_t> MemoryReadFrame(uint8_t area, uint32_t start, uint32_t size);

// Each parser takes a whole reply (ReplyLength) and returns its value, or
// nullopt with the reason in `why`.
std::optional<std::vector<UserArea>> ParseUserAreaReply(std::span<const uint8_t> reply,
                                                        std::string& why);
std::optional<uint32_t> ParseSumCheckReply(std::span<const uint8_t> reply, std::string& why);
// The data of a memory read of `size` bytes.
std::optional<std::span<const uint8_t>> ParseMemoryReadReply(std::span<const uint8_t> reply,
                                                             uint32_t size, std::string& why);

// A byte and a 32-bit number as the writer's messages show them: "0xD0",
// "0x0001FFFF".
std::string HexByte(uint8_t value);
std::string HexWord(uint32_t value);

// The chip's refusal of a frame in words: "the chip reports a programming
// failure (0xD0 0x53)". `reply` is what came, its first byte not the one the
// frame asked for.
std::string ChipRefusalText(std::span<const uint8_t> reply);

// The 32-bit total of the user area as the chip computes it after a write:
// the bytes of every unit sent (a unit at `offsets[i]` is `unit` bytes of
// `storage` from there), 0xFF everywhere else in `areas`.
uint32_t ExpectedUserAreaSum(std::span<const uint8_t> storage, std::span<const uint32_t> offsets,
                             uint32_t unit, std::span<const UserArea> areas);

}  // namespace tavo
