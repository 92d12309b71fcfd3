// The termios backend against a real pty pair: the port opens the slave, the
// test plays the device's far end on the master. Termios calls on a pty master
// act on its slave, so the master also shows what the port set.
#include "platform/comm/termios_port.h"

// Like the backend, the kernel's termios2 and not <termios.h> (they clash).
#include <asm/termbits.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <numeric>
#include <thread>
#include <vector>

namespace tavo {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// The bound on anything a test waits for, so that a fault fails instead of hanging.
constexpr milliseconds kPatience{5000};
constexpr int kPatienceMs = static_cast<int>(kPatience.count());
constexpr microseconds kShortWait = milliseconds(50);
constexpr size_t kChunk = 4096;
constexpr size_t kByteValues = 256;

std::vector<uint8_t> EveryByteValue() {
  std::vector<uint8_t> bytes(kByteValues);
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  return bytes;
}

class PtyPair {
 public:
  PtyPair() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    std::array<char, kChunk> name{};
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name.data(), name.size()) != 0) {
      CloseMaster();
      return;
    }
    slavePath_ = name.data();
  }
  ~PtyPair() { CloseMaster(); }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool Ok() const { return master_ >= 0; }
  int Master() const { return master_; }
  const std::string& SlavePath() const { return slavePath_; }
  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

  // Sends as the device would; false when the port stops taking bytes.
  bool Send(std::span<const uint8_t> bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      pollfd p{master_, POLLOUT, 0};
      if (::poll(&p, 1, kPatienceMs) <= 0) return false;
    }
    return true;
  }

  // Up to `count` bytes the port sent, waiting at most kPatience for each piece.
  std::vector<uint8_t> Receive(size_t count) const {
    std::vector<uint8_t> got;
    std::array<uint8_t, kChunk> chunk{};
    while (got.size() < count) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, kPatienceMs) <= 0) break;
      const ssize_t n = ::read(master_, chunk.data(), std::min(chunk.size(), count - got.size()));
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) break;
      got.insert(got.end(), chunk.begin(), chunk.begin() + n);
    }
    return got;
  }

  // What the port sent up to and including `tail`, at most `limit` bytes.
  std::vector<uint8_t> ReceiveUntil(std::span<const uint8_t> tail, size_t limit) const {
    std::vector<uint8_t> got;
    std::array<uint8_t, kChunk> chunk{};
    auto ended = [&] {
      return got.size() >= tail.size() &&
             std::equal(tail.begin(), tail.end(), got.end() - tail.size());
    };
    while (!ended() && got.size() < limit) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, kPatienceMs) <= 0) break;
      const ssize_t n = ::read(master_, chunk.data(), chunk.size());
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) break;
      got.insert(got.end(), chunk.begin(), chunk.begin() + n);
    }
    return got;
  }

  bool HasPending() const {
    pollfd p{master_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }

  // The slave's termios as the kernel holds it.
  termios2 SlaveTermios() const {
    termios2 t{};
    EXPECT_EQ(::ioctl(master_, TCGETS2, &t), 0) << std::strerror(errno);
    return t;
  }

 private:
  int master_ = -1;
  std::string slavePath_;
};

class TermiosPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.Ok()) << "no pty: " << std::strerror(errno);
    port_ = OpenTermiosPort(pty_.SlavePath(), error_);
    ASSERT_NE(port_, nullptr) << error_;
  }

  TermiosPort& Termios() { return dynamic_cast<TermiosPort&>(*port_); }

  // Sends `bytes` from the device and waits until the port holds `total`.
  void DeviceSends(std::span<const uint8_t> bytes, uint32_t total) {
    ASSERT_TRUE(pty_.Send(bytes));
    ASSERT_TRUE(port_->WaitForData(total - 1, kPatience));
  }

  std::vector<uint8_t> ReadAll() {
    uint32_t count = 0;
    EXPECT_TRUE(port_->QueuedCount(count));
    std::vector<uint8_t> bytes(count);
    uint32_t got = 0;
    EXPECT_TRUE(port_->Read(bytes, got));
    bytes.resize(got);
    return bytes;
  }

  PtyPair pty_;
  std::unique_ptr<CommPort> port_;
  std::string error_;
};

