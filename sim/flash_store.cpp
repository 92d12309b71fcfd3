/*
 * Keeps a board's flash as one byte vector in which erasing sets cells to 0xFF and programming can
 * only clear bits. Program changes a block inside the current size, while Load replaces the whole
 * content. Crc32 covers every cell, erased ones included.
 */
#include "sim/flash_store.h"

#include <algorithm>
#include <array>

namespace tavo::sim {

namespace {

constexpr uint32_t kCrcPolynomial = 0xEDB88320u;  // CRC-32 as in zip and Ethernet
constexpr uint32_t kCrcInit = 0xFFFFFFFFu;
constexpr int kBitsPerByte = 8;
constexpr int kCrcTableSize = 256;

const std::array<uint32_t, kCrcTableSize>& CrcTable() {
  static const auto table = [] {
    std::array<uint32_t, kCrcTableSize> t{};
    for (uint32_t i = 0; i < kCrcTableSize; ++i) {
      uint32_t c = i;
      for (int k = 0; k < kBitsPerByte; ++k) c = (c & 1) ? kCrcPolynomial ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

}  // namespace

void FlashStore::Resize(size_t size) {
  if (size != bytes_.size()) bytes_.assign(size, kErased);
}

void FlashStore::Erase() { std::fill(bytes_.begin(), bytes_.end(), kErased); }

std::string FlashStore::Program(uint32_t address, std::span<const uint8_t> data) {
  // The subtraction comes after the address test, so it cannot wrap. With 16 bytes, address 12
  // leaves room for 4; a longer block is refused before any cell changes.
  if (address > bytes_.size() || data.size() > bytes_.size() - address) {
    return "beyond the end of the flash";
  }
  bool readsBack = true;
  for (size_t i = 0; i < data.size(); ++i) {
    uint8_t& cell = bytes_[address + i];
    // Programming 0x0F over 0xF0 leaves 0x00, which counts as a mismatch. The loop still goes on,
    // so the rest of the block is programmed.
    cell &= data[i];
    if (cell != data[i]) readsBack = false;
  }
  return readsBack ? "" : "does not read back as sent: the flash there was not erased";
}

void FlashStore::Load(std::span<const uint8_t> bytes) {
  Erase();
  std::copy_n(bytes.begin(), std::min(bytes.size(), bytes_.size()), bytes_.begin());
}

size_t FlashStore::ProgrammedBytes() const {
  return static_cast<size_t>(
      std::count_if(bytes_.begin(), bytes_.end(), [](uint8_t b) { return b != kErased; }));
}

uint32_t FlashStore::Crc32() const {
  const auto& table = CrcTable();
  uint32_t crc = kCrcInit;
  for (uint8_t b : bytes_) crc = table[(crc ^ b) & 0xFF] ^ (crc >> kBitsPerByte);
  return crc ^ kCrcInit;
}

}  // namespace tavo::sim
