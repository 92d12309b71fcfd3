// The COM port's input event, on a real COM port of wine: one mapped to a
// pseudo-terminal whose far end (tests/windows/pty_echo.py) sends back every
// byte it receives. tests/windows/end_to_end.sh runs it with the port's name
// in TAVO_ECHO_COM_PORT, twice: with tests/windows/pty_modem_status.c loaded
// into wine, where the pty tells modem lines as a serial device does and the
// wait for input is kept, and without, where wine ends that wait at once
// (ComPortEvent.*Slices*). Built for Windows only.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/comm/win32_port.h"
#include "tests/support/skip_unless.h"

namespace tavo {
namespace {

constexpr auto kEchoWait = std::chrono::seconds(5);
constexpr DWORD kEchoWaitMs = 5000;

bool IsSet(intptr_t event, DWORD waitMs) {
  return WaitForSingleObject(reinterpret_cast<HANDLE>(event), waitMs) == WAIT_OBJECT_0;
}

class ComPortEvent : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* name = std::getenv("TAVO_ECHO_COM_PORT");
    TAVO_SKIP_UNLESS(name != nullptr, "no COM port with an echoing far end (TAVO_ECHO_COM_PORT)");
    std::string error;
    port_ = OpenWin32Port(name, error);
    ASSERT_NE(port_, nullptr) << name << ": " << error;
  }

  // Reads until `count` bytes have come, or the echo's wait has passed.
  std::vector<uint8_t> ReadEcho(size_t count) {
    std::vector<uint8_t> got;
    while (got.size() < count && port_->WaitForData(0, kEchoWait)) {
      uint8_t chunk[1024];
      uint32_t n = 0;
      if (!port_->Read(chunk, n)) break;
      got.insert(got.end(), chunk, chunk + n);
    }
    return got;
  }

  std::unique_ptr<CommPort> port_;
};

// What the desktop programs wait on instead of asking the port in slices:
// set by input the port has not yet fetched, and by nothing else.
TEST_F(ComPortEvent, IsSetByNewInputOnly) {
  const InputReadiness readiness = port_->Readiness();
  ASSERT_EQ(readiness.kind, InputReadiness::Kind::kEventHandle);
  uint32_t queued = 1;
  ASSERT_TRUE(port_->QueuedCount(queued));
  EXPECT_EQ(queued, 0u);
  EXPECT_FALSE(IsSet(readiness.handle, 0));

  const uint8_t data[] = {0x42, 0x43};
  ASSERT_TRUE(port_->Write(std::span<const uint8_t>(data, 1)));
  EXPECT_TRUE(IsSet(readiness.handle, kEchoWaitMs));
  ASSERT_TRUE(port_->WaitForData(0, kEchoWait));
  ASSERT_TRUE(port_->QueuedCount(queued));
  EXPECT_EQ(queued, 1u);
  // Fetched, not yet read: no longer new.
  EXPECT_FALSE(IsSet(readiness.handle, 0));

  // Input that arrives while nobody asks the port still sets it.
  ASSERT_TRUE(port_->Write(std::span<const uint8_t>(data + 1, 1)));
  Sleep(200);
  EXPECT_TRUE(IsSet(readiness.handle, 0));
  ASSERT_TRUE(port_->QueuedCount(queued));
  EXPECT_EQ(queued, 2u);
  EXPECT_FALSE(IsSet(readiness.handle, 0));

  uint8_t got[4] = {};
  uint32_t n = 0;
  ASSERT_TRUE(port_->Read(got, n));
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(got[0], 0x42);
  EXPECT_EQ(got[1], 0x43);
  EXPECT_FALSE(IsSet(readiness.handle, 0));

  // Echoed input that is purged unread is not new input either.
  ASSERT_TRUE(port_->Write(std::span<const uint8_t>(data, 1)));
  EXPECT_TRUE(IsSet(readiness.handle, kEchoWaitMs));
  Sleep(200);
  ASSERT_TRUE(port_->PurgeReceive());
  EXPECT_FALSE(IsSet(readiness.handle, 0));
  ASSERT_TRUE(port_->QueuedCount(queued));
  EXPECT_EQ(queued, 0u);
  // All along, the wait for input was kept.
  EXPECT_EQ(port_->Readiness().kind, InputReadiness::Kind::kEventHandle);
}

// The overlapped reads and writes carry every byte value, in order, in
// frames larger than one read of the device, and a read of nothing returns
// at once with nothing.
TEST_F(ComPortEvent, ReadsAndWritesEveryByteExactly) {
  uint8_t none[8];
  uint32_t n = 1;
  ASSERT_TRUE(port_->Read(none, n));
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(port_->WaitForData(0, std::chrono::milliseconds(50)));

  std::vector<uint8_t> sent(6000);
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i * 7 + i / 256);
  ASSERT_TRUE(port_->Write(sent)) << port_->LastError().reason;
  EXPECT_EQ(ReadEcho(sent.size()), sent);
}

// A device that ends the wait without a character (wine's pty, which has no
// modem lines): the port stops offering the event, rather than leave one set
// for nothing on which a watcher would wake again and again, and the
// readiness is none from then on, for the watcher to ask in slices.
TEST_F(ComPortEvent, AWaitTheDeviceCannotKeepLeavesThePortToSlices) {
  const InputReadiness first = port_->Readiness();
  ASSERT_EQ(first.kind, InputReadiness::Kind::kEventHandle);
  EXPECT_TRUE(IsSet(first.handle, kEchoWaitMs));
  uint32_t queued = 1;
  ASSERT_TRUE(port_->QueuedCount(queued));
  EXPECT_EQ(queued, 0u);
  EXPECT_EQ(port_->Readiness().kind, InputReadiness::Kind::kNone);
  const uint8_t data[] = {0x13, 0x11, 0x00};
  ASSERT_TRUE(port_->Write(data));
  EXPECT_EQ(ReadEcho(sizeof data), std::vector<uint8_t>(data, data + sizeof data));
  EXPECT_EQ(port_->Readiness().kind, InputReadiness::Kind::kNone);
}

}  // namespace
}  // namespace tavo