TEST_F(TermiosPortTest, RatesReadBackFromTheDevice) {
  PortSettings settings;
  ASSERT_TRUE(port_->GetSettings(settings));
  // 250000 has no classic code and goes through BOTHER.
  for (const uint32_t rate : {19200u, 38400u, 115200u, 250000u}) {
    SCOPED_TRACE(rate);
    settings.BaudRate = rate;
    ASSERT_TRUE(port_->SetSettings(settings));
    PortSettings back;
    ASSERT_TRUE(port_->GetSettings(back));
    EXPECT_EQ(back, settings);
    const termios2 t = pty_.SlaveTermios();
    EXPECT_EQ(t.c_ospeed, rate);
    EXPECT_EQ(t.c_ispeed, rate);
  }

  // A change made behind the port's back shows: the rate comes from the device.
  termios2 t = pty_.SlaveTermios();
  t.c_cflag = (t.c_cflag & ~CBAUD) | B57600;
  t.c_ispeed = t.c_ospeed = 57600;
  ASSERT_EQ(::ioctl(pty_.Master(), TCSETS2, &t), 0);
  PortSettings back;
  ASSERT_TRUE(port_->GetSettings(back));
  EXPECT_EQ(back.BaudRate, 57600u);
}

TEST_F(TermiosPortTest, FrameAndFlowControlReadBack) {
  struct Case {
    PortSettings set;
    uint8_t stopBitsBack;
  };
  const Case cases[] = {
      {{19200, 8, kNoParity, kOneStopBit, false, false}, kOneStopBit},
      {{19200, 8, kNoParity, kTwoStopBits, true, false}, kTwoStopBits},
      {{19200, 8, kNoParity, kOneStopBit, false, true}, kOneStopBit},
      {{19200, 8, kNoParity, kOne5StopBits, true, true}, kTwoStopBits},
      // A pty has no character framing and keeps 8 bits without parity; what
      // comes back is what the device holds, not what was asked.
      {{19200, 7, kEvenParity, kOneStopBit, false, false}, kOneStopBit},
      {{19200, 5, kMarkParity, kTwoStopBits, false, false}, kTwoStopBits},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.set.ByteSize} << " bits, parity " << int{c.set.Parity}
                                    << ", stop " << int{c.set.StopBits});
    ASSERT_TRUE(port_->SetSettings(c.set));
    PortSettings expected = c.set;
    expected.ByteSize = 8;
    expected.Parity = kNoParity;
    expected.StopBits = c.stopBitsBack;
    PortSettings back;
    ASSERT_TRUE(port_->GetSettings(back));
    EXPECT_EQ(back, expected);
  }

  // Records the device cannot take are refused and change nothing.
  const PortSettings good{38400, 8, kNoParity, kOneStopBit, false, false};
  ASSERT_TRUE(port_->SetSettings(good));
  const PortSettings bad[] = {
      {0, 8, kNoParity, kOneStopBit, false, false},
      {38400, 4, kNoParity, kOneStopBit, false, false},
      {38400, 9, kNoParity, kOneStopBit, false, false},
      {38400, 8, kSpaceParity + 1, kOneStopBit, false, false},
      {38400, 8, kNoParity, kTwoStopBits + 1, false, false},
  };
  for (const PortSettings& s : bad) {
    EXPECT_FALSE(port_->SetSettings(s));
    PortSettings back;
    ASSERT_TRUE(port_->GetSettings(back));
    EXPECT_EQ(back, good);
  }
}

// A pty starts cooked (echo, CR/LF mapping, signal and flow-control
// characters); every byte value passing unchanged both ways shows the opening
// made the line raw.
TEST_F(TermiosPortTest, CarriesEveryByteValueBothWays) {
  const std::vector<uint8_t> all = EveryByteValue();

  uint32_t got = 0;
  std::array<uint8_t, kByteValues> buffer{};
  ASSERT_TRUE(port_->Read(buffer, got));  // nothing queued: returns at once
  EXPECT_EQ(got, 0u);

  ASSERT_TRUE(port_->Write(all));
  EXPECT_EQ(pty_.Receive(all.size()), all);

  DeviceSends(all, kByteValues);
  uint32_t count = 0;
  ASSERT_TRUE(port_->QueuedCount(count));
  EXPECT_EQ(count, kByteValues);
  EXPECT_FALSE(pty_.HasPending()) << "the port echoed what it received";

  // A read takes at most the buffer's size and leaves the rest queued.
  constexpr size_t kFirstPart = 100;
  ASSERT_TRUE(port_->Read(std::span(buffer).first(kFirstPart), got));
  ASSERT_EQ(got, kFirstPart);
  ASSERT_TRUE(port_->QueuedCount(count));
  EXPECT_EQ(count, kByteValues - kFirstPart);
  ASSERT_TRUE(port_->Read(std::span(buffer).subspan(kFirstPart), got));
  ASSERT_EQ(got, kByteValues - kFirstPart);
  EXPECT_TRUE(std::equal(all.begin(), all.end(), buffer.begin()));
}

