// The wire: 10 bit times a byte with pacing, at once without; bytes sent at
// another rate or frame format arrive as other bytes, the same every time.
#include "sim/line_model.h"

#include <gtest/gtest.h>

#include "tests/sim/sim_host.h"

namespace tavo::sim::testing {
namespace {

// Two 0x00 to a boot program that answers after two, and its answer: three
// frames of 10 bits at 19200 bit/s, 520.8 us each.
TEST(SimPacing, EachByteTakesTenBitTimes) {
  SimHost host("3672");
  host.Open(19200);
  host.ResetInto(false);
  const Micros sent = host.Now();
  host.Send(Bytes{0x00, 0x00});
  auto answer = host.AwaitArrival(1);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer - sent, 1563us);
}

TEST(SimPacing, TheBoardsOwnRateTimesWhatItSends) {
  SimHost host("1653");
  host.Set("banner-delay", "0");
  host.Open(38400);
  const Micros reset = host.Now();
  auto first = host.AwaitArrival(1);
  auto tenth = host.AwaitArrival(10);
  ASSERT_TRUE(first && tenth);
  EXPECT_EQ(*first - reset, 260us);    // 10 bits at 38400 bit/s
  EXPECT_EQ(*tenth - *first, 2340us);  // nine more
}

// A client may ask for any rate: a frame still takes time, so that the line,
// which divides by it, never divides by zero (a fuzzer's find).
TEST(SimPacing, AFrameTakesAtLeastAMicrosecondAtAnyRate) {
  EXPECT_EQ(FrameTime(0), FrameTime(300));
  EXPECT_EQ(FrameTime(38400), 260us);
  EXPECT_EQ(FrameTime(20'000'001), 1us);
  EXPECT_EQ(FrameTime(UINT32_MAX), 1us);
}

TEST(SimPacing, OffDeliversAtOnce) {
  SimHost host("3672");
  host.Set("pacing", "off");
  host.Open(19200);
  host.ResetInto(false);
  const Micros sent = host.Now();
  host.Send(Bytes{0x00, 0x00});
  auto answer = host.AwaitArrival(1);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, sent);
}

TEST(SimRateMismatch, ABootProgramDoesNotMatchAHostAtAnotherRate) {
  SimHost host("1622");
  host.Open(9600);
  host.ResetInto(false);
  EXPECT_FALSE(host.Match());
  EXPECT_NE(host.board->LogText().find("garbled"), std::string::npos);
  host.SetRate(19200);
  EXPECT_TRUE(host.Match());
}

// The user program echoes at 38400. What a host at the wrong rate sends
// arrives with framing errors and is dropped; what the board sends to such a
// host arrives as another byte, the same every time.
TEST(SimRateMismatch, GarblesBothWaysTheSameEveryTime) {
  SimHost host("3672");
  host.Set("banner-delay", "3600s");
  host.Open(38400);
  host.Exchange(Text("A"), Text("A"));

  host.SetRate(19200);
  host.Send("A");
  EXPECT_TRUE(host.Await(1).empty());
  EXPECT_NE(host.board->LogText().find("framing errors"), std::string::npos);

  Bytes seen[2];
  for (Bytes& back : seen) {
    host.SetRate(38400);  // sent right, echoed at 38400, read by a host now at 19200
    host.Send("A");
    host.SetRate(19200);
    back = host.Await(1);
  }
  ASSERT_EQ(seen[0].size(), 1u);
  EXPECT_NE(seen[0], Text("A"));
  EXPECT_EQ(seen[0], seen[1]);
}

// A UART reads frames from a sender a little off its own rate: the stop
// bit's middle may drift by just under half a bit, about 4.6 %.
TEST(SimRateMismatch, RatesWithinAUartsToleranceReadRight) {
  SimHost host("3672");
  host.Set("banner-delay", "3600s");
  host.Open(38400);
  host.SetRate(40000);  // +4.2 %: still read, and the echo at 38400 read back
  host.Exchange(Text("A"), Text("A"));
  host.SetRate(40300);  // +4.9 %: framing errors
  host.Send("A");
  EXPECT_TRUE(host.Await(1).empty());
  EXPECT_TRUE(WithinUartTolerance(38400, 39063));  // the boot chips at 38400
  EXPECT_FALSE(WithinUartTolerance(38400, 0));
}

TEST(SimRateMismatch, AnotherFrameFormatGarblesToo) {
  SimHost host("3672");
  host.Set("banner-delay", "3600s");
  host.Open(38400);
  PortSettings s;
  host.port->GetSettings(s);
  s.ByteSize = 7;
  s.Parity = kEvenParity;
  host.port->SetSettings(s);
  host.Send("A");
  EXPECT_TRUE(host.Await(1).empty()) << "the board drops the 7E1 frame";
  s.ByteSize = 8;
  s.Parity = kNoParity;
  host.port->SetSettings(s);
  host.Send("A");
  s.ByteSize = 7;
  s.Parity = kEvenParity;
  host.port->SetSettings(s);
  const Bytes echo = host.Await(1);
  ASSERT_EQ(echo.size(), 1u);
  EXPECT_NE(echo, Text("A")) << "the host's 7E1 port reads the board's 8N1 frame wrong";
}

}  // namespace
}  // namespace tavo::sim::testing
