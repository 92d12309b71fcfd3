// The family bases: one profile a way of writing and family, built from a
// board's facts. A board's profile file is its facts and the few values in
// which it differs from its base, as a row of a device table. What follows
// from the facts (the program's and its files' names, the chip title, the
// clock label, the wrong-device message, the boot program's frames) the base
// computes; a rate the chip cannot make from its clock fails the build.
#pragma once

#include <cstdint>
#include <string>

#include "shell/profiles/board_facts.h"
#include "shell/profiles/profile_parts.h"
#include "shell/writer_profile.h"

namespace tavo::profiles {

// What every board states.
struct BoardFacts {
  const char* number = "";  // "3052": the program is tavo3052
  const char* chip = "";    // "H8/3052"
  uint32_t boardClockHz = 0;
  uint32_t flashSize = 0;    // bytes of flash a program may fill
  const char* version = "";  // the maker's version text, "Ver1.6 2007.2"
};

// A write-kernel board: the rates its chip runs at, checked against its
// clock (KernelFactsOf). The defaults are those of the family bases.
struct KernelFacts {
  uint32_t bootEntryBitRate = 0;  // the boot program's or the loader's, matched to the host
  uint32_t programBitRate = 0;    // the write kernel's
};

inline constexpr uint32_t kKernelBootEntryBitRate = 19200;
inline constexpr uint32_t kKernelProgramBitRate = 115200;
inline constexpr uint32_t kLoaderBitRate = 38400;

// Not a constant expression (so the build fails) for a rate the chip's
// serial interface misses by more than kMaxKernelRateErrorPermille at the
// board's clock.
consteval KernelFacts KernelFactsOf(const KernelFamily& family, const BoardFacts& board,
                                    uint32_t bootEntryBitRate, uint32_t programBitRate) {
  CheckKernelRate(family, board.boardClockHz, bootEntryBitRate);
  CheckKernelRate(family, board.boardClockHz, programBitRate);
  return {.bootEntryBitRate = bootEntryBitRate, .programBitRate = programBitRate};
}

// A boot-program board: its family, the device code its chip reports, its
// programming unit and the rate it programs at; the frequency field follows
// from the clock (BootFactsOf).
struct BootFacts {
  BootFamily family;
  DeviceCode deviceCode{};
  uint32_t programmingUnit = 0;
  uint32_t newBitRate = 0;
  uint16_t frequencyField = 0;
};

inline constexpr uint32_t kBootProgrammingUnit = 128;
inline constexpr uint32_t kBootNewBitRate = 38400;

consteval BootFacts BootFactsOf(const BootFamily& family, const BoardFacts& board,
                                const DeviceCode& deviceCode,
                                uint32_t programmingUnit = kBootProgrammingUnit,
                                uint32_t newBitRate = kBootNewBitRate) {
  return {.family = family,
          .deviceCode = deviceCode,
          .programmingUnit = programmingUnit,
          .newBitRate = newBitRate,
          .frequencyField = FrequencyField(family, board.boardClockHz)};
}

// What the bases start from: the windows, the parameter file, the line
// sequences and the file reading of the H8 write-kernel boards, without a
// write procedure.
WriterProfile SharedBase(const BoardFacts& board);

// A write kernel through the H8 chip's boot program: bit-rate matching, the
// kernel as the boot program's bytes.
WriterProfile WriteKernelH8Base(const BoardFacts& board, const KernelFacts& rates);

// A write kernel through the SH board's resident loader: a connection check,
// the kernel as text.
WriterProfile WriteKernelShBase(const BoardFacts& board, const KernelFacts& rates);

// The chip's boot program, H8SX and SH alike: the family's facts come in
// through `boot`.
WriterProfile BootProgramBase(const BoardFacts& board, const BootFacts& boot);

// The main window without the load button (Button3) and its place in the
// focus order.
void WithoutLoadButton(WindowProfile& window);

// The board clock in MHz as the clock labels give it: "25", "12.5".
std::string ClockMhzText(uint32_t boardClockHz);

// The chip's name as the chip titles give it: "H8/3052" with its "/" made
// `slash`, or left out where `slash` is '\0' ("H8SX1653").
std::string ChipName(const BoardFacts& board, char slash);

}  // namespace tavo::profiles
