// H8SX/1622 board, 50 MHz: on-chip boot program with the inquiry and selection
// commands. The program in flash also takes a
// pass-through S-record load.
#include "sim/board_model.h"

namespace tavo::sim {

using namespace std::chrono_literals;

const BoardModel& Board1622() {
  static constexpr BoardModel kModel{
      .id = "1622",
      .chip = "H8SX/1622",
      .clockMhz = 50,
      .family = Family::kInquiry,
      .rtsClearStarts = Program::kBootProgram,
      .rtsSetStarts = Program::kUserProgram,
      .flashSize = 512 * 1024,
      .bootRate = 19200,
      .userRate = 38400,
      .userProgramLoads = true,
      .blockSize = 128,
      .programTime = 5ms,
      // The four code bytes sum to the value that identifies this chip.
      .deviceCode = {'S', 'I', 'M', 0x20},
      .productName = "H8SX1622",
      .clockMode = 0x00,
      .frequency = 1250,
      .multipliers = {4, 2},
      .multiplierReplyLength = 10,
      .rateTolerancePercent = 3.0,
  };
  return kModel;
}

}  // namespace tavo::sim
