// The write kernel that the kernel-download boards run once the host has
// loaded it: a size frame answered by its sum, then 128-byte blocks, each
// answered by 0x77 once written.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/virtual_clock.h"

namespace tavo::sim {

class Board;

inline constexpr uint8_t kBlockWritten = 0x77;  // "w"
inline constexpr uint8_t kBlockFailed = 0x45;   // "E": the sum, the place or the write failed

class WriteKernel {
 public:
  explicit WriteKernel(Board& board) : board_(board) {}
  void Start();
  void Receive(uint8_t byte);

 private:
  static constexpr size_t kSizeFrameBytes = 4;
  static constexpr size_t kBlockDataBytes = 128;

  void SizeFrame();
  void Block();

  enum class Phase : uint8_t { kSize, kBlocks, kDone };
  Board& board_;
  Phase phase_ = Phase::kSize;
  std::array<uint8_t, kSizeFrameBytes> size_{};
  size_t sizeHave_ = 0;
  std::vector<uint8_t> block_;
  uint32_t imageSize_ = 0;
  uint32_t blocks_ = 0;
  uint32_t blockNumber_ = 0;  // of the block being received, from 1
  Micros busyUntil_{0};
};

}  // namespace tavo::sim
