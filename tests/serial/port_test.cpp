/*
 * Checks how the serial layer opens, reopens and retunes a port, and what is left of the link when
 * an opening fails. The tests drive the link's functions against in-memory lines, then read the
 * settings the host applied, the recorded events and the desk's beeps and status. COM1 and COM6
 * are the lines the opener knows, so COM3 and COM4 serve as ports that cannot be opened. Whether
 * such a failure is fatal depends on the profile and the window state, which a test sets before it
 * opens.
 */
#include <gtest/gtest.h>

#include "tests/serial/link_fixture.h"

namespace tavo::testing {
namespace {

using Trace = std::vector<std::string>;

class PortTest : public LinkFixture {};

TEST_F(PortTest, OpensTheCheckedComButtonAt8N1AndTheRateAsked) {
  desk.SetCheckedCom(6);
  OpenSelectedPort(link, 19200);
  ASSERT_TRUE(com6.HostOpen());
  EXPECT_FALSE(com1.HostOpen());
  const PortSettings& s = com6.HostSettings();
  EXPECT_EQ(s.BaudRate, 19200u);
  EXPECT_EQ(s.ByteSize, 8);
  EXPECT_EQ(s.Parity, kNoParity);
  EXPECT_EQ(s.StopBits, kOneStopBit);
}

TEST_F(PortTest, NoCheckedButtonKeepsThePortOpenedBefore) {
  OpenPort(link, "COM1", 38400);
  // Zero stands for no checked button; the call then leaves the open port alone, so the rate stays
  // 38400 and not the 19200 asked for.
  desk.SetCheckedCom(0);
  OpenSelectedPort(link, 19200);
  EXPECT_TRUE(com1.HostOpen());
  EXPECT_EQ(com1.HostSettings().BaudRate, 38400u);
}

TEST_F(PortTest, KeepsTheFieldsItDoesNotOwnAsTheDeviceReportedThem) {
  // The device starts at 9600, 7 bits, even parity and with hardware flow control on; the opening
  // overwrites the first three and must carry the last one over.
  com1.SetDeviceDefaults({9600, 7, kEvenParity, kTwoStopBits, true, false});
  OpenPort(link, "COM1", 115200);
  const PortSettings& s = com1.HostSettings();
  EXPECT_EQ(s.BaudRate, 115200u);
  EXPECT_EQ(s.ByteSize, 8);
  EXPECT_EQ(s.Parity, kNoParity);
  EXPECT_TRUE(s.HardwareFlowControl);
}

TEST_F(PortTest, QueueSizesAreRequestedOnlyWhereTheProfileSaysSo) {
  auto queueRequests = [](const MemoryLine& line) {
    return std::count_if(line.Events().begin(), line.Events().end(),
                         [](const LineEvent& e) { return e.kind == LineEvent::Kind::kQueueSizes; });
  };
  OpenPort(link, "COM1", 19200);
  EXPECT_EQ(queueRequests(com1), 1);
  profile.setQueueSizes = false;
  OpenPort(link, "COM6", 19200);
  EXPECT_EQ(queueRequests(com6), 0);
}

TEST_F(PortTest, ReopeningClosesThePreviousHandleFirst) {
  OpenPort(link, "COM1", 19200);
  OpenPort(link, "COM1", 38400);
  // The close has to come first, because a line that is still held refuses a second opening as
  // busy.
  EXPECT_EQ(LineTrace(com1), (Trace{"open", "close", "open"}));
}

TEST_F(PortTest, RateChangeKeepsTheHandleAndWhatIsQueued) {
  OpenPort(link, "COM1", 19200);
  com1.BoardSend({1, 2, 3});
  SetPortBitRate(link, 38400);
  EXPECT_EQ(com1.HostSettings().BaudRate, 38400u);
  // A close and reopen could lose the three waiting bytes, so the rate is changed on the open
  // handle.
  EXPECT_EQ(QueuedCount(link), 3u);
  EXPECT_EQ(LineTrace(com1), (Trace{"open"}));
}

TEST_F(PortTest, AfterAFailedOpeningEveryCallFailsWithoutEffect) {
  OpenPort(link, "COM1", 19200);
  OpenPort(link, "COM4", 19200);  // no such port, not fatal
  // The failed opening does not fall back to COM1: the old handle is gone, and line changes and
  // writes reach no port until an opening succeeds.
  EXPECT_FALSE(port.handle.IsValid());
  EXPECT_EQ(desk.Status(), "");
  com1.ClearEvents();
  RunLineSequence(link, std::vector{line::ClearDtr, line::SetRts});
  uint8_t byte = 0x55;
  EXPECT_FALSE(port.handle.Write({&byte, 1}));
  EXPECT_TRUE(com1.Events().empty());
  EXPECT_TRUE(com1.BoardTakeReceived().empty());
  // The next successful opening makes the handle usable again.
  OpenPort(link, "COM6", 19200);
  EXPECT_TRUE(port.handle.Write({&byte, 1}));
}

TEST_F(PortTest, BusyPortFailsToOpenAndKeepsTheReason) {
  std::string error;
  auto other = com1.OpenHost(error);  // another program holds it
  ASSERT_TRUE(other);
  OpenPort(link, "COM1", 19200);
  EXPECT_FALSE(port.handle.IsValid());
  EXPECT_NE(port.handle.LastError(), "");
}

struct FatalCase {
  const char* name;
  bool alwaysFatal;
  bool exitOnOpenFailure;
  uint32_t waitTicks;
  bool fatal;
};

// GoogleTest finds this by argument lookup in the type's namespace and prints the case name
// instead of raw bytes.
void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.name; }

class FatalOpening : public PortTest, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(FatalOpening, BeepsShowsTheMessageWaitsAndAsksForTheEndOfTheProgram) {
  const FatalCase& c = GetParam();
  profile.openFailureAlwaysFatal = c.alwaysFatal;
  profile.openFailureWaitTicks = c.waitTicks;
  state.ExitOnOpenFailure = c.exitOnOpenFailure;
  const Micros start = clock.Now();
  // With neither flag set the failure stays quiet: no beep, no message and no request to end.
  if (!c.fatal) {
    OpenPort(link, "COM3", 19200);
    EXPECT_EQ(desk.Beeps(), 0);
    EXPECT_EQ(desk.Status(), "");
    EXPECT_FALSE(state.EndOfProgram);
    return;
  }
  // The serial layer ends nothing itself: the program's edge does
  // (EndIfOpeningWasFatal, held to status 0 by the write tests).
  EXPECT_FALSE(OpenPort(link, "COM3", 19200));
  EXPECT_TRUE(state.EndOfProgram);
  EXPECT_EQ(desk.Beeps(), 1);
  EXPECT_EQ(desk.Status(), kOpenFailureMessage);
  // The wait counts ticks and the first may come at once or after a full 100 ms, so 20 ticks take
  // 1900 to 2000 ms. The subtraction is unsigned, so a fatal case needs at least one tick.
  EXPECT_GE(clock.Now() - start, (c.waitTicks - 1) * 100ms);
  EXPECT_LE(clock.Now() - start, c.waitTicks * 100ms);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FatalOpening,
    ::testing::Values(FatalCase{"alwaysFatalTwoSeconds", true, false, 20, true},
                      FatalCase{"afterStartupThreeSeconds", false, true, 30, true},
                      FatalCase{"beforeStartupSilent", false, false, 30, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The sound setting mutes just the beep; the program is still asked to end.
TEST_F(PortTest, FatalMessageIsSilentWithSoundOff) {
  profile.openFailureAlwaysFatal = true;
  desk.SetSound(false);
  EXPECT_FALSE(OpenPort(link, "COM3", 19200));
  EXPECT_TRUE(state.EndOfProgram);
  EXPECT_EQ(desk.Beeps(), 0);
}

}  // namespace
}  // namespace tavo::testing
