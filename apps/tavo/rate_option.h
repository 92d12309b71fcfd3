// tavo's opt-in programming rate for the boot-program chips: `write --rate R`
// and `rates --chip CHIP`, which lists what the chip's divisor and a typical
// USB bridge make of each rate.
#pragma once

#include <optional>
#include <string>

#include "bootproto/bit_rate.h"
#include "shell/writer_profile.h"

namespace tavo {

struct RateOption {
  std::optional<ProgrammingRate> rate;
  std::string message;  // one line: what the chip runs at, or why the rate is refused
};

// Checks the text of --rate for the profile's chip before the board is touched.
RateOption ParseRateOption(const std::string& text, const WriterProfile& profile);

// The chips --rate and rates are for, as "NNNN NNNN ...", from the profiles.
std::string BootProgramChips();

// What an FTDI bridge sets for `rate`: 3 MHz divided by n + k/8.
double FtdiRate(double rate);

// The listing of `tavo rates` for a boot-program chip.
std::string RatesListing(const WriterProfile& profile);

}  // namespace tavo
