// The tick as a window system's timer delivers it: only inside a pump, the
// ticks missed while a call blocked as one, and the next a full period later,
// so that a wait armed after a blocking call keeps its n-1 whole periods.
#include <gtest/gtest.h>

#include "tests/serial/link_fixture.h"

namespace tavo::testing {
namespace {

constexpr Micros kPeriod = std::chrono::milliseconds(kTickMillis);

class TickTest : public LinkFixture {
 protected:
  // A call that keeps the thread from pumping (a slow port write, a long decode).
  void BlockFor(Micros length) { clock.Advance(length); }
};

TEST_F(TickTest, AWaitArmedAfterACallThatBlockedAcrossTicksKeepsItsWholePeriods) {
  for (const Micros block : {Micros(150ms), Micros(250ms), Micros(199ms), Micros(1s)}) {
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

TEST_F(TickTest, TicksThatComeInTimeKeepTheirPhase) {
  WaitTicks(link, 1);
  const Micros first = clock.Now();
  WaitTicks(link, 10);
  EXPECT_EQ(clock.Now() - first, 10 * kPeriod);
}

}  // namespace
}  // namespace tavo::testing
