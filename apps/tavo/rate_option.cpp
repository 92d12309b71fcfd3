/*
 * Decides whether a chip can be programmed at a rate the user asks for, and lists what the chip
 * and an FTDI bridge make of many rates. Both ways go through DecideProgrammingRate, so the
 * listing refuses the same rates as the option does. The bridge is worked out here by FtdiRate and
 * only informs: a rate the bridge misses is marked in the listing but not refused.
 */
#include "apps/tavo/rate_option.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace tavo {

namespace {

constexpr double kFtdiClockHz = 3'000'000;
constexpr double kFtdiEighths = 8;             // the fractional part counts eighths
constexpr double kFtdiSmallestDivisor = 2;     // below it only 3 MHz and 2 MHz exist
constexpr double kFtdiLargestDivisor = 16384;  // 14 bits of whole part
constexpr double kFtdiSecondRateHz = 2'000'000;
// A bridge this close to the chip's real rate leaves most of the frame's
// margin to the cable and the chip.
constexpr double kBridgeClosePercent = 1.0;
constexpr double kPercent = 100.0;
constexpr uint32_t kListFrom = 38400;
constexpr uint32_t kListUpTo = 250000;
constexpr std::array<uint32_t, 9> kStandardRates = {9600,   19200,  38400,  57600, 115200,
                                                    230400, 460800, 500000, 921600};

// The values go straight to snprintf, so a string has to be passed as its c_str(). Text beyond
// 1023 characters is cut.
std::string Format(const char* format, auto... values) {
  std::array<char, 1024> text{};
  std::snprintf(text.data(), text.size(), format, values...);
  return text.data();
}

// Positive when the host is the faster side: 115384.6 against 115200 gives about +0.16.
double ApartPercent(double host, double chip) { return (host - chip) / chip * kPercent; }

std::string Row(const BootProtoProfile& boot, uint32_t rate) {
  const RateDecision d = DecideProgrammingRate(boot, rate);
  // A requested rate of 0 in d.chip marks that there are no figures to show. A rate that is
  // refused but has figures still gets its full row, ending in "refused".
  if (!d.rate && d.chip.requested == 0) return Format("  %-8u  out of the divisor's reach\n", rate);
  const double bridge = FtdiRate(d.chip.actual);
  const double apart = ApartPercent(bridge, d.chip.actual);
  return Format("  %-8u  %12.1f  %+7.2f %%  %u  %3u  %12.1f  %+7.2f %%  %s\n", rate, d.chip.actual,
                d.chip.errorPercent, d.chip.clockSelect, d.chip.divisor, bridge, apart,
                !d.rate                                  ? "refused"
                : std::abs(apart) <= kBridgeClosePercent ? "yes"
                                                         : "bridge too far off");
}

}  // namespace

std::string BootProgramChips() {
  std::string chips;
  for (const WriterProfile& p : AllProfiles()) {
    if (p.family != ProtocolFamily::kInquiry) continue;
    chips += (chips.empty() ? "" : " ") + p.deliverable.substr(std::string_view("tavo").size());
  }
  return chips;
}

RateOption ParseRateOption(const std::string& text, const WriterProfile& profile) {
  RateOption r;
  const std::string chip = profile.deliverable.substr(std::string_view("tavo").size());
  if (profile.family != ProtocolFamily::kInquiry) {
    r.message = "--rate is for the boot-program chips " + BootProgramChips() + ": chip " + chip +
                " is programmed at its write kernel's rate";
    return r;
  }
  uint32_t rate = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rate);
  // The whole text must be a number: "57600x" stops early, while an empty text, a sign, a leading
  // space or a value beyond 32 bits fails in from_chars. A plain 0 gets past here and is left to
  // DecideProgrammingRate.
  if (error != std::errc() || end != text.data() + text.size()) {
    r.message = "--rate needs a rate in bit/s, such as 57600, not " + text;
    return r;
  }
  const RateDecision d = DecideProgrammingRate(profile.boot, rate);
  if (!d.rate) {
    r.message = "--rate " + d.reason;
    return r;
  }
  r.rate = d.rate;
  // The two rates may differ: the chip's real rate can have a fraction, while the port is set to
  // the whole number in hostRate.
  r.message =
      Format("--rate %u: chip %s runs at %.1f bit/s (%+.2f %%); the port is set to %u bit/s", rate,
             chip.c_str(), d.chip.actual, d.chip.errorPercent, d.rate->hostRate);
  return r;
}

