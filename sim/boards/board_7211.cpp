// SH7211 board, 160 MHz: on-chip boot program with the inquiry and selection
// commands. It programs 256-byte blocks.
#include "sim/board_model.h"

namespace tavo::sim {

using namespace std::chrono_literals;

const BoardModel& Board7211() {
  static constexpr BoardModel kModel{
      .id = "7211",
      .chip = "SH7211",
      .clockMhz = 160,
      .family = Family::kInquiry,
      .rtsClearStarts = Program::kBootProgram,
      .rtsSetStarts = Program::kUserProgram,
      .flashSize = 512 * 1024,
      .bootRate = 19200,
      .userRate = 38400,
      .userProgramLoads = false,
      .blockSize = 256,
      .programTime = 10ms,
      // The four code bytes sum to the value that identifies this chip.
      .deviceCode = {'S', 'I', 'M', 0xDC},
      .productName = "SH7211",
      .clockMode = 0x06,
      .frequency = 1000,
      .multipliers = {4, 4},
      .multiplierReplyLength = 7,
      .rateTolerancePercent = 3.0,
  };
  return kModel;
}

}  // namespace tavo::sim
