// What a reset starts, by board and by the RTS level at the DTR edge; the
// board held in reset; flash across resets and reconnections.
#include <gtest/gtest.h>

#include "tests/sim/sim_host.h"
#include "tests/support/deliverables.h"
#include "tests/support/pinned_table.h"

namespace tavo::sim::testing {
namespace {

struct ResetCase {
  std::string id;
  bool rtsSet;
  Program starts;
};

void PrintTo(const ResetCase& c, std::ostream* os) {
  *os << c.id << (c.rtsSet ? " RTS set" : " RTS clear");
}

class SimResetTable : public ::testing::TestWithParam<ResetCase> {};

// Each program shows itself on the wire: the boot program answers the
// matching at 19200, the user program prints its banner at 38400 after
// 500 ms, the resident loader sends 0x56 at 38400.
TEST_P(SimResetTable, TheRtsLevelAtTheEdgePicksTheProgram) {
  const ResetCase& c = GetParam();
  SimHost host(c.id);
  const bool boot = c.starts == Program::kBootProgram;
  host.Open(boot ? 19200 : 38400);
  host.ResetInto(c.rtsSet);
  EXPECT_EQ(host.board->Running(), c.starts);
  switch (c.starts) {
    case Program::kBootProgram:
      EXPECT_TRUE(host.Await(1, 600ms).empty()) << "a boot program waits for the host";
      EXPECT_TRUE(host.Match());
      break;
    case Program::kUserProgram: {
      const Micros reset = host.Now();
      auto first = host.AwaitArrival(1);
      ASSERT_TRUE(first.has_value());
      EXPECT_GE(*first - reset, 500ms);
      const Bytes banner = host.Await(1);
      EXPECT_EQ(std::string(banner.begin(), banner.end()).substr(0, 9), "TAVO-SIM ");
      break;
    }
    case Program::kResidentLoader:
      host.Expect({0x56});
      break;
    case Program::kHeld:
      break;
  }
}

// Two cases a board of the pinned table: the SH7206 kind, whose writer
// checks the connection to a resident loader, starts that loader with RTS
// set and the user program with RTS clear; every other board starts its boot
// program with RTS clear and the user program with RTS set.
std::vector<ResetCase> ResetCases() {
  std::vector<ResetCase> cases;
  for (const ::tavo::testing::ShellRow& r : ::tavo::testing::kShellRows) {
    const std::string id = r.deliverable.substr(4);
    bool loader = false;
    for (const ::tavo::testing::KernelRow& k : ::tavo::testing::kKernelRows) {
      loader =
          loader || (k.deliverable == r.deliverable && k.entry == KernelEntry::kConnectionCheck);
    }
    cases.push_back({id, false, loader ? Program::kUserProgram : Program::kBootProgram});
    cases.push_back({id, true, loader ? Program::kResidentLoader : Program::kUserProgram});
  }
  return cases;
}

TEST(SimReset, TheTableHasEveryBoard) {
  std::set<std::string> ids;
  for (const ResetCase& c : ResetCases()) ids.insert(c.id);
  ::tavo::testing::ExpectCoversEveryDeliverable(ids, false);
}

INSTANTIATE_TEST_SUITE_P(Boards, SimResetTable, ::testing::ValuesIn(ResetCases()),
                         [](const auto& info) {
                           return std::string(info.param.id) +
                                  (info.param.rtsSet ? "RtsSet" : "RtsClear");
                         });

TEST(SimReset, OpeningIsAResetWithRtsSet) {
  SimHost host("7206");
  host.Open(38400);
  EXPECT_EQ(host.board->Running(), Program::kResidentLoader);
  host.Expect({0x56});
}

TEST(SimReset, TheBoardIsHeldWhileDtrIsClearAndWhileThePortIsClosed) {
  SimHost host("1653");
  host.Open(38400);
  host.Dtr(false);
  EXPECT_EQ(host.board->Running(), Program::kHeld);
  host.Send("A");
  EXPECT_TRUE(host.Await(1, 2s).empty()) << "no banner, no echo";
  // RTS alone resets nothing.
  host.Rts(false);
  host.Rts(true);
  EXPECT_EQ(host.board->Running(), Program::kHeld);

  host.Close();
  EXPECT_EQ(host.board->Running(), Program::kHeld);
  host.Wait(2s);
  host.Open(38400);
  EXPECT_EQ(host.board->Running(), Program::kUserProgram);
}

TEST(SimReset, AResetCutsShortWhatTheProgramWasSending) {
  SimHost host("1622");
  host.Open(38400);
  host.Wait(500ms + 2ms);  // the banner has started
  const size_t before = host.Queued();
  ASSERT_GT(before, 0u);
  host.ResetInto(false);
  host.Wait(1s);
  EXPECT_EQ(host.Queued(), before) << "the boot program sends nothing of the banner";
}

TEST(SimReset, FlashSurvivesResetsAndReconnections) {
  SimHost host("3052");
  const Bytes program = Image(1000);
  host.board->LoadFlash(program);
  const uint32_t crc = host.board->FlashCrc32();
  for (int i = 0; i < 3; ++i) {
    host.Open(19200);
    host.ResetInto(false);
    host.ResetInto(true);
    host.Close();
  }
  EXPECT_TRUE(std::equal(program.begin(), program.end(), host.board->Flash().begin()));
  EXPECT_EQ(host.board->FlashCrc32(), crc);
}

}  // namespace
}  // namespace tavo::sim::testing
