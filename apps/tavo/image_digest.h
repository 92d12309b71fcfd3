// Check values of the image a production run writes, for its summary and its
// report: CRC-32 (as zlib and most tools compute it) and SHA-256.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tavo {

uint32_t Crc32(std::span<const uint8_t> bytes);
// 64 lower-case hex digits.
std::string Sha256Hex(std::span<const uint8_t> bytes);

}  // namespace tavo
