// Writes at a programming rate asked for on the command line: the frame with
// that rate, the port at the chip's real rate, and every way the new rate can
// fail ending before the erase with the flash as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/bootproto/inquiry_bench.h"

namespace tavo::testing {
namespace {

// The chip's frame with another rate field.
Bytes RateFrame(const Chip& chip, uint32_t rate) {
  Bytes frame(chip.newRateFrame.begin(), chip.newRateFrame.end() - 1);
  frame[2] = static_cast<uint8_t>(rate / 100 >> 8);
  frame[3] = static_cast<uint8_t>(rate / 100);
  return WithCheck(frame);
}

struct Fastest {
  const char* deliverable;
  uint32_t rate;
  uint32_t hostRate;  // the chip's divisor: its serial clock / 32
};

void PrintTo(const Fastest& f, std::ostream* os) { *os << f.deliverable; }

class FastestRateTest : public ::testing::TestWithParam<Fastest> {};

TEST_P(FastestRateTest, WholeWriteLandsInTheFlash) {
  const Fastest& f = GetParam();
  Bench b(f.deliverable);
  b.SetOption("erase-time", "100ms");
  b.session->programmingRate = ProgrammingRate{f.rate, f.hostRate};
  const Bytes program = Pattern(3 * b.chip.blockSize + 17);
  b.Choose(b.WriteFile("p.mot", SRecordFile('2', {{0, program}})));
  b.Press();
  ASSERT_EQ(b.desk.Status(), "書き込み正常終了") << b.Log();

  EXPECT_NE(FindWrite(b.com1, RateFrame(b.chip, f.rate)), nullptr);
  EXPECT_EQ(b.com1.HostSettings().BaudRate, f.hostRate);
  // The program, then its tail block (five 0xFF and the tag) up to the block's end.
  Bytes expected(b.board->Flash().size(), 0xFF);
  std::copy(program.begin(), program.end(), expected.begin());
  const std::string& tag = b.profile.boot.imageTailTag;
  const size_t tailRoom = b.chip.blockSize - program.size() % b.chip.blockSize;
  std::copy_n(tag.begin(), std::min(tag.size(), tailRoom - 5),
              expected.begin() + static_cast<std::ptrdiff_t>(program.size() + 5));
  EXPECT_TRUE(SameBytes(b.board->Flash(), expected));
}

INSTANTIATE_TEST_SUITE_P(Chips, FastestRateTest,
                         ::testing::Values(Fastest{"tavo1622", 781300, 781250},
                                           Fastest{"tavo1653", 781300, 781250},
                                           Fastest{"tavo1657", 546900, 546875},
                                           Fastest{"tavo7211", 1250000, 1250000}));

// What the write is given, what the board does with it, and what the user reads.
struct Failure {
  const char* name;
  const char* deliverable;
  ProgrammingRate rate;
  const char* option;  // a fault of the simulated board, or none
  const char* value;
  const char* status;
};

void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

class ChosenRateFailureTest : public ::testing::TestWithParam<Failure> {};

TEST_P(ChosenRateFailureTest, EndsBeforeTheEraseWithTheFlashAsItWas) {
  const Failure& f = GetParam();
  Bench b(f.deliverable);
  if (f.option != nullptr) b.SetOption(f.option, f.value);
  const Bytes before = Pattern(1000, 7);
  b.board->LoadFlash(before);
  const Bytes flash = b.board->Flash();
  b.session->programmingRate = f.rate;
  b.Choose(b.WriteFile("p.mot", SRecordFile('1', {{0, Pattern(40)}})));
  b.Press();

  EXPECT_EQ(b.desk.Status(), f.status) << b.Log();
  EXPECT_EQ(FindWrite(b.com1, {0x40}), nullptr) << "no erase command";
  EXPECT_TRUE(SameBytes(b.board->Flash(), flash));
  EXPECT_FALSE(b.session->state.WriteInProgress);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, ChosenRateFailureTest,
    ::testing::Values(
        // Rates the host would refuse, given anyway: the simulated chip's divisor
        // misses them by more than it tolerates, and it says so.
        Failure{"RefusedBy1622", "tavo1622", {115200, 111607}, nullptr, nullptr,
                "the chip refused 115200 bit/s (it answered 0xBF, not 0x06); nothing was erased"},
        Failure{"RefusedBy1653", "tavo1653", {115200, 111607}, nullptr, nullptr,
                "the chip refused 115200 bit/s (it answered 0xBF, not 0x06); nothing was erased"},
        Failure{"RefusedBy1657", "tavo1657", {115200, 109375}, nullptr, nullptr,
                "the chip refused 115200 bit/s (it answered 0xBF, not 0x06); nothing was erased"},
        Failure{"RefusedBy7211", "tavo7211", {230400, 250000}, nullptr, nullptr,
                "the chip refused 230400 bit/s (it answered 0xBF, not 0x06); nothing was erased"},
        // The desktop programs take any byte here; a chosen rate needs 0x06.
        Failure{"OtherByteIsNoConsent", "tavo1653", {111600, 111607}, "wrong-reply",
                "new-rate:0x15",
                "the chip refused 111600 bit/s (it answered 0x15, not 0x06); nothing was erased"},
        Failure{"NoAnswer", "tavo7211", {115200, 113636}, "silent-step", "new-rate",
                "no answer to the new bit rate of 115200 bit/s; nothing was erased"},
        Failure{"NoConfirmation", "tavo1657", {109400, 109375}, "silent-step", "rate-confirm",
                "no confirmation at 109375 bit/s: the port may not produce that rate; nothing "
                "was erased"},
        // A port that cannot follow the chip: 6 % off garbles both ways.
        Failure{"PortFarFromTheChip", "tavo1653", {130200, 138000}, nullptr, nullptr,
                "no confirmation at 138000 bit/s: the port may not produce that rate; nothing "
                "was erased"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
}  // namespace tavo::testing