TEST_F(TermiosPortTest, PurgeDropsBytesHeldByThePortAndByTheKernel) {
  const std::vector<uint8_t> before(10, 0x11);
  DeviceSends(before, before.size());  // now in the port's own queue

  const std::vector<uint8_t> pending(20, 0x22);
  ASSERT_TRUE(pty_.Send(pending));
  pollfd p{port_->EventDescriptor(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, kPatienceMs), 1) << "the kernel should hold the new bytes";

  ASSERT_TRUE(port_->PurgeReceive());
  uint32_t count = 1;
  ASSERT_TRUE(port_->QueuedCount(count));
  EXPECT_EQ(count, 0u);

  const std::vector<uint8_t> after{0x33, 0x44, 0x55};
  DeviceSends(after, after.size());
  EXPECT_EQ(ReadAll(), after);
}

TEST_F(TermiosPortTest, SecondOpeningFailsWhileTheFirstIsOpen) {
  std::string error;
  EXPECT_EQ(OpenTermiosPort(pty_.SlavePath(), error), nullptr);
  EXPECT_NE(error.find(std::strerror(EBUSY)), std::string::npos) << error;

  // The refused opening took nothing from the first: it still works and
  // still holds the device.
  const std::vector<uint8_t> bytes{1, 2, 3};
  ASSERT_TRUE(port_->Write(bytes));
  EXPECT_EQ(pty_.Receive(bytes.size()), bytes);
  EXPECT_EQ(OpenTermiosPort(pty_.SlavePath(), error), nullptr);

  port_.reset();
  port_ = OpenTermiosPort(pty_.SlavePath(), error);
  EXPECT_NE(port_, nullptr) << error;
}

