#include "sim/write_kernel.h"

#include <numeric>

#include "sim/board.h"

namespace tavo::sim {

namespace {

constexpr int kByteBits = 8;

uint8_t Sum8(std::span<const uint8_t> bytes) {
  return static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

}  // namespace

void WriteKernel::Start() {
  board_.SetRate(board_.Model().kernelRate);
  board_.Note("write kernel running, waiting for the size frame");
}

void WriteKernel::Receive(uint8_t byte) {
  switch (phase_) {
    case Phase::kSize:
      size_[sizeHave_++] = byte;
      if (sizeHave_ == kSizeFrameBytes) SizeFrame();
      break;
    case Phase::kBlocks:
      block_.push_back(byte);
      // 128 data bytes and their sum, 129 in all.
      if (block_.size() == kBlockDataBytes + 1) Block();
      break;
    case Phase::kDone:
      break;  // the host resets the board after the last block
  }
}

void WriteKernel::SizeFrame() {
  sizeHave_ = 0;
  const uint8_t sum = Sum8(std::span(size_).first(kSizeFrameBytes - 1));
  imageSize_ = static_cast<uint32_t>(size_[0]) << (2 * kByteBits) |
               static_cast<uint32_t>(size_[1]) << kByteBits | size_[2];
  board_.Reply(Step::kSize, sum);
  if (sum != size_[3]) {
    board_.Note("size frame sum " + std::to_string(size_[3]) + " is wrong (the bytes sum to " +
                std::to_string(sum) + "); waiting for another size frame");
    return;
  }
  blocks_ = static_cast<uint32_t>((imageSize_ + kBlockDataBytes - 1) / kBlockDataBytes);
  blockNumber_ = 1;
  board_.Note("size frame: " + std::to_string(imageSize_) + " bytes, " + std::to_string(blocks_) +
              " blocks");
  phase_ = blocks_ == 0 ? Phase::kDone : Phase::kBlocks;
}

void WriteKernel::Block() {
  const uint32_t number = blockNumber_++;
  const auto data = std::span<const uint8_t>(block_).first(kBlockDataBytes);
  const uint8_t sum = block_.back();
  // Whole 128-byte blocks are the flash's programming unit, so the last
  // block is written with the tail bytes behind the image.
  const uint32_t address = (number - 1) * static_cast<uint32_t>(kBlockDataBytes);
  std::string failure;
  if (board_.IsRefused(number)) {
    failure = "refused (fault refuse-block)";
  } else if (Sum8(data) != sum) {
    failure = "sum does not match";
  } else {
    failure = board_.ProgramFlash(address, data);
  }
  block_.clear();
  if (number == blocks_) phase_ = Phase::kDone;

  busyUntil_ = std::max(busyUntil_, board_.Now());
  if (!failure.empty()) {
    board_.Note("block " + std::to_string(number) + " not written: " + failure);
    board_.After(busyUntil_ - board_.Now(), [this] { board_.Reply(Step::kBlock, kBlockFailed); });
    return;
  }
  busyUntil_ += board_.Settings().programTime;
  board_.After(busyUntil_ - board_.Now(), [this, number] {
    board_.Note("block " + std::to_string(number) + " written");
    board_.Reply(Step::kBlock, kBlockWritten);
    if (number == blocks_) {
      board_.Note("write kernel: all " + std::to_string(blocks_) + " blocks written");
    }
  });
}

}  // namespace tavo::sim
