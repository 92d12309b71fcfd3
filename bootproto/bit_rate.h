// The programming rate of the boot-program chips: the new-bit-rate frame
// built from its fields, and the rate the chip really runs at for a rate
// asked of it. The chip sets its own asynchronous-mode divisor from the
// board clock and multipliers in the frame, so any rate it can come close to
// is the chip's to accept; the host works out the same divisor beforehand so
// that it refuses what would fail and sets its port to the chip's real rate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bootproto/boot_profile.h"

namespace tavo {

namespace boot {

inline constexpr uint32_t kFrequencyUnitHz = 10'000;  // the frequency field's unit
inline constexpr size_t kPeripheralMultiplier = 1;    // the second multiplier byte
inline constexpr uint32_t kLargestRateField = 0xFFFF;
inline constexpr uint32_t kLargestBitRate = kLargestRateField * kBitRateUnit;
// Asynchronous mode: 32 clocks a bit of the divided clock, whose clock
// select n divides the peripheral clock by 4 to the n.
inline constexpr uint32_t kClocksPerBit = 32;
inline constexpr uint8_t kClockSelects = 4;
inline constexpr uint32_t kClockSelectStep = 4;
inline constexpr uint32_t kLargestDivisor = 255;
// The host refuses a rate the chip would miss by more than this.
inline constexpr double kMaxRateErrorPercent = 2.0;

}  // namespace boot

// The new-bit-rate frame for `bitRate` (a multiple of 100 bit/s): the rate
// in units of 100 bit/s, the board's frequency field and multipliers, the
// check byte. With the profile's own rate it is the desktop programs' frame.
std::vector<uint8_t> NewBitRateFrame(const BootProtoProfile& boot, uint32_t bitRate);

// The clock the chip's serial interface divides: the frequency field times
// the peripheral-clock multiplier.
double PeripheralClockHz(const BootProtoProfile& boot);

// What the chip makes of a rate: the smallest clock select whose rounded
// divisor fits 0..255, and the rate that divisor gives.
struct ChipRate {
  uint32_t requested = 0;  // bit/s, as in the frame
  uint8_t clockSelect = 0;
  uint8_t divisor = 0;
  double actual = 0;        // bit/s the chip runs at
  double errorPercent = 0;  // of the actual rate against the requested one
};
// None when no clock select gives a divisor in range (a rate too high or too low).
std::optional<ChipRate> ChipRateFor(double peripheralHz, uint32_t requested);

// A rate the chip takes within the host's limit, and what the host's port
// is set to for it: the chip's real rate, to the nearest bit/s.
struct ProgrammingRate {
  uint32_t requested = 0;
  uint32_t hostRate = 0;
};

struct RateDecision {
  std::optional<ProgrammingRate> rate;
  ChipRate chip;       // when the divisor exists
  std::string reason;  // one line, when refused
};

// Checks `requested` for the profile's board before anything is sent.
RateDecision DecideProgrammingRate(const BootProtoProfile& boot, uint32_t requested);

// Every rate the divisor gives, named by the nearest multiple of 100 bit/s
// that the chip accepts for it, fastest first.
std::vector<ChipRate> GoodRates(const BootProtoProfile& boot);

}  // namespace tavo
