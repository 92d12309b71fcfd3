// A board's flash: erased to 0xFF, programmed as flash is (bits only go from
// 1 to 0), and what a test or a dump reads of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tavo::sim {

class FlashStore {
 public:
  static constexpr uint8_t kErased = 0xFF;

  explicit FlashStore(uint32_t size) : bytes_(size, kErased) {}

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  // Another size comes erased; the same size keeps the content.
  void Resize(size_t size);
  void Erase();
  // Returns the reason when the block does not fit or does not read back as
  // sent, else "".
  std::string Program(uint32_t address, std::span<const uint8_t> data);
  // Erased, then `bytes` from the start, as far as they fit.
  void Load(std::span<const uint8_t> bytes);
  size_t ProgrammedBytes() const;  // bytes that are not 0xFF
  uint32_t Crc32() const;          // CRC-32 as in zip and Ethernet

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace tavo::sim
