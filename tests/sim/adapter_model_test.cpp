// The USB bridge toward the host: an answer waits for the bridge's latency
// timer unless a packet's worth of bytes is waiting; a closed port loses
// what the bridge held.
#include <gtest/gtest.h>

#include "tests/sim/sim_host.h"

namespace tavo::sim::testing {
namespace {

// The boot program's answer to two 0x00: three frames at 19200 bit/s, then the timer.
TEST(SimAdapter, AShortAnswerWaitsForTheLatencyTimer) {
  for (const auto& [latency, arrival] :
       {std::pair{"0", 1563us}, std::pair{"16ms", 17563us}, std::pair{"1ms", 2563us}}) {
    SimHost host("3672");
    host.Set("adapter-latency", latency);
    host.Open(19200);
    host.ResetInto(false);
    const Micros sent = host.Now();
    host.Send(Bytes{0x00, 0x00});
    const auto answer = host.AwaitArrival(1, 100ms);
    ASSERT_TRUE(answer.has_value()) << latency;
    EXPECT_EQ(*answer - sent, arrival) << latency;
    EXPECT_EQ(host.Take(), Bytes{0x00}) << latency;
  }
}

// The user program echoes 100 bytes: the first 62 go as one packet as soon
// as they are there, the other 38 when the timer that the 63rd started runs out.
TEST(SimAdapter, AFullPacketGoesAtOnceAndTheRestAfterTheTimer) {
  const Bytes sent = Image(100);
  auto echoTimes = [&](std::string_view latency) {
    SimHost host("1653");
    host.Set("banner-delay", "10s");
    host.Set("adapter-latency", latency);
    host.Open(38400);
    const Micros start = host.Now();
    host.Send(sent);
    std::vector<std::pair<Micros, size_t>> arrivals;  // time, bytes queued then
    for (size_t want : {size_t{1}, size_t{63}}) {
      const auto at = host.AwaitArrival(want, 1s);
      EXPECT_TRUE(at.has_value()) << latency << " " << want;
      arrivals.emplace_back(at.value_or(Micros{}) - start, host.Queued());
    }
    EXPECT_EQ(host.Await(100), sent) << host.board->LogText();
    return arrivals;
  };
  const auto direct = echoTimes("0");
  const auto bridged = echoTimes("16ms");
  // Without a bridge each echo comes alone; through it the first is the 62nd's time.
  EXPECT_EQ(direct[0].second, 1u);
  SimHost reference("1653");
  reference.Set("banner-delay", "10s");
  reference.Open(38400);
  const Micros start = reference.Now();
  reference.Send(sent);
  const auto t62 = reference.AwaitArrival(62, 1s);
  ASSERT_TRUE(t62.has_value());
  EXPECT_EQ(bridged[0], std::pair(*t62 - start, size_t{62}));
  // The 63rd echo came 260 us after the 62nd; the 38 left all wait for its timer.
  EXPECT_EQ(bridged[1], std::pair(*t62 - start + 260us + 16ms, size_t{100}));
}

TEST(SimAdapter, ClosingThePortLosesWhatTheBridgeHeld) {
  SimHost host("3672");
  host.Set("adapter-latency", "16ms");
  host.Open(19200);
  host.ResetInto(false);
  host.Send(Bytes{0x00, 0x00});
  host.Wait(5ms);  // the answer is in the bridge, its timer not run out
  host.Close();
  host.Open(19200);
  host.Wait(50ms);
  EXPECT_EQ(host.Queued(), 0u);
}

TEST(SimAdapter, TheLatencyIsATime) {
  SimHost host("1653");
  EXPECT_NE(host.board->SetOption("adapter-latency", "fast"), "");
  EXPECT_EQ(host.board->SetOption("adapter-latency", "2.5ms"), "");
  EXPECT_EQ(host.board->Settings().adapterLatency, 2500us);
}

}  // namespace
}  // namespace tavo::sim::testing
