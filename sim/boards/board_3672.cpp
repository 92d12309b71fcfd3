// H8/3672 board, 16 MHz: on-chip boot program with the byte-wise kernel
// download; its write kernel talks at 38400 bit/s.
#include "sim/board_model.h"

namespace tavo::sim {

using namespace std::chrono_literals;

const BoardModel& Board3672() {
  static constexpr BoardModel kModel{
      .id = "3672",
      .chip = "H8/3672",
      .clockMhz = 16,
      .family = Family::kKernelDownload,
      .rtsClearStarts = Program::kBootProgram,
      .rtsSetStarts = Program::kUserProgram,
      .flashSize = 32 * 1024,
      .bootRate = 19200,
      .kernelRate = 38400,
      .userRate = 38400,
      .userProgramLoads = false,
  };
  return kModel;
}

}  // namespace tavo::sim
