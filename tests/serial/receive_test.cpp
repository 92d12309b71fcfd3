/*
 * Drives the receive side of the serial link against a simulated board, with a virtual clock in
 * place of real time. A test queues or schedules board bytes, calls a wait or read function, then
 * checks the result, the bytes left queued and the time that passed. Waits are counted in ticks
 * through the shared state.TickCountdown: WaitForByte is handed its limit, while the caller of
 * WaitForReply sets the countdown beforehand.
 */
#include <gtest/gtest.h>

#include <array>

#include "tests/serial/link_fixture.h"

namespace tavo::testing {
namespace {

using Bytes = std::vector<uint8_t>;

class ReceiveTest : public LinkFixture {
 protected:
  void SetUp() override { OpenPort(link, "COM1", 19200); }
};

struct ByteWaitCase {
  const char* name;
  uint8_t expected;
  uint32_t minCount;
  std::vector<Bytes> reads;  // one board burst per 30 ms
  bool found;
  size_t position;
};

void PrintTo(const ByteWaitCase& c, std::ostream* os) { *os << c.name; }

class WaitForByteCases : public ReceiveTest, public ::testing::WithParamInterface<ByteWaitCase> {};

TEST_P(WaitForByteCases, ScansOneReadAtATime) {
  const ByteWaitCase& c = GetParam();
  Micros when = clock.Now();
  // Bursts arrive 30 ms, 60 ms and so on from now, well inside the 10-tick limit of 900 to 1000
  // ms, so a miss comes from the scan rules and not from late bytes.
  for (const Bytes& burst : c.reads) BoardSendsAt(when += 30ms, burst);
  // The buffer is larger than the 20-byte window, so the miss at position 20 shows the window at
  // work and not a lack of room.
  std::array<uint8_t, 200> buffer{};
  const ByteWaitResult r = WaitForByte(link, c.expected, 10, buffer, c.minCount);
  EXPECT_EQ(r.found, c.found);
  // Rows that expect a miss carry position 0 as a filler, so it is not compared.
  if (c.found) {
    EXPECT_EQ(r.position, c.position);
  }
}

Bytes Filled(size_t n, uint8_t value) { return Bytes(n, value); }

// The filler 0x11 differs from the expected bytes in the table, so the only hit can be at `at`,
// which must be below n because operator[] does not check it.
Bytes WithAt(size_t n, size_t at, uint8_t value) {
  Bytes b(n, 0x11);
  b[at] = value;
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaitForByteCases,
    ::testing::Values(
        ByteWaitCase{"expectedAfterAnotherByte", 0xAA, 0, {{0x00, 0xAA}}, true, 1},
        ByteWaitCase{"expectedAtPosition19", 0xAA, 0, {WithAt(25, 19, 0xAA)}, true, 19},
        ByteWaitCase{"expectedPastTheWindow", 0xAA, 0, {WithAt(25, 20, 0xAA)}, false, 0},
        // A short read leaves zeros behind: any reply shorter than 20 meets 0x00.
        ByteWaitCase{"zeroFoundInClearedPositions", 0x00, 0, {{0x41}}, true, 1},
        ByteWaitCase{"zeroNotInTwentyBytes", 0x00, 0, {Filled(20, 0x41)}, false, 0},
        // Each read is scanned from position 0; an unmatched one is dropped.
        ByteWaitCase{"laterReadScannedAfresh", 0x06, 0, {{0x15}, {0x06}}, true, 0},
        ByteWaitCase{"sixteenBytesNeverRead", 0x30, 16, {WithAt(16, 0, 0x30)}, false, 0},
        ByteWaitCase{
            "seventeenthByteReleasesRead", 0x30, 16, {WithAt(16, 3, 0x30), {0x01}}, true, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReceiveTest, WaitForByteTimesOutAfterItsLimit) {
  std::array<uint8_t, 20> buffer{};
  const Micros start = clock.Now();
  EXPECT_FALSE(WaitForByte(link, 0xAA, 10, buffer).found);
  // n ticks last between n-1 and n tick periods, whatever the phase.
  EXPECT_GE(clock.Now() - start, 900ms);
  EXPECT_LE(clock.Now() - start, 1000ms);
  EXPECT_EQ(state.TickCountdown, 0u);
}

TEST_F(ReceiveTest, ReadEmptiesTheQueueBeyondTheBufferCapacity) {
  // Of the 300 bytes 20 fit; the other 280 must be gone too, or they would be taken for the reply
  // to a later command.
  com1.BoardSend(Filled(300, 0x22));
  std::array<uint8_t, 20> buffer{};
  EXPECT_EQ(ReadQueued(link, QueuedCount(link), buffer), 20u);
  EXPECT_EQ(QueuedCount(link), 0u);
}

TEST_F(ReceiveTest, WaitForReplyReturnsTheFirstReadWhateverItHolds) {
  std::array<uint8_t, 20> reply{};
  state.TickCountdown = 10;
  // Taken before the board sends, so the count is 0 and the three bytes at 40 ms arrive as new
  // input.
  const uint32_t queued = QueuedCount(link);
  BoardSendsAt(clock.Now() + 40ms, {0x15, 0x06, 0x77});
  const ReplyWaitResult r = WaitForReply(link, queued, reply);
  ASSERT_TRUE(r.received);
  EXPECT_EQ(r.count, 3u);
  EXPECT_EQ(reply[0], 0x15);
}

TEST_F(ReceiveTest, WaitForReplyTakesBytesQueuedBeforeTheCountAsTheReply) {
  com1.BoardSend({0x77});
  std::array<uint8_t, 20> reply{};
  state.TickCountdown = 10;
  const uint32_t queued = QueuedCount(link);
  const Micros start = clock.Now();
  const ReplyWaitResult r = WaitForReply(link, queued, reply);
  EXPECT_TRUE(r.received);
  EXPECT_EQ(reply[0], 0x77);
  EXPECT_EQ(clock.Now(), start);  // read at once, no pump
}

TEST_F(ReceiveTest, WaitForReplyTimesOutWhenNothingArrives) {
  std::array<uint8_t, 20> reply{};
  state.TickCountdown = 3;
  EXPECT_FALSE(WaitForReply(link, QueuedCount(link), reply).received);
  EXPECT_EQ(state.TickCountdown, 0u);
}

TEST_F(ReceiveTest, DiscardInputDropsWhatIsQueued) {
  com1.BoardSend({1, 2, 3});
  DiscardInput(link);
  EXPECT_EQ(QueuedCount(link), 0u);
}

TEST_F(ReceiveTest, CountdownStopsAtZeroAndWaitTicksZeroReturnsAtOnce) {
  const Micros start = clock.Now();
  WaitTicks(link, 0);
  EXPECT_EQ(clock.Now(), start);
  clock.Advance(500ms);
  EXPECT_EQ(state.TickCountdown, 0u);
}

TEST_F(ReceiveTest, TimerRunsTheMonitorStepOnlyWhileNoWriteRuns) {
  int monitorRuns = 0;
  // Counts the runs: none in the three ticks with the flag set, then one for each of the two ticks
  // after it is cleared.
  monitorStep = [&] { ++monitorRuns; };
  state.WriteInProgress = true;
  WaitTicks(link, 3);
  EXPECT_EQ(monitorRuns, 0);  // the countdown ran regardless
  state.WriteInProgress = false;
  WaitTicks(link, 2);
  EXPECT_EQ(monitorRuns, 2);
}

}  // namespace
}  // namespace tavo::testing
