/*
 * Works out which serial rates the chip can reach from its peripheral clock, and packs a rate into
 * the new-bit-rate frame. DecideProgrammingRate screens a requested rate, takes the divisor and
 * real rate from ChipRateFor, and answers with a port setting or a refusal that names neighbouring
 * rates. GoodRates goes the other way, from each divisor to a rate. Nothing here keeps state, and
 * NewBitRateFrame does not check its rate, so a rate asked for by the user has to pass the
 * decision first.
 */
#include "bootproto/bit_rate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace tavo {

namespace {

constexpr int kByteBits = 8;
constexpr double kPercent = 100.0;

std::string Rate(double bitRate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", bitRate);
  return text;
}

std::string Percent(double percent) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.2f %%", percent);
  return text;
}

// The good rates on either side of `requested`, for a refusal's message.
std::string Nearest(const BootProtoProfile& boot, uint32_t requested) {
  const std::vector<ChipRate> good = GoodRates(boot);
  // Either side stays empty when no good rate lies there, and the text then names just the other
  // one.
  std::optional<uint32_t> below;
  std::optional<uint32_t> above;
  for (const ChipRate& g : good) {
    if (g.requested < requested && (!below || g.requested > *below)) below = g.requested;
    if (g.requested > requested && (!above || g.requested < *above)) above = g.requested;
  }
  std::string text = "nearest good rates:";
  if (below) text += " " + std::to_string(*below);
  if (below && above) text += " and";
  if (above) text += " " + std::to_string(*above);
  return text + " (tavo rates lists them all)";
}

}  // namespace

std::vector<uint8_t> NewBitRateFrame(const BootProtoProfile& boot, uint32_t bitRate) {
  // The division drops any remainder and the cast keeps 16 bits: 57600 becomes 576, sent as 0x02
  // 0x40.
  const auto field = static_cast<uint16_t>(bitRate / boot::kBitRateUnit);
  std::vector<uint8_t> frame = {boot::kCmdNewBitRate,
                                boot::kNewBitRateLength,
                                static_cast<uint8_t>(field >> kByteBits),
                                static_cast<uint8_t>(field),
                                static_cast<uint8_t>(boot.frequencyField >> kByteBits),
                                static_cast<uint8_t>(boot.frequencyField),
                                boot::kMultiplierCount,
                                boot.multipliers[0],
                                boot.multipliers[1]};
  const unsigned sum = std::accumulate(frame.begin(), frame.end(), 0u);
  frame.push_back(static_cast<uint8_t>(0x100 - (sum & 0xFF)));
  return frame;
}

double PeripheralClockHz(const BootProtoProfile& boot) {
  // Converted to double first, because a large field times the unit and the multiplier can pass 32
  // bits. A field of 1250 with multiplier 2 gives 25 MHz.
  return static_cast<double>(boot.frequencyField) * boot::kFrequencyUnitHz *
         boot.multipliers[boot::kPeripheralMultiplier];
}

std::optional<ChipRate> ChipRateFor(double peripheralHz, uint32_t requested) {
  if (requested == 0 || peripheralHz <= 0) return std::nullopt;
  double clocksPerBit = boot::kClocksPerBit;
  for (uint8_t n = 0; n < boot::kClockSelects; ++n, clocksPerBit *= boot::kClockSelectStep) {
    // At 20 MHz, 9600 bit/s gives 65.1 - 1, so divisor 64 and a real rate of 9615.4, +0.16 %. For
    // 1200 bit/s select 0 would need 520, so select 1 takes it with divisor 129.
    const double divisor = std::round(peripheralHz / (clocksPerBit * requested) - 1);
    if (divisor < 0 || divisor > boot::kLargestDivisor) continue;
    ChipRate r;
    r.requested = requested;
    r.clockSelect = n;
    r.divisor = static_cast<uint8_t>(divisor);
    r.actual = peripheralHz / (clocksPerBit * (divisor + 1));
    r.errorPercent = (r.actual - requested) / requested * kPercent;
    return r;
  }
  return std::nullopt;
}

RateDecision DecideProgrammingRate(const BootProtoProfile& boot, uint32_t requested) {
  RateDecision d;
  const std::string asked = std::to_string(requested) + " bit/s: ";
  if (requested == 0 || requested > boot::kLargestBitRate || requested % boot::kBitRateUnit != 0) {
    d.reason = asked + "the chip takes rates in steps of 100 bit/s up to " +
               std::to_string(boot::kLargestBitRate) + "; " + Nearest(boot, requested);
    return d;
  }
  const std::optional<ChipRate> chip = ChipRateFor(PeripheralClockHz(boot), requested);
  if (!chip) {
    d.reason = asked + "beyond the reach of the chip's divisor at its " +
               Rate(PeripheralClockHz(boot)) + " Hz clock; " + Nearest(boot, requested);
    return d;
  }
  // Stored before the error check, so that a refusal for a rate too far off still carries the
  // divisor found.
  d.chip = *chip;
  if (std::abs(chip->errorPercent) > boot::kMaxRateErrorPercent) {
    d.reason = asked + "the chip would run at " + Rate(chip->actual) + " bit/s, " +
               Percent(chip->errorPercent) + " off (more than 2 %); " + Nearest(boot, requested);
    return d;
  }
  d.rate = ProgrammingRate{requested, static_cast<uint32_t>(std::lround(chip->actual))};
  return d;
}

std::vector<ChipRate> GoodRates(const BootProtoProfile& boot) {
  const double clock = PeripheralClockHz(boot);
  std::vector<ChipRate> out;
  double clocksPerBit = boot::kClocksPerBit;
  for (uint8_t n = 0; n < boot::kClockSelects; ++n, clocksPerBit *= boot::kClockSelectStep) {
    for (uint32_t divisor = 0; divisor <= boot::kLargestDivisor; ++divisor) {
      const double actual = clock / (clocksPerBit * (divisor + 1));
      // The real rate is rounded to what the frame can express: 9615.4 becomes 9600. Below 50
      // bit/s it rounds to 0 and is dropped.
      const auto named =
          static_cast<uint32_t>(std::lround(actual / boot::kBitRateUnit)) * boot::kBitRateUnit;
      if (named == 0 || named > boot::kLargestBitRate) continue;
      // Worked out afresh from the rounded rate, since the chip picks its own select and divisor
      // for it, perhaps not the pair of this pass.
      const std::optional<ChipRate> r = ChipRateFor(clock, named);
      if (!r || std::abs(r->errorPercent) > boot::kMaxRateErrorPercent) continue;
      // Different pairs can give one rate: divisor 3 at select 0 and divisor 0 at select 1 both
      // take 128 clocks a bit.
      const bool seen = std::any_of(out.begin(), out.end(),
                                    [&](const ChipRate& g) { return g.requested == named; });
      if (!seen) out.push_back(*r);
    }
  }
  std::sort(out.begin(), out.end(),
            [](const ChipRate& a, const ChipRate& b) { return a.requested > b.requested; });
  return out;
}

}  // namespace tavo
