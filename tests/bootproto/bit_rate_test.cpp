// The programming rate: the new-bit-rate frame from its fields, and what the
// chip's divisor makes of a rate before anything is sent.
#include "bootproto/bit_rate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "shell/writer_profile.h"

namespace tavo::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// An unknown name throws, which ends the calling test as a failure instead of dereferencing a null
// profile.
const BootProtoProfile& Boot(const char* deliverable) {
  const WriterProfile* p = FindProfile(deliverable);
  if (p == nullptr) throw std::runtime_error(deliverable);
  return p->boot;
}

// Bytes 2 and 3 hold the rate in units of 100 bit/s, high byte first: 38400 / 100 = 384 = 0x0180.
// The last byte brings the sum of all ten to 0 modulo 256; the first frame adds up to 0x200.
TEST(NewBitRateFrameTest, TheFieldsGiveTheDesktopProgramsFrames) {
  const std::map<std::string, Bytes> frames = {
      {"tavo1622", {0x3F, 0x07, 0x01, 0x80, 0x04, 0xE2, 0x02, 0x04, 0x02, 0x4B}},
      {"tavo1653", {0x3F, 0x07, 0x01, 0x80, 0x04, 0xE2, 0x02, 0x04, 0x02, 0x4B}},
      {"tavo1657", {0x3F, 0x07, 0x01, 0x80, 0x03, 0x6B, 0x02, 0x04, 0x02, 0xC3}},
      {"tavo7211", {0x3F, 0x07, 0x01, 0x80, 0x03, 0xE8, 0x02, 0x04, 0x04, 0x44}},
  };
  for (const auto& [deliverable, frame] : frames) {
    SCOPED_TRACE(deliverable);
    const BootProtoProfile& b = Boot(deliverable.c_str());
    EXPECT_EQ(b.newBitRate, 38400u);
    EXPECT_EQ(NewBitRateFrame(b, b.newBitRate), frame);

    // Another rate changes the rate field and the check byte, nothing else.
    Bytes other = frame;
    other[2] = 0x04;  // 111600 / 100 = 0x045C
    other[3] = 0x5C;
    // The check byte falls by what the rate bytes gain, so the old pair is added back and the new
    // one taken off: 0x4B + 0x81 - 0x60 = 0x6C. The cast keeps the result modulo 256.
    other[9] = static_cast<uint8_t>(frame[9] + 0x01 + 0x80 - 0x04 - 0x5C);
    EXPECT_EQ(NewBitRateFrame(b, 111600), other);
  }
}

TEST(ChipRateTest, TheDivisorOfTheSmallestClockSelectThatFits) {
  struct Case {
    const char* deliverable;
    uint32_t rate;
    uint8_t n;
    uint8_t divisor;
    double actual;
  };
  // N + 1 is clock / (32 * 4^n * rate) rounded to the nearest whole number, and N must fit a byte.
  // At 25 MHz, 38400 gives 20.3, so N = 19. 3000 gives 260.4 at n = 0, which is too large, and
  // 65.1 at n = 1, so N = 64.
  const Case cases[] = {
      {"tavo1653", 38400, 0, 19, 39062.5},     // 25 MHz / (32 * 20)
      {"tavo1657", 38400, 0, 13, 39062.5},     // 17.5 MHz / (32 * 14)
      {"tavo7211", 38400, 0, 32, 37878.79},    // 40 MHz / (32 * 33)
      {"tavo7211", 115200, 0, 10, 113636.36},  // 40 MHz / (32 * 11)
      {"tavo1653", 781300, 0, 0, 781250},      // the fastest: N = 0
      {"tavo1653", 3000, 1, 64, 3004.8},       // N would be 259 at n = 0
      {"tavo1653", 50, 3, 243, 50.03},         // the slowest clock select
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.deliverable) + " " + std::to_string(c.rate));
    const auto r = ChipRateFor(PeripheralClockHz(Boot(c.deliverable)), c.rate);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->clockSelect, c.n);
    EXPECT_EQ(r->divisor, c.divisor);
    EXPECT_NEAR(r->actual, c.actual, 0.1);
  }
  // Slower than 25 MHz / (32 * 64 * 256), or faster than 25 MHz / 32: nothing fits.
  EXPECT_FALSE(ChipRateFor(PeripheralClockHz(Boot("tavo1653")), 40).has_value());
  // 25 MHz / (32 * 2000000) is 0.39, which rounds to 0 and would need N = -1.
  EXPECT_FALSE(ChipRateFor(PeripheralClockHz(Boot("tavo1653")), 2'000'000).has_value());
}