double FtdiRate(double rate) {
  if (rate <= 0) return 0;
  double best = kFtdiClockHz;
  // Keeps the nearer of two rates; on a tie the one found first stays.
  auto consider = [&](double candidate) {
    if (std::abs(candidate - rate) < std::abs(best - rate)) best = candidate;
  };
  consider(kFtdiSecondRateHz);
  // Rounds the divisor to the nearest eighth. For 115200, 3000000 / 115200 is about 26.04, which
  // rounds to 26 and gives 115384.6 bit/s. For 38400 it is 78.125, an exact eighth, so the rate is
  // met exactly.
  const double divisor = std::round(kFtdiClockHz / rate * kFtdiEighths) / kFtdiEighths;
  if (divisor >= kFtdiSmallestDivisor && divisor < kFtdiLargestDivisor) {
    consider(kFtdiClockHz / divisor);
  }
  // Between the fixed fast rates and divisor 2 there is nothing else to choose. For 1700000 the
  // divisor rounds to 1.75, so 1.5 MHz joins the candidates and wins, being 0.2 MHz away against
  // 0.3 for 2 MHz.
  if (divisor < kFtdiSmallestDivisor) consider(kFtdiClockHz / kFtdiSmallestDivisor);
  return best;
}

std::string RatesListing(const WriterProfile& profile) {
  const BootProtoProfile& boot = profile.boot;
  const double clock = PeripheralClockHz(boot);
  std::string out = Format(
      "%s: serial clock %.0f Hz (frequency field %u x 10 kHz x multiplier %u)\n"
      "The chip runs at %.0f / (32 x 4^n x (N + 1)) bit/s for the smallest n whose N fits 0..255;\n"
      "tavo write --rate takes a rate the chip misses by at most 2 %% and sets the port to the\n"
      "chip's real rate. FTDI bridges set 3 MHz / (n + k/8); \"yes\": within 1 %% of the chip.\n\n",
      profile.chip.c_str(), clock, boot.frequencyField,
      boot.multipliers[boot::kPeripheralMultiplier], clock);
  const std::string header =
      "  rate      chip runs at    error    n    N   FTDI gives   FTDI off    FTDI\n";
  out += "Standard rates:\n" + header;
  for (uint32_t rate : kStandardRates) out += Row(boot, rate);

  out += Format("\nRates the divisor gives, %u to %u bit/s (+0.00 %%: exact):\n", kListFrom,
                kListUpTo) +
         header;
  // The code below counts on the fastest rate coming first: front() is printed as the fastest, and
  // the first rate close enough on the bridge is taken as the bridge's fastest. The table walks
  // the list backwards to run from slow to fast.
  const std::vector<ChipRate> good = GoodRates(boot);
  std::optional<uint32_t> bridgeFastest;
  for (const ChipRate& g : good) {
    if (!bridgeFastest &&
        std::abs(ApartPercent(FtdiRate(g.actual), g.actual)) <= kBridgeClosePercent) {
      bridgeFastest = g.requested;
    }
  }
  for (auto it = good.rbegin(); it != good.rend(); ++it) {
    // The range limits the table only; the two "Fastest" lines look at the whole list.
    if (it->requested >= kListFrom && it->requested <= kListUpTo) out += Row(boot, it->requested);
  }
  if (!good.empty()) {
    out += Format("\nFastest: --rate %u (the chip runs at %.1f bit/s)\n", good.front().requested,
                  good.front().actual);
  }
  if (bridgeFastest) {
    out += Format("Fastest within 1 %% on an FTDI bridge: --rate %u\n", *bridgeFastest);
  }
  return out;
}

}  // namespace tavo
