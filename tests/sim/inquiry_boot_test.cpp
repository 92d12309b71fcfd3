// The inquiry boot programs through their whole exchange, with the replies
// checked against what the host relies on, and the frames they refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "tests/sim/sim_host.h"
#include "tests/support/pinned_table.h"

namespace tavo::sim::testing {
namespace {

struct InquiryCase {
  std::string id;
  uint8_t codeSum;           // the four device code bytes sum to this
  size_t deviceMinimum;      // the host reads the device reply once more than this is queued
  size_t multiplierMinimum;  // likewise the 0x22 reply
  std::optional<uint8_t> clockMode;  // sent as is; none: taken from the clock-mode reply
  Bytes newRateFrame;
  size_t blockSize;
  uint32_t realRate;  // what the chip's divisor makes of 38400 bit/s
};

void PrintTo(const InquiryCase& c, std::ostream* os) { *os << c.id; }

// The rate a chip runs at for 38400 bit/s: its peripheral clock (the frame's
// frequency field in 10 kHz times its second multiplier) over 32 (N + 1).
uint32_t RealRateOf(const Bytes& frame) {
  const double peripheralHz = ((frame[4] << 8) | frame[5]) * 10'000.0 * frame[8];
  const double divided = std::round(peripheralHz / (32.0 * 38400));
  return static_cast<uint32_t>(std::lround(peripheralHz / (32.0 * divided)));
}

// The cases of the inquiry deliverables of the pinned table.
std::vector<InquiryCase> Cases() {
  std::vector<InquiryCase> cases;
  for (const ::tavo::testing::InquiryRow& r : ::tavo::testing::kInquiryRows) {
    const auto codeSum = static_cast<uint8_t>(0x100 - 0x10 - 0x04 - r.expectedDeviceCheckByte);
    cases.push_back({r.deliverable.substr(4), codeSum, r.deviceInquiryMinCount, r.inquiry22MinCount,
                     r.fixedClockMode, r.newBitRateFrame, r.blockSize,
                     RealRateOf(r.newBitRateFrame)});
  }
  return cases;
}

class SimInquiryBoot : public ::testing::TestWithParam<InquiryCase> {
 protected:
  SimInquiryBoot() : host(GetParam().id) { host.Set("erase-time", "2s"); }

  // Up to the confirmed new rate; the device code is kept.
  void Negotiate() {
    const InquiryCase& c = GetParam();
    host.Open(19200);
    host.ResetInto(false);
    ASSERT_TRUE(host.Match()) << host.board->LogText();
    host.Exchange({0x55}, {0xE6});

    host.Send(Bytes{0x20});
    Bytes device = host.Await(c.deviceMinimum + 1);
    ASSERT_GT(device.size(), c.deviceMinimum);
    auto j = static_cast<size_t>(std::find(device.begin(), device.end(), 0x30) - device.begin());
    ASSERT_LT(j + 7, device.size());
    code.assign(device.begin() + static_cast<std::ptrdiff_t>(j) + 4,
                device.begin() + static_cast<std::ptrdiff_t>(j) + 8);
    EXPECT_EQ(Sum8(code), c.codeSum);
    EXPECT_EQ(Sum8(device), 0) << "the reply ends with its check byte";
    host.Exchange(Checked({0x10, 0x04, code[0], code[1], code[2], code[3]}), {0x06});

    host.Send(Bytes{0x21});
    Bytes clock = host.Await(3);
    ASSERT_GT(clock.size(), 2u);
    ASSERT_EQ(clock[0], 0x31);
    const uint8_t mode = c.clockMode.value_or(clock[2]);
    host.Exchange(Checked({0x11, 0x01, mode}), {0x06});

    host.Send(Bytes{0x22});
    Bytes multipliers = host.Await(c.multiplierMinimum + 1);
    ASSERT_GT(multipliers.size(), c.multiplierMinimum);
    EXPECT_EQ(multipliers[0], 0x32);
    host.Send(Bytes{0x23});
    Bytes frequencies = host.Await(12);
    ASSERT_GT(frequencies.size(), 11u);
    EXPECT_EQ(frequencies[0], 0x33);

    host.Exchange(c.newRateFrame, {0x06});
    host.SetRate(38400);
    host.Rts(false);
    host.Exchange({0x06}, {0x06});
  }

