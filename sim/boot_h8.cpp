/*
 * A state machine, fed one received byte at a time, collects a kernel size and then that many
 * kernel bytes into the board's kernel store. It then erases the flash on a timer and passes each
 * later byte to the write kernel. No phase leads back to an earlier one, so a second download
 * needs a fresh program object.
 */
#include "sim/boot_h8.h"

#include <string>

#include "sim/sim_kernel.h"

namespace tavo::sim {

namespace {

constexpr int kByteBits = 8;

}  // namespace

void H8BootProgram::Start() { board_.SetRate(board_.Model().bootRate); }

void H8BootProgram::Receive(uint8_t byte) {
  switch (phase_) {
    case Phase::kMatching:
      if (matching_.HandshakeRequested(board_, byte)) {
        board_.Reply(Step::kHandshake, kH8HandshakeAnswer);
        board_.Note("handshake answered; waiting for the kernel size");
        board_.KernelStore().clear();
        phase_ = Phase::kSizeHigh;
      }
      return;
    case Phase::kSizeHigh:
      board_.Reply(Step::kKernelEcho, byte);
      // The high byte comes first: 0x12 then 0x34 gives 0x1200 | 0x34 = 4660 bytes.
      kernelSize_ = static_cast<uint32_t>(byte) << kByteBits;
      phase_ = Phase::kSizeLow;
      return;
    case Phase::kSizeLow:
      board_.Reply(Step::kKernelEcho, byte);
      kernelSize_ |= byte;
      board_.Note("kernel size " + std::to_string(kernelSize_) + " bytes");
      phase_ = Phase::kKernel;
      // With a size of zero no kernel byte will arrive to end the download, so it ends here.
      if (kernelSize_ == 0) KernelLoaded();
      return;
    case Phase::kKernel:
      board_.Reply(Step::kKernelEcho, byte);
      board_.KernelStore().push_back(byte);
      if (board_.KernelStore().size() == kernelSize_) KernelLoaded();
      return;
    case Phase::kErasing:
      return;  // the boot program is busy erasing: bytes now are lost
    case Phase::kKernelRuns:
      kernel_.Receive(byte);
      return;
  }
}

void H8BootProgram::KernelLoaded() {
  const bool ours = IsSimulationKernel(board_.KernelStore());
  const std::string_view chip = SimulationKernelChip(board_.KernelStore());
  if (ours && chip != board_.Model().chip) {
    // Another chip's code runs astray on this one: nothing answers again.
    board_.Note("kernel loaded: the simulation kernel for " + std::string(chip) + ", not for " +
                std::string(board_.Model().chip) + "; it does not run here");
    phase_ = Phase::kErasing;  // never ends: what comes now is lost until a reset
    return;
  }
  board_.Note("kernel loaded" +
              std::string(ours ? " (the simulation kernel)" : " (unknown bytes)") +
              "; erasing the flash");
  phase_ = Phase::kErasing;
  // The phase changes only when the timer fires, after the kernel has been started, so no byte
  // reaches the kernel before its Start.
  board_.After(board_.EraseTime(), [this] {
    board_.EraseFlash();
    board_.Reply(Step::kErase, kErasedAnswer);
    kernel_.Start();
    phase_ = Phase::kKernelRuns;
  });
}

}  // namespace tavo::sim
