// The on-chip boot program of the H8 boards: bit-rate matching, the 0x55
// handshake, the byte-wise download of the write kernel (a 16-bit size, high
// byte first, then the kernel; every byte echoed), the flash erase, 0xAA, and
// then the write kernel it has loaded.
#pragma once

#include <cstdint>

#include "sim/bit_rate_matching.h"
#include "sim/board.h"
#include "sim/write_kernel.h"

namespace tavo::sim {

inline constexpr uint8_t kH8HandshakeAnswer = 0xAA;
inline constexpr uint8_t kErasedAnswer = 0xAA;  // the flash is erased, the kernel runs

class H8BootProgram : public BoardProgram {
 public:
  explicit H8BootProgram(Board& board) : BoardProgram(board), kernel_(board) {}
  void Start() override;
  void Receive(uint8_t byte) override;

 private:
  void KernelLoaded();

  enum class Phase : uint8_t {
    kMatching,  // up to the handshake
    kSizeHigh,
    kSizeLow,
    kKernel,
    kErasing,
    kKernelRuns
  };
  Phase phase_ = Phase::kMatching;
  BitRateMatching matching_;
  uint32_t kernelSize_ = 0;
  WriteKernel kernel_;
};

}  // namespace tavo::sim
