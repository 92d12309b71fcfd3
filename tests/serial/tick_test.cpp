// The tick as a window system's timer delivers it: only inside a pump, the
// ticks missed while a call blocked as one, and the next a full period later,
// so that a wait armed after a blocking call keeps its n-1 whole periods; a
// tick that a wait receives late keeps its deadline, so that a slow timer's
// latency does not add up over a long wait.
#include <gtest/gtest.h>

#include "tests/serial/link_fixture.h"

namespace tavo::testing {
namespace {

constexpr Micros kPeriod = std::chrono::milliseconds(kTickMillis);

// Every case with a timer that delivers on time and with one that is late.
class TickTest : public LinkFixture, public ::testing::WithParamInterface<Micros> {
 protected:
  TickTest() : LinkFixture(TestDesk::Options{.tickLatency = GetParam()}) {}
  // A call that keeps the thread from pumping (a slow port write, a long decode).
  void BlockFor(Micros length) { clock.Advance(length); }
};

TEST_P(TickTest, AWaitArmedAfterACallThatBlockedAcrossTicksKeepsItsWholePeriods) {
  for (const Micros block :
       {Micros(50ms), Micros(85ms), Micros(150ms), Micros(250ms), Micros(199ms), Micros(1s)}) {
    WaitTicks(link, 1);  // in phase with the tick
    const int ticksBefore = desk.Ticks();
    BlockFor(block);
    EXPECT_EQ(desk.Ticks(), ticksBefore) << "no tick is delivered outside a pump";
    const Micros armed = clock.Now();
    WaitTicks(link, 2);
    EXPECT_GE(clock.Now() - armed, kPeriod) << "after a block of " << block.count() << " us";
    EXPECT_EQ(desk.Ticks(), ticksBefore + 2) << "the missed ticks came as one";
  }
}

// A tick whose deadline passed while the thread was between waits (pumps
// that do not wait, then a blocking call) counts for the next wait at once,
// and the next tick then falls a whole period later, not on the old phase.
TEST_P(TickTest, ATickDueBeforeAWaitsFirstPumpLeavesItsWholePeriods) {
  WaitTicks(link, 1);
  const Micros due = desk.Ticks() > 0 ? clock.Now() - GetParam() + kPeriod : kPeriod;
  while (clock.Now() < due + 10ms) desk.PumpMessages(PumpWake::None());
  BlockFor(60ms);
  const Micros armed = clock.Now();
  WaitTicks(link, 10);
  EXPECT_GE(clock.Now() - armed, 9 * kPeriod);
}

TEST_P(TickTest, TicksKeepTheirDeadlinesThroughALongWait) {
  for (const uint32_t ticks : {1u, 2u, 10u, 30u, 300u}) {
    WaitTicks(link, 1);
    const Micros first = clock.Now();
    WaitTicks(link, ticks);
    EXPECT_EQ(clock.Now() - first, ticks * kPeriod) << ticks << " ticks";
  }
}

INSTANTIATE_TEST_SUITE_P(Latency, TickTest,
                         ::testing::Values(Micros(0), Micros(30ms), Micros(95ms)),
                         [](const auto& info) {
                           return std::to_string(info.param.count() / 1000) + "ms";
                         });

}  // namespace
}  // namespace tavo::testing
