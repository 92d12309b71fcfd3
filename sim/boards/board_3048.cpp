// H8/3048ONE board, 25 MHz: on-chip boot program with the byte-wise kernel
// download; the write kernel talks at 115200 bit/s. The program in flash also
// takes a pass-through S-record load into the external RAM.
#include "sim/board_model.h"

namespace tavo::sim {

using namespace std::chrono_literals;

const BoardModel& Board3048() {
  static constexpr BoardModel kModel{
      .id = "3048",
      .chip = "H8/3048ONE",
      .clockMhz = 25,
      .family = Family::kKernelDownload,
      .rtsClearStarts = Program::kBootProgram,
      .rtsSetStarts = Program::kUserProgram,
      .flashSize = 128 * 1024,
      .bootRate = 19200,
      .kernelRate = 115200,
      .userRate = 38400,
      .userProgramLoads = true,
  };
  return kModel;
}

}  // namespace tavo::sim
