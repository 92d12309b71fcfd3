// Pieces of S-record text shared by the readers and the pass-through stream.
#pragma once

#include <cstdint>
#include <optional>

#include "srec/hex_digit.h"

namespace tavo {

inline constexpr uint8_t kRecordMark = 'S';
inline constexpr uint8_t kTypeHeader = '0';
inline constexpr uint8_t kTypeData16 = '1';
inline constexpr uint8_t kTypeData24 = '2';
inline constexpr uint8_t kTypeData32 = '3';
inline constexpr uint8_t kTypeReserved = '4';
inline constexpr uint8_t kTypeCount16 = '5';
inline constexpr uint8_t kTypeCount24 = '6';
inline constexpr uint8_t kTypeEnd32 = '7';
inline constexpr uint8_t kTypeEnd24 = '8';
inline constexpr uint8_t kTypeEnd16 = '9';

// A hex digit of either case, or nothing for any other character.
constexpr std::optional<uint8_t> StrictHexDigitValue(uint8_t c) {
  constexpr uint8_t kCaseBit = 0x20;
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) return HexDigitValue(c);
  if (c >= 'a' && c <= 'f') return HexDigitValue(static_cast<uint8_t>(c - kCaseBit));
  return std::nullopt;
}

}  // namespace tavo
