// SH7206 board, 200 MHz: the chip has no boot program the host talks to; a
// loader resident on the board, started by a reset with RTS set, takes the
// write kernel as S-record text at 38400 bit/s (and a RAM_WRITE load the same
// way), and the kernel then talks at 115200 bit/s. A reset with RTS clear
// starts the user program in flash.
#include "sim/board_model.h"

namespace tavo::sim {

using namespace std::chrono_literals;

const BoardModel& Board7206() {
  static constexpr BoardModel kModel{
      .id = "7206",
      .chip = "SH7206",
      .clockMhz = 200,
      .family = Family::kLoaderKernel,
      .rtsClearStarts = Program::kUserProgram,
      .rtsSetStarts = Program::kResidentLoader,
      .flashSize = 2 * 1024 * 1024,
      .bootRate = 38400,
      .kernelRate = 115200,
      .userRate = 38400,
      .userProgramLoads = false,
  };
  return kModel;
}

}  // namespace tavo::sim