TEST(ProgrammingRateTest, AcceptsWithinTwoPercentAndSetsThePortToTheChipsRate) {
  struct Case {
    const char* deliverable;
    uint32_t rate;
    uint32_t hostRate;  // 0: refused
    const char* why;
  };
  // An accepted rate keeps the requested value for the frame, while the port gets the chip's real
  // rate rounded to a whole number: 39062.5 becomes 39063. The upper limit comes from the two-byte
  // field, 65535 * 100 = 6553500. Zero is refused although it is a multiple of 100.
  const Case cases[] = {
      {"tavo1653", 38400, 39063, ""},  // +1.73 %: the desktop programs' rate
      {"tavo1653", 111600, 111607, ""},
      {"tavo1653", 115200, 0, "111607 bit/s, -3.12 % off"},
      {"tavo1653", 57600, 0, "nearest good rates: 55800 and 60100"},
      {"tavo1657", 115200, 0, "109375 bit/s, -5.06 % off"},
      {"tavo7211", 115200, 113636, ""},  // -1.36 %
      {"tavo7211", 1250000, 1250000, ""},
      {"tavo7211", 1250050, 0, "steps of 100 bit/s"},
      {"tavo7211", 0, 0, "steps of 100 bit/s"},
      {"tavo7211", 6553600, 0, "up to 6553500"},
      {"tavo1653", 2000000, 0, "beyond the reach of the chip's divisor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.deliverable) + " " + std::to_string(c.rate));
    const RateDecision d = DecideProgrammingRate(Boot(c.deliverable), c.rate);
    if (c.hostRate == 0) {
      EXPECT_FALSE(d.rate.has_value());
      EXPECT_NE(d.reason.find(c.why), std::string::npos) << d.reason;
      // The command line prints the reason as its single error line, so it must not contain a line
      // break.
      EXPECT_EQ(d.reason.find('\n'), std::string::npos);
    } else {
      ASSERT_TRUE(d.rate.has_value()) << d.reason;
      EXPECT_EQ(d.rate->requested, c.rate);
      EXPECT_EQ(d.rate->hostRate, c.hostRate);
    }
  }
}

TEST(ProgrammingRateTest, GoodRatesAreAcceptedFastestFirst) {
  for (const WriterProfile& p : AllProfiles()) {
    if (p.family != ProtocolFamily::kInquiry) continue;
    SCOPED_TRACE(p.deliverable);
    const BootProtoProfile& b = p.boot;
    const std::vector<ChipRate> good = GoodRates(b);
    ASSERT_FALSE(good.empty());
    // The fastest rate has both divisor settings at zero, which is clock / 32.
    EXPECT_EQ(good.front().divisor, 0);
    EXPECT_EQ(good.front().clockSelect, 0);
    for (size_t i = 0; i < good.size(); ++i) {
      EXPECT_TRUE(DecideProgrammingRate(b, good[i].requested).rate.has_value());
      if (i > 0) {
        // Strictly falling, so no rate is listed twice.
        EXPECT_LT(good[i].requested, good[i - 1].requested);
      }
    }
  }
  // Clock / 32 rounded to the frame's steps of 100: 781250 becomes 781300, 546875 becomes 546900,
  // and 1250000 is exact.
  EXPECT_EQ(GoodRates(Boot("tavo1653")).front().requested, 781300u);
  EXPECT_EQ(GoodRates(Boot("tavo1657")).front().requested, 546900u);
  EXPECT_EQ(GoodRates(Boot("tavo7211")).front().requested, 1250000u);
}

}  // namespace
}  // namespace tavo::testing
