// H8/3052 board, 25 MHz: on-chip boot program with the byte-wise kernel
// download; the write kernel talks at 115200 bit/s. The program in flash also
// takes a pass-through S-record load into the external RAM.
#include "sim/board_model.h"

namespace tavo::sim {

using namespace std::chrono_literals;

const BoardModel& Board3052() {
  static constexpr BoardModel kModel{
      .id = "3052",
      .chip = "H8/3052",
      .clockMhz = 25,
      .family = Family::kKernelDownload,
      .rtsClearStarts = Program::kBootProgram,
      .rtsSetStarts = Program::kUserProgram,
      .flashSize = 512 * 1024,
      .bootRate = 19200,
      .kernelRate = 115200,
      .userRate = 38400,
      .userProgramLoads = true,
  };
  return kModel;
}

}  // namespace tavo::sim