  Bytes Frame(uint32_t address, const Bytes& data) {
    Bytes f = {0x50, static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
               static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    f.insert(f.end(), data.begin(), data.end());
    return Checked(f);
  }

  SimHost host;
  Bytes code;
};

TEST_P(SimInquiryBoot, ProgramsTheImageAfterNegotiationEraseAndSelection) {
  const size_t b = GetParam().blockSize;
  Negotiate();
  host.board->LoadFlash(Bytes(16, 0x00));  // erased by 0x40

  host.Send(Bytes{0x40});
  const Micros erasing = host.Now();
  host.Expect({0x06}, 3s);
  EXPECT_GE(host.Now() - erasing, 2s);
  host.Exchange({0x43}, {0x06});

  const Bytes image = Image(b * 2 + 10);
  for (size_t offset = 0; offset < image.size(); offset += b) {
    Bytes block(b, 0xFF);
    std::copy(image.begin() + static_cast<std::ptrdiff_t>(offset),
              image.begin() + static_cast<std::ptrdiff_t>(std::min(offset + b, image.size())),
              block.begin());
    host.Exchange(Frame(static_cast<uint32_t>(offset), block), {0x06});
  }
  host.Exchange({0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4}, {0x06});

  const auto& flash = host.board->Flash();
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
  EXPECT_TRUE(std::all_of(flash.begin() + static_cast<std::ptrdiff_t>(image.size()), flash.end(),
                          [](uint8_t x) { return x == 0xFF; }));
}

// Programming only clears bits: a unit written twice, or over what the erase
// did not clear, holds the AND of both and is refused, so that a writer
// that writes a unit twice or skips the erase cannot look right.
TEST_P(SimInquiryBoot, ProgrammingClearsBitsAndNeverSetsThem) {
  const size_t b = GetParam().blockSize;
  Negotiate();
  host.Send(Bytes{0x40});
  host.Expect({0x06}, 3s);
  host.Exchange({0x43}, {0x06});
  const Bytes first(b, 0xF0);
  const Bytes second(b, 0x3C);
  host.Exchange(Frame(0, first), {0x06});
  host.Exchange(Frame(0, second), {0xD0, 0x53});
  Bytes both(b, 0x30);
  const auto& flash = host.board->Flash();
  EXPECT_TRUE(std::equal(both.begin(), both.end(), flash.begin()));
  // The same unit again with its own bytes takes nothing away: no refusal.
  host.Exchange(Frame(static_cast<uint32_t>(b), first), {0x06});
  host.Exchange(Frame(static_cast<uint32_t>(b), first), {0x06});

  // Without the erase: the board's old program stays under what is written.
  host.board->LoadFlash(Bytes(b, 0x0F));
  EXPECT_EQ(host.board->ProgramFlash(0, Bytes(b, 0xF3)),
            "does not read back as sent: the flash there was not erased");
  EXPECT_EQ(flash[0], 0x03);
}

TEST_P(SimInquiryBoot, MovesToTheNewRateOnlyAfterAnsweringTheRateFrame) {
  Negotiate();
  EXPECT_EQ(host.board->Rate(), GetParam().realRate);
  // A host still at 19200 is not understood any more.
  host.SetRate(19200);
  host.Send(Bytes{0x40});
  EXPECT_NE(host.Await(1, 3s), Bytes{0x06});
}

// A new inquiry board without its row here fails.
TEST(SimInquiryBootTable, HasEveryInquiryBoard) {
  std::set<std::string> ids;
  std::set<std::string> boards;
  for (const InquiryCase& c : Cases()) ids.insert(c.id);
  for (const BoardModel* m : BoardModels()) {
    if (m->family == Family::kInquiry) boards.insert(std::string(m->id));
  }
  EXPECT_EQ(ids, boards);
}

INSTANTIATE_TEST_SUITE_P(Boards, SimInquiryBoot, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.id); });

// Frames a boot program refuses: the answer is the command with its top bit
// set and an error code, never 0x06, and nothing changes.
struct Refusal {
  const char* name;
  bool programming;  // sent after 0x43; otherwise right after the handshake
  Bytes frame;
  uint8_t answer;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class SimInquiryRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(SimInquiryRefusal, AnswersWithAnErrorAndChangesNothing) {
  SimHost host("1653");
  host.Set("erase-time", "10ms");
  host.Open(19200);
  host.ResetInto(false);
  ASSERT_TRUE(host.Match());
  host.Exchange({0x55}, {0xE6});
  if (GetParam().programming) {
    host.Exchange(Checked({0x10, 0x04, 'S', 'I', 'M', 0x03}), {0x06});
    host.Exchange(Checked({0x11, 0x01, 0x00}), {0x06});
    host.Exchange({0x3F, 0x07, 0x01, 0x80, 0x04, 0xE2, 0x02, 0x04, 0x02, 0x4B}, {0x06});
    host.SetRate(38400);
    host.Exchange({0x06}, {0x06});
    host.Exchange({0x40}, {0x06});
    host.Exchange({0x43}, {0x06});
  }
  host.Send(GetParam().frame);
  Bytes answer = host.Await(2);
  ASSERT_EQ(answer.size(), 2u) << host.board->LogText();
  EXPECT_EQ(answer[0], GetParam().answer);
  EXPECT_EQ(host.board->ProgrammedBytes(), 0u);
  // 25 MHz / (32 * 20): the divisor's rate for 38400 bit/s.
  EXPECT_EQ(host.board->Rate(), GetParam().programming ? 39063u : 19200u);
}

Bytes DataFrame(uint32_t address, uint8_t checkOffset = 0) {
  Bytes f = {0x50, static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
             static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
  Bytes data = Image(128);
  f.insert(f.end(), data.begin(), data.end());
  f = Checked(f);
  f.back() = static_cast<uint8_t>(f.back() + checkOffset);
  return f;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Frames, SimInquiryRefusal,
    ::testing::Values(
        Refusal{"DeviceSelectionWithAnotherCode", false, Checked({0x10, 0x04, 1, 2, 3, 4}), 0x90},
        Refusal{"DeviceSelectionWithABadCheck", false, {0x10, 0x04, 'S', 'I', 'M', 0x03, 0x01},
                0x90},
        Refusal{"ClockModeBeforeTheDevice", false, Checked({0x11, 0x01, 0x00}), 0x91},
        Refusal{"NewRateBeforeTheClockMode", false,
                {0x3F, 0x07, 0x01, 0x80, 0x04, 0xE2, 0x02, 0x04, 0x02, 0x4B}, 0xBF},
        Refusal{"EraseBeforeTheNewRate", false, {0x40}, 0xC0},
        Refusal{"UnknownCommand", false, {0x77}, 0x80},
        Refusal{"BlockWithABadCheck", true, DataFrame(0, 1), 0xD0},
        Refusal{"BlockNotOnABlockBoundary", true, DataFrame(0x40), 0xD0},
        Refusal{"BlockBeyondTheFlash", true, DataFrame(512 * 1024), 0xD0}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Any rate its divisor comes within the chip's tolerance of is taken; the
// chip then runs at the divisor's rate, and a host must be close to that.
TEST(SimInquiryRate, RunsAtItsDivisorsRateForAnyRateItTakes) {
  struct Case {
    uint32_t rate;
    uint32_t chipRate;  // 25 MHz / (32 * (N + 1))
    uint32_t hostRate;
    bool confirmed;
  };
  const Case cases[] = {
      {781300, 781250, 781250, true},   // N = 0
      {111600, 111607, 111607, true},   // N = 6
      {40000, 39063, 40000, true},      // N = 19, 2.3 % off: within the chip's 3 %
      {130200, 130208, 138000, false},  // a host 6 % off the chip is garbled
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    SimHost host("1622");
    host.Open(19200);
    host.ResetInto(false);
    ASSERT_TRUE(host.Match());
    host.Exchange({0x55}, {0xE6});
    host.Exchange(Checked({0x10, 0x04, 'S', 'I', 'M', 0x20}), {0x06});
    host.Exchange(Checked({0x11, 0x01, 0x00}), {0x06});
    const auto field = static_cast<uint8_t>(c.rate / 100 >> 8);
    host.Exchange(Checked({0x3F, 0x07, field, static_cast<uint8_t>(c.rate / 100), 0x04, 0xE2, 0x02,
                           0x04, 0x02}),
                  {0x06});
    EXPECT_EQ(host.board->Rate(), c.chipRate);
    host.SetRate(c.hostRate);
    host.Send(Bytes{0x06});
    EXPECT_EQ(host.Await(1) == Bytes{0x06}, c.confirmed) << host.board->LogText();
  }
}

TEST(SimInquiryRate, RefusesAFrameForAnotherClockOrRate) {
  struct Case {
    Bytes frame;
  };
  const Case cases[] = {
      {Checked({0x3F, 0x07, 0x01, 0x80, 0x03, 0x6B, 0x02, 0x04, 0x02})},  // 1657's clock
      // 115200: 25 MHz / (32 * 7) is 111607 bit/s, 3.1 % off
      {Checked({0x3F, 0x07, 0x04, 0x80, 0x04, 0xE2, 0x02, 0x04, 0x02})},
      // 0: no divisor gives it
      {Checked({0x3F, 0x07, 0x00, 0x00, 0x04, 0xE2, 0x02, 0x04, 0x02})},
      {Checked({0x3F, 0x07, 0x01, 0x80, 0x04, 0xE2, 0x02, 0x04, 0x04})},  // multiplier
  };
  for (const Case& c : cases) {
    SimHost host("1622");
    host.Open(19200);
    host.ResetInto(false);
    ASSERT_TRUE(host.Match());
    host.Exchange({0x55}, {0xE6});
    host.Exchange(Checked({0x10, 0x04, 'S', 'I', 'M', 0x20}), {0x06});
    host.Exchange(Checked({0x11, 0x01, 0x00}), {0x06});
    host.Send(c.frame);
    Bytes answer = host.Await(2);
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer[0], 0xBF);
    EXPECT_EQ(host.board->Rate(), 19200u);
  }
}

}  // namespace
}  // namespace tavo::sim::testing
