// The waits poll and pump; on a real desk the pump must sleep until a tick or
// the bytes a wait wants are due, so a 30 s erase wait leaves the processor
// idle. Counted in pumps, not in seconds: a spinning wait pumps thousands of
// times a second, a sleeping one about once a tick.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <thread>

#include "platform/comm/rfc2217_port.h"
#include "platform/comm/system_opener.h"
#include "platform/real_time_pump.h"
#include "serial/link.h"

namespace tavo {
namespace {

// A desk without a window: the real-time pump and nothing to show.
class QuietDesk : public Desk {
 public:
  void PumpMessages(PumpWake wake) override { pump.Pump(wake); }
  void SetTickHandler(std::function<void()> handler) override {
    pump.SetTickHandler(std::move(handler));
  }
  void SetStatus(std::string_view) override {}
  std::string Status() const override { return {}; }
  void SetProgressMax(int32_t) override {}
  void SetProgressPosition(int32_t) override {}
  int32_t ProgressPosition() const override { return 0; }
  int32_t ProgressMax() const override { return 0; }
  bool SoundChecked() const override { return false; }
  void Beep() override {}
  std::optional<std::string> ChooseFile(const FileFilter&, bool) override { return {}; }
  int CheckedComButton() const override { return 0; }
  [[noreturn]] void EndProcess(int status) override { std::exit(status); }

  RealTimePump pump;
};

class IdleWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[64] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    desk.SetTickHandler([this] { TimerStep(state, {}); });
    state.WriteInProgress = true;
    OpenPort(link, name, 38400);
    ASSERT_TRUE(shared.handle.IsValid()) << shared.handle.LastError();
  }
  void TearDown() override {
    shared.handle.Close();
    close(slave);
    if (master >= 0) close(master);
  }
  void BoardSends(size_t count) {
    std::vector<uint8_t> bytes(count, 0x11);
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  int master = -1;
  int slave = -1;
  QuietDesk desk;
  SystemPortOpener opener{"/nonexistent/"};
  SharedPort shared{opener};
  SessionState state;
  LinkProfile profile;
  Link link{state, desk, shared, profile};
};

constexpr uint32_t kLimitTicks = 5;
// A tick a pump, and a few more for bytes arriving and the first partial tick.
constexpr uint64_t kMostPumps = 2 * kLimitTicks + 4;

TEST_F(IdleWaitTest, QueuedBytesBelowTheMinimumCountDoNotKeepThePumpAwake) {
  BoardSends(3);
  std::array<uint8_t, 200> buffer{};
  const uint64_t before = desk.pump.Pumps();
  EXPECT_FALSE(WaitForByte(link, 0x30, kLimitTicks, buffer, 16).found);
  EXPECT_LE(desk.pump.Pumps() - before, kMostPumps);
  EXPECT_EQ(QueuedCount(link), 3u);  // still there for a later wait
}

TEST_F(IdleWaitTest, WaitSleepsUntilTheWantedBytesArrive) {
  std::thread board([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    BoardSends(16);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    uint8_t reply = 0x30;
    ASSERT_EQ(write(master, &reply, 1), 1);
  });
  std::array<uint8_t, 200> buffer{};
  const uint64_t before = desk.pump.Pumps();
  const ByteWaitResult r = WaitForByte(link, 0x30, 20, buffer, 16);
  board.join();
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.position, 16u);
  EXPECT_LE(desk.pump.Pumps() - before, kMostPumps);
}

// A port whose other end has closed fails every wait at once; the wait must
// still sleep out its ticks instead of spinning until its limit.
TEST_F(IdleWaitTest, WaitOnAPortWhosePeerHasGoneStillSleeps) {
  close(master);
  master = -1;
  std::array<uint8_t, 200> buffer{};
  const uint64_t before = desk.pump.Pumps();
  EXPECT_FALSE(WaitForByte(link, 0x30, kLimitTicks, buffer, 16).found);
  EXPECT_LE(desk.pump.Pumps() - before, kMostPumps);
}

// The network port's peer gone: every wait on it fails at once, and each
// pump still returns only after its tick.
TEST(IdleWaitOnBrokenPortTest, EveryPumpWaitsForItsTick) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  Rfc2217Port port(pair[0]);
  close(pair[1]);
  RealTimePump pump;
  constexpr uint64_t kPumps = 3;
  for (uint64_t i = 0; i < kPumps; ++i) pump.Pump(PumpWake::PortBytes(&port, 0));
  EXPECT_FALSE(port.Connected());
  EXPECT_EQ(pump.Ticks(), kPumps);
}

TEST_F(IdleWaitTest, TickWaitSleepsBetweenTicks) {
  const uint64_t before = desk.pump.Pumps();
  WaitTicks(link, kLimitTicks);
  EXPECT_LE(desk.pump.Pumps() - before, kLimitTicks + 1);
}

}  // namespace
}  // namespace tavo
