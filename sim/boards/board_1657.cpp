// H8SX/1657 board, 35 MHz: on-chip boot program with the inquiry and selection
// commands.
#include "sim/board_model.h"

namespace tavo::sim {

using namespace std::chrono_literals;

const BoardModel& Board1657() {
  static constexpr BoardModel kModel{
      .id = "1657",
      .chip = "H8SX/1657",
      .clockMhz = 35,
      .family = Family::kInquiry,
      .rtsClearStarts = Program::kBootProgram,
      .rtsSetStarts = Program::kUserProgram,
      .flashSize = 768 * 1024,
      .bootRate = 19200,
      .userRate = 38400,
      .userProgramLoads = false,
      .blockSize = 128,
      .programTime = 5ms,
      // The four code bytes sum to the value that identifies this chip.
      .deviceCode = {'S', 'I', 'M', 0x18},
      .productName = "H8SX1657",
      .clockMode = 0x03,
      .frequency = 875,
      .multipliers = {4, 2},
      .multiplierReplyLength = 12,
      .rateTolerancePercent = 3.0,
  };
  return kModel;
}

}  // namespace tavo::sim
