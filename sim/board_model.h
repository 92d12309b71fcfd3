// The fixed facts of one simulated board: its chip, what a reset starts, its
// rates and the answers of its boot program. One small file in sim/boards/
// fills this in for each board; the behaviour lives in the program files.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

#include "generated/deliverable_list.h"

namespace tavo::sim {

// How the host writes this board's flash.
enum class Family : uint8_t {
  kKernelDownload,  // on-chip boot program, byte-wise kernel download, write kernel
  kLoaderKernel,    // resident loader takes the kernel as text, then the write kernel
  kInquiry,         // on-chip boot program with the inquiry and selection commands
};

// What runs on the board after a reset, or nothing while it is held in reset.
enum class Program : uint8_t { kHeld, kBootProgram, kUserProgram, kResidentLoader };

std::string_view ProgramName(Program program);

struct BoardModel {
  std::string_view id{};    // "3672"
  std::string_view chip{};  // "H8/3672"
  uint32_t clockMhz = 0;
  Family family = Family::kKernelDownload;

  // The reset table: the RTS level at the DTR clear-to-set edge picks the program.
  Program rtsClearStarts = Program::kBootProgram;
  Program rtsSetStarts = Program::kUserProgram;

  uint32_t flashSize = 0;
  uint32_t bootRate = 19200;      // boot program or resident loader
  uint32_t kernelRate = 38400;    // write kernel
  uint32_t userRate = 38400;      // user program
  bool userProgramLoads = false;  // the user program takes a pass-through S-record load

  uint32_t blockSize = 128;  // data bytes per programming frame
  std::chrono::microseconds programTime =
      std::chrono::milliseconds(5);  // default time to program one block

  // Inquiry boot program.
  std::array<uint8_t, 4> deviceCode{};
  std::string_view productName{};
  uint8_t clockMode = 0;
  uint16_t frequency = 0;  // board clock in 10 kHz units
  std::array<uint8_t, 2> multipliers{};
  size_t multiplierReplyLength = 0;  // bytes of the 0x22 reply
  // The new-bit-rate frame is refused when the divisor misses the rate by more.
  double rateTolerancePercent = 0;
};

// The boards of the list of deliverables, each defined in its own file under
// sim/boards/ as BoardNNNN().
#define TAVO_DECLARE_BOARD(number) const BoardModel& Board##number();
TAVO_FOR_EACH_DELIVERABLE(TAVO_DECLARE_BOARD)
#undef TAVO_DECLARE_BOARD

std::span<const BoardModel* const> BoardModels();
const BoardModel* FindBoardModel(std::string_view id);

}  // namespace tavo::sim
