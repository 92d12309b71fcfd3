// Boot-mode entry of the three H8 writers: how many 0x00 tries, which reads
// count as the answer, where the entry pulses fall, the 0xAA handshake and
// the bounded restart of the matching.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/kernelwrite/kernel_write_rig.h"
#include "tests/support/case_name.h"

namespace tavo::testing {
namespace {

using ::tavo::testing::PrintTo;  // case names, not byte dumps

using ::testing::ElementsAreArray;

// The host's actions as text, the bytes written as "tx:00 55".
std::vector<std::string> Events(const MemoryLine& line) {
  return LineTrace(line, kLines | kPurges | kWrites);
}

long Count(const std::vector<std::string>& v, std::string_view what) {
  return std::count(v.begin(), v.end(), what);
}

// The bytes that reached a silent boot program: the tries and their pulses.
struct SilentBoard {
  const char* deliverable;
  long tries;
  long pulsesDuringMatching;  // DTR clear after the opening, the exit's reset not counted
  bool purgeBeforeEachTry;    // else once, before the first
};

class SilentBoardTest : public ::testing::TestWithParam<SilentBoard> {};

TEST_P(SilentBoardTest, TriesOneTickEachPurgesAndPulsesByTheCounter) {
  const SilentBoard& c = GetParam();
  KernelWriteRig rig(c.deliverable);
  rig.Simulate({{"silent-step", "match"}});
  rig.StartUp();
  rig.Write();

  EXPECT_EQ(rig.desk.Status(), "ＣＰＵボードから応答がありません");
  const std::vector<std::string> events = Events(rig.com1);
  EXPECT_EQ(Count(events, "tx:00"), c.tries);
  const auto open = std::find(events.begin(), events.end(), "open");
  const auto exit = std::find(open, events.end(), "close");
  EXPECT_EQ(std::count(open, exit, "DTR-"), c.pulsesDuringMatching);
  EXPECT_EQ(std::count(open, exit, "purge"), c.purgeBeforeEachTry ? c.tries : 1);
  const auto first = std::find(open, exit, "tx:00");
  ASSERT_NE(first, exit);
  EXPECT_EQ(*(first - 1), "purge");
  for (auto at = first; at != exit; at = std::find(at + 1, exit, "tx:00")) {
    EXPECT_EQ(*(at - 1) == "purge", c.purgeBeforeEachTry || at == first);
  }
  // Every try that is not followed by a pulse ends at the next tick.
  std::vector<Micros> sent;
  for (const LineEvent& e : rig.com1.Events()) {
    if (e.kind == LineEvent::Kind::kWrite && e.bytes == Bytes{0x00}) sent.push_back(e.time);
  }
  ASSERT_GE(sent.size(), 3u);
  EXPECT_NEAR(static_cast<double>((sent[2] - sent[1]).count()), 100'000.0, 1'000.0);
}

// Sampled: the three ways an H8 write-kernel board pulses its boot entry on
// a silent board, one board each.
INSTANTIATE_TEST_SUITE_P(SampledEntryPulses, SilentBoardTest,
                         ::testing::Values(
                             // The boot reset before the opening's first try is its only pulse.
                             SilentBoard{"tavo3672", 10, 1, false},
                             // The pulse at the restart point, then one every four timed-out tries.
                             SilentBoard{"tavo3052", 40, 11, true},
                             // No pulse at the restart point.
                             SilentBoard{"tavo3048", 40, 10, true}),
                         [](const auto& info) { return std::string(info.param.deliverable); });

// The receive window is cleared to zeros before each read, so a wait for
// 0x00 is met by any read shorter than the window, whatever it holds; a read
// of 20 bytes or more counts only with 0x00 among its first 20.
struct MatchReply {
  const char* name;
  Bytes reply;
  bool matched;
};

Bytes Filled(size_t n, uint8_t value, std::optional<uint8_t> then = std::nullopt) {
  Bytes b(n, value);
  if (then) b.push_back(*then);
  return b;
}

class MatchReplyTest : public ::testing::TestWithParam<MatchReply> {};

TEST_P(MatchReplyTest, CountsWhenTheWindowHoldsZero) {
  KernelWriteRig rig("tavo3672");
  ScriptedH8Board board(rig.com1, rig.desk);
  board.matchReply = GetParam().reply;
  board.handshakeReply = {};  // the case ends after the matching
  rig.Write();

  if (GetParam().matched) {
    EXPECT_EQ(board.zeros, 1);
    EXPECT_NE(rig.desk.First("応答ありました1"), nullptr);
    EXPECT_EQ(board.handshakes, 1);
  } else {
    EXPECT_EQ(board.zeros, 10);
    EXPECT_EQ(rig.desk.Status(), "ＣＰＵボードから応答がありません");
    EXPECT_EQ(board.handshakes, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Replies, MatchReplyTest,
                         ::testing::Values(MatchReply{"OneLetter", {0x41}, true},
                                           MatchReply{"NineteenLetters", Filled(19, 0x41), true},
                                           MatchReply{"TwentyLetters", Filled(20, 0x41), false},
                                           MatchReply{"ZeroAt19", Filled(19, 0x41, 0x00), true},
                                           MatchReply{"ZeroAt20", Filled(20, 0x41, 0x00), false}),
                         [](const auto& info) { return std::string(info.param.name); });

// In tavo3052 and tavo3048 a read without 0x00 in its window pulses the
// reset at once, and that try still counts towards the pulse counter.
TEST(UnmatchedReadTest, PulsesAtOnceAndCountsAsATimedOutTry) {
  for (const char* deliverable : {"tavo3052", "tavo3048"}) {
    SCOPED_TRACE(deliverable);
    KernelWriteRig rig(deliverable);
    ScriptedH8Board board(rig.com1, rig.desk);
    board.matchReply = Filled(20, 0x41);
    rig.StartUp();
    rig.Write();

    EXPECT_EQ(board.zeros, 40);
    EXPECT_EQ(rig.desk.Status(), "ＣＰＵボードから応答がありません");
    const std::vector<std::string> events = Events(rig.com1);
    const auto open = std::find(events.begin(), events.end(), "open");
    // Every try is followed by its pulse before the next try is sent.
    auto at = std::find(open, events.end(), "tx:00");
    for (int i = 0; i < 40; ++i, at = std::find(at + 1, events.end(), "tx:00")) {
      ASSERT_NE(at, events.end());
      EXPECT_EQ(*(at + 1), "DTR-") << "try " << i + 1;
    }
    // 40 of those, one more every four tries, and tavo3052's at the restart point.
    const long restartPulse = std::string_view(deliverable) == "tavo3052" ? 1 : 0;
    const auto exit = std::find(open, events.end(), "close");
    EXPECT_EQ(std::count(open, exit, "DTR-"), 40 + 10 + restartPulse);
  }
}

// 0xAA counts wherever it stands among the first 20 bytes of the read.
struct HandshakeReply {
  const char* name;
  size_t before;  // bytes ahead of 0xAA
  bool accepted;
};

class HandshakeReplyTest : public ::testing::TestWithParam<HandshakeReply> {};

TEST_P(HandshakeReplyTest, CountsWithinTheFirstTwentyBytes) {
  KernelWriteRig rig("tavo3672");
  ScriptedH8Board board(rig.com1, rig.desk);
  board.handshakeReply = Filled(GetParam().before, 0x11, 0xAA);
  rig.Choose(std::nullopt);
  rig.Write();

  if (GetParam().accepted) {
    EXPECT_NE(rig.desk.First("応答ありました２"), nullptr);
    EXPECT_EQ(rig.desk.Status(), "FROM Write File Select");
  } else {
    EXPECT_EQ(rig.desk.Status(), "ERR 0x55 応答ありません");
    EXPECT_TRUE(board.kernel.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Replies, HandshakeReplyTest,
                         ::testing::Values(HandshakeReply{"Alone", 0, true},
                                           HandshakeReply{"AtPosition19", 19, true},
                                           HandshakeReply{"AtPosition20", 20, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A board that answers the matching but never 0x55: tavo3052 pulses the
// reset and matches again each time, a bounded number of times, then reports
// that 0x55 got no answer.
TEST(RestartTest, Tavo3052RestartsWithAPulseUntilTheBound) {
  KernelWriteRig rig("tavo3052");
  rig.Simulate({{"silent-step", "handshake"}});
  rig.StartUp();
  rig.Write();

  const uint32_t attempts = rig.profile.kernel.maxHandshakeRestarts + 1;
  EXPECT_EQ(attempts, 11u);
  std::vector<std::string> expected = {"ビットレート合わせ"};
  for (uint32_t i = 0; i < attempts; ++i) {
    expected.push_back("応答ありました1");
    expected.push_back("ビットレート調整終了");
  }
  expected.push_back("ERR 0x55 応答ありません");
  EXPECT_THAT(rig.desk.Statuses(), ElementsAreArray(expected));
  EXPECT_EQ(rig.desk.Beeps(), 2);

  const std::vector<std::string> events = Events(rig.com1);
  EXPECT_EQ(Count(events, "tx:55"), static_cast<long>(attempts));
  // After every unanswered 0x55 but the last, the restart point pulses the
  // reset before the next 0x00.
  for (auto at = std::find(events.begin(), events.end(), "tx:55"); at != events.end();
       at = std::find(at + 1, events.end(), "tx:55")) {
    const auto nextTry = std::find(at, events.end(), "tx:00");
    if (nextTry == events.end()) break;
    EXPECT_NE(std::find(at, nextTry, "DTR-"), nextTry);
  }
  EXPECT_EQ(rig.TraceTail(5), (std::vector<std::string>{"open", "@38400", "RTS+", "DTR-", "DTR+"}));
}

// A program in flash that echoes what it receives, bytes that arrived at the
// wrong rate included, answers every 0x00 with one short garbled byte. That
// counts as matched and 0x55 never gets 0xAA. tavo3052 pulses the reset at
// every restart and so reaches its boot program; tavo3048, which opened the
// port into that program and has no pulse at its restart point, never pulses
// at all and ends at the restart bound.
TEST(RestartTest, EchoingProgramInFlashHoldsTavo3048InTheRestartLoop) {
  for (const char* deliverable : {"tavo3052", "tavo3048"}) {
    SCOPED_TRACE(deliverable);
    KernelWriteRig rig(deliverable);
    ScriptedH8Board board(rig.com1, rig.desk);
    board.matchReply = {0xF8};  // garbled echoes
    board.handshakeReply = {0x66};
    rig.StartUp();
    rig.Write();

    EXPECT_EQ(rig.desk.Status(), "ERR 0x55 応答ありません");
    const std::vector<std::string> events = Events(rig.com1);
    EXPECT_EQ(Count(events, "tx:55"), 11);
    EXPECT_EQ(Count(events, "tx:00"), 11);  // every restart matches at its first 0x00
    const auto open = std::find(events.begin(), events.end(), "open");
    const auto exit = std::find(open, events.end(), "close");
    const bool pulsesAtRestart = std::string_view(deliverable) == "tavo3052";
    EXPECT_EQ(std::count(open, exit, "DTR-"), pulsesAtRestart ? 11 : 0);
  }
}

}  // namespace
}  // namespace tavo::testing
