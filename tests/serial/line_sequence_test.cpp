/*
 * Runs line sequences against an in-memory COM1 and checks which DTR and RTS changes come out, in
 * what order and at what virtual time. The fixture opens the port, drops the events of the opening
 * and notes the start, so a trace holds just what the sequence did. Waits inside a sequence
 * advance the virtual clock through the desk, which is also how a scheduled click gets to run in
 * the middle of one.
 */
#include <gtest/gtest.h>

#include "tests/serial/link_fixture.h"

namespace tavo::testing {
namespace {

using Trace = std::vector<std::string>;

// A line change with the virtual time it happened at, relative to a start.
struct TimedChange {
  std::string change;
  Micros at;
  friend bool operator==(const TimedChange&, const TimedChange&) = default;
};

class LineSequenceTest : public LinkFixture {
 protected:
  void SetUp() override {
    OpenPort(link, "COM1", 19200);
    com1.ClearEvents();
    start = clock.Now();
  }

  // Events of other kinds are skipped, and times become offsets from start so the expected lists
  // can use plain milliseconds.
  std::vector<TimedChange> Changes() const {
    std::vector<TimedChange> out;
    for (const LineEvent& e : com1.Events()) {
      if (e.kind == LineEvent::Kind::kDtr)
        out.push_back({e.level ? "DTR+" : "DTR-", e.time - start});
      if (e.kind == LineEvent::Kind::kRts)
        out.push_back({e.level ? "RTS+" : "RTS-", e.time - start});
    }
    return out;
  }

  Micros start{0};
};

TEST_F(LineSequenceTest, PulseWithRtsClearHoldsDtrForItsTicks) {
  // The first tick comes 50 ms after start: a hold of 2 lasts 150 ms here.
  profile.resetPulseRtsClear = {line::ClearDtr, line::ClearRts, line::Wait(2), line::SetDtr,
                                line::ClearRts};
  ResetPulseRtsClear(link);
  // Ticks fall at 50 ms and 150 ms, so the second one ends the hold. The last RTS- is listed
  // although RTS was already low: settings are recorded even when the level stays the same.
  EXPECT_EQ(Changes(), (std::vector<TimedChange>{
                           {"DTR-", 0ms}, {"RTS-", 0ms}, {"DTR+", 150ms}, {"RTS-", 150ms}}));
  ResetPulseRtsClear(link);
  EXPECT_TRUE(com1.Dtr());
  EXPECT_FALSE(com1.Rts());
}

TEST_F(LineSequenceTest, PulseWithRtsSetEndsWithBothSetAndClearsTheWriteFlag) {
  profile.resetPulseRtsSet = {line::SetRts, line::ClearDtr, line::Wait(2), line::SetDtr,
                              line::ClearWriteInProgress};
  state.WriteInProgress = true;
  ResetPulseRtsSet(link);
  EXPECT_EQ(LineTrace(com1), (Trace{"RTS+", "DTR-", "DTR+"}));
  EXPECT_TRUE(com1.Dtr());
  EXPECT_TRUE(com1.Rts());
  EXPECT_FALSE(state.WriteInProgress);
}

// Unlike a counted wait, this hold lasts just the 50 ms left of the current tick.
TEST_F(LineSequenceTest, HoldUntilNextTickEndsAtTheFirstTick) {
  RunLineSequence(link, std::vector{line::BeepIfSound, line::SetRts, line::ClearDtr,
                                    line::HoldUntilNextTick, line::SetRts, line::SetDtr});
  EXPECT_EQ(Changes(), (std::vector<TimedChange>{
                           {"RTS+", 0ms}, {"DTR-", 0ms}, {"RTS+", 50ms}, {"DTR+", 50ms}}));
  EXPECT_EQ(desk.Beeps(), 1);
}

TEST_F(LineSequenceTest, BeepsFollowTheSoundBoxOrSoundAlways) {
  desk.SetSound(false);
  RunLineSequence(link, std::vector{line::BeepIfSound, line::BeepAlways});
  EXPECT_EQ(desk.Beeps(), 1);
}

TEST_F(LineSequenceTest, ClickDuringTheHoldRunsInsideIt) {
  // A second reset pressed during the wait runs a whole sequence inside the first.
  profile.resetPulseRtsClear = {line::ClearDtr, line::Wait(2), line::SetDtr};
  // 20 ms lies before the first tick at 50 ms, so the outer sequence is still holding DTR low and
  // RTS+ lands between its two DTR changes.
  desk.At(start + 20ms, [this] { RunLineSequence(link, std::vector{line::SetRts}); });
  ResetPulseRtsClear(link);
  EXPECT_EQ(LineTrace(com1), (Trace{"DTR-", "RTS+", "DTR+"}));
}

}  // namespace
}  // namespace tavo::testing