TEST(TermiosPortOpening, FailuresGiveTheSystemsReason) {
  struct Case {
    const char* path;
    int err;
  };
  const Case cases[] = {
      {"/dev/tavo-no-such-device", ENOENT},
      {"/dev/null", ENOTTY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_EQ(OpenTermiosPort(c.path, error), nullptr);
    EXPECT_NE(error.find(std::strerror(c.err)), std::string::npos) << error;
  }
}

TEST_F(TermiosPortTest, ModemLineCallsFailHarmlesslyOnAPty) {
  for (const bool on : {false, true}) {
    EXPECT_FALSE(port_->SetDtr(on));
    EXPECT_FALSE(port_->SetRts(on));
  }
  const std::vector<uint8_t> bytes{0x7E, 0x00, 0x81};
  ASSERT_TRUE(port_->Write(bytes));
  EXPECT_EQ(pty_.Receive(bytes.size()), bytes);
  DeviceSends(bytes, bytes.size());
  EXPECT_EQ(ReadAll(), bytes);
}

TEST_F(TermiosPortTest, WaitForDataReturnsWhenEnoughArriveWhileWaiting) {
  constexpr uint32_t kPieces = 8;
  const uint64_t sleepsBefore = Termios().WaitSleeps();
  std::jthread device([this] {
    for (uint32_t i = 0; i < kPieces; ++i) {
      const uint8_t byte = static_cast<uint8_t>(i);
      if (!pty_.Send(std::span(&byte, 1))) return;
      std::this_thread::sleep_for(milliseconds(2));  // spreads the arrivals; nothing is timed
    }
  });
  ASSERT_TRUE(port_->WaitForData(kPieces - 1, kPatience));
  device.join();
  uint32_t count = 0;
  ASSERT_TRUE(port_->QueuedCount(count));
  EXPECT_EQ(count, kPieces);
  // Each sleep ends with new input or the deadline: at most one per arrival and one more.
  EXPECT_LE(Termios().WaitSleeps() - sleepsBefore, kPieces + 1);
}

TEST_F(TermiosPortTest, WaitForDataTimesOutOnTooFewBytesWithoutSpinning) {
  const std::vector<uint8_t> bytes{0xA5, 0x5A, 0x0F};
  DeviceSends(bytes, bytes.size());
  const uint64_t sleepsBefore = Termios().WaitSleeps();

  EXPECT_FALSE(port_->WaitForData(bytes.size(), kShortWait));

  // Queued but too few bytes did not wake the wait: it slept once, to its
  // deadline, because the kernel's queue had been emptied into the port's.
  EXPECT_EQ(Termios().WaitSleeps() - sleepsBefore, 1u);
  int inKernel = -1;
  ASSERT_EQ(::ioctl(port_->EventDescriptor(), FIONREAD, &inKernel), 0);
  EXPECT_EQ(inKernel, 0);
  EXPECT_EQ(ReadAll(), bytes);
}

TEST_F(TermiosPortTest, EventDescriptorIsReadableOnlyForNewInput) {
  pollfd p{port_->EventDescriptor(), POLLIN, 0};
  const std::vector<uint8_t> first{1, 2};
  DeviceSends(first, first.size());
  uint32_t count = 0;
  ASSERT_TRUE(port_->QueuedCount(count));
  EXPECT_EQ(::poll(&p, 1, 0), 0) << "readable with only old input queued";

  const uint8_t next = 3;
  ASSERT_TRUE(pty_.Send(std::span(&next, 1)));
  EXPECT_EQ(::poll(&p, 1, kPatienceMs), 1);
  ASSERT_TRUE(port_->QueuedCount(count));
  EXPECT_EQ(count, first.size() + 1);
  EXPECT_EQ(::poll(&p, 1, 0), 0);
}

TEST_F(TermiosPortTest, ReceiveQueueKeepsTheOldestBytesUpToItsLimit) {
  constexpr size_t kLimit = ReceiveQueue::kLimit;
  constexpr size_t kOverflow = 3 * kChunk;
  constexpr uint8_t kPatternLength = 251;  // prime, so that an offset shift shows
  std::vector<uint8_t> stream(kLimit + kOverflow);
  for (size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<uint8_t>(i % kPatternLength);

  std::atomic<bool> done = false;
  bool sent = false;
  std::jthread device([&] {
    sent = pty_.Send(stream);
    done = true;
  });
  // The port keeps draining the kernel while the device sends.
  while (!done) port_->WaitForData(kLimit, kShortWait);
  device.join();
  ASSERT_TRUE(sent);

  const std::vector<uint8_t> kept = ReadAll();
  ASSERT_EQ(kept.size(), kLimit);
  EXPECT_TRUE(std::equal(kept.begin(), kept.end(), stream.begin()));
}

TEST_F(TermiosPortTest, WriteGivesUpWhenTheDeviceTakesNothing) {
  // The test reads nothing from the master, so the pty fills up and stays full.
  const std::vector<uint8_t> large(ReceiveQueue::kLimit, 0x5A);
  EXPECT_FALSE(port_->Write(large));

  // The port still works once the far end reads again: after the part of the
  // large write that the driver took comes what is written next.
  EXPECT_EQ(pty_.Receive(kChunk).size(), kChunk);
  const std::vector<uint8_t> marker{9, 8, 7};
  ASSERT_TRUE(port_->Write(marker));
  const std::vector<uint8_t> rest = pty_.ReceiveUntil(marker, large.size());
  ASSERT_GE(rest.size(), marker.size());
  EXPECT_TRUE(std::equal(marker.begin(), marker.end(), rest.end() - marker.size()));
  EXPECT_TRUE(
      std::all_of(rest.begin(), rest.end() - marker.size(), [](uint8_t b) { return b == 0x5A; }));
}

// Closing the master hangs the slave up, as unplugging an adapter does.
TEST(TermiosPortVanished, EveryCallFailsWithoutHarm) {
  using Call = std::function<bool(CommPort&)>;
  const std::vector<uint8_t> bytes{1, 2, 3};
  const std::pair<const char*, Call> calls[] = {
      {"GetSettings",
       [](CommPort& p) {
         PortSettings s;
         return p.GetSettings(s);
       }},
      {"SetSettings",
       [](CommPort& p) {
         return p.SetSettings({19200, 8, kNoParity, kOneStopBit, false, false});
       }},
      {"SetQueueSizes", [](CommPort& p) { return p.SetQueueSizes(1, 1); }},
      {"PurgeReceive", [](CommPort& p) { return p.PurgeReceive(); }},
      {"QueuedCount",
       [](CommPort& p) {
         uint32_t n;
         return p.QueuedCount(n);
       }},
      {"Read",
       [](CommPort& p) {
         std::array<uint8_t, kChunk> b{};
         uint32_t got = 0;
         return p.Read(b, got);
       }},
      {"Write", [&](CommPort& p) { return p.Write(bytes); }},
      {"SetDtr", [](CommPort& p) { return p.SetDtr(true); }},
      {"WaitForData", [](CommPort& p) { return p.WaitForData(0, kShortWait); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    std::string error;
    std::unique_ptr<CommPort> port = OpenTermiosPort(pty.SlavePath(), error);
    ASSERT_NE(port, nullptr) << error;
    pty.CloseMaster();
    EXPECT_FALSE(call(*port));
    uint32_t count = 0;
    EXPECT_FALSE(port->QueuedCount(count));  // and the port stays dead
    // ... and says so, with the reason, so a writer tells it from a silence.
    EXPECT_TRUE(port->LastError().lost);
    EXPECT_NE(port->LastError().reason.find("gone away"), std::string::npos)
        << port->LastError().reason;

    // A dead port's wait lasts its time-out, so that a caller polling it sleeps.
    auto& termios = dynamic_cast<TermiosPort&>(*port);
    const uint64_t sleepsBefore = termios.WaitSleeps();
    EXPECT_FALSE(port->WaitForData(0, kShortWait));
    EXPECT_EQ(termios.WaitSleeps() - sleepsBefore, 1u);
  }
}

}  // namespace
}  // namespace tavo
