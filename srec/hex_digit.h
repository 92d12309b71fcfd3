#pragma once

#include <cstdint>

namespace tavo {

// One hex digit's value as the kernel reader and the function-key parser have
// always computed it: up to "9" the code minus 0x30, anything else the code
// minus 0x37, in 8 bits. Nothing is rejected ("a" gives 0x2A, a space 0xF0).
constexpr uint8_t HexDigitValue(uint8_t c) {
  return c <= 0x39 ? static_cast<uint8_t>(c - 0x30) : static_cast<uint8_t>(c - 0x37);
}

}  // namespace tavo
