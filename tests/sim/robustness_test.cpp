// Whatever a host sends, a board neither breaks nor grows without bound, and
// a reset brings it back.
#include <gtest/gtest.h>

#include <random>

#include "tests/sim/sim_host.h"
#include "tests/support/deliverables.h"

namespace tavo::sim::testing {
namespace {

// Plays 200 rounds of random resets, rate changes, valid-looking starts and noise against each
// board on the virtual clock. Afterwards the log must be bounded and the flash must still have its
// model's size. A last reset at the board's own rate must then bring up its resident loader or
// boot program, which shows itself by its greeting or its answer to the matching.
class SimRobustness : public ::testing::TestWithParam<const char*> {};

TEST_P(SimRobustness, RandomTrafficAndLineChangesLeaveTheBoardWorking) {
  SimHost host(GetParam());
  host.Set("pacing", "off");
  host.Set("erase-time", "1ms");
  host.Set("banner-delay", "1ms");
  // The seed comes from the board's number, not from the time, so a failing round can be reached
  // again.
  std::mt19937 random(std::hash<std::string>{}(GetParam()));
  const uint32_t rates[] = {9600, 19200, 38400, 115200};
  host.Open(19200);
  for (int round = 0; round < 200; ++round) {
    switch (random() % 8) {
      case 0:
        host.ResetInto(random() % 2 == 0);
        break;
      case 1:
        host.SetRate(rates[random() % 4]);
        break;
      case 2: {  // a valid-looking start, so the programs get past their first steps
        host.SetRate(host.board->Rate());
        host.Send(Bytes{0x00, 0x00, 0x55, 0x00, 0x04, 0x10, 0x04});
        break;
      }
      default: {
        Bytes noise(1 + random() % 300);
        for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
        host.Send(noise);
      }
    }
    host.Wait(std::chrono::milliseconds(random() % 50));
    host.Take();
  }
  EXPECT_LE(host.board->Log().size(), 4000u);
  EXPECT_EQ(host.board->Flash().size(), host.board->Model().flashSize);

  host.SetRate(host.board->Model().bootRate);
  // RTS is set only for a board with a resident loader; RTS clear starts the boot program on the
  // others.
  host.ResetInto(host.board->Model().rtsSetStarts == Program::kResidentLoader);
  if (host.board->Running() == Program::kResidentLoader) {
    host.Expect({0x56});
  } else {
    EXPECT_TRUE(host.Match()) << host.board->LogText();
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, SimRobustness,
                         ::testing::ValuesIn(::tavo::testing::DeliverableNumbers()),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace tavo::sim::testing
