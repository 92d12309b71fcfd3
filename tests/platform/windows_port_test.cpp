// What COM names mean on Windows, the Win32 port's refusals, and the event
// that stands for a network port's input. Built for Windows only (the tests
// run under wine).
#include <gtest/gtest.h>
#include <windows.h>
#include <winsock2.h>

#include <string>

#include "platform/comm/rfc2217_port.h"
#include "platform/comm/system_opener.h"
#include "platform/comm/win32_port.h"
#include "platform/net/socket.h"
#include "platform/open_advice.h"
#include "platform/port_map.h"

namespace tavo {
namespace {

TEST(WindowsPortNames, ComNIsTheWindowsPortUnlessTheMapSaysOtherwise) {
  const PortMapParseResult parsed =
      ParsePortMap("COM1 = \\\\.\\COM12\r\nCOM2 = rfc2217://127.0.0.1:4001\r\n", "comports.conf");
  ASSERT_TRUE(parsed.ok) << parsed.error;
  const std::vector<std::string> defaults = DefaultSerialDevices();
  struct Case {
    const char* name;
    const char* target;
    const char* origin;
  };
  for (const Case& c :
       {Case{"COM1", "\\\\.\\COM12", "comports.conf:1"},
        Case{"COM2", "rfc2217://127.0.0.1:4001", "comports.conf:2"},
        Case{"COM3", "\\\\.\\COM3", "default"}, Case{"com6", "\\\\.\\COM6", "default"},
        Case{"\\\\.\\COM20", "\\\\.\\COM20", "as given"}}) {
    SCOPED_TRACE(c.name);
    const PortResolution r = ResolvePortName(c.name, &parsed.map, defaults);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.target, c.target);
    EXPECT_EQ(r.origin, c.origin);
  }
}

TEST(WindowsPortNames, AMapLineWithALinuxDeviceIsRefusedInWindowsTerms) {
  const PortMapParseResult parsed = ParsePortMap("COM1 = /dev/ttyUSB0\n", "comports.conf");
  EXPECT_FALSE(parsed.ok);
  EXPECT_NE(parsed.error.find("\\\\.\\COMn"), std::string::npos) << parsed.error;
}

// Wine maps COM ports to the Linux serial devices; a COM number far past
// them is not there, and the advice says so in Windows terms.
TEST(Win32Port, AMissingPortFailsWithWindowsAdvice) {
  std::string error;
  EXPECT_EQ(OpenWin32Port("\\\\.\\COM199", error), nullptr);
  PortResolution where;
  where.ok = true;
  where.target = "\\\\.\\COM199";
  EXPECT_EQ(ClassifyOpenFailure(where, error), OpenFailureKind::kMissing) << error;
  const std::string advice = OpenFailureAdvice("COM1", where, error, AdviceContext{});
  EXPECT_NE(advice.find("tavo ports"), std::string::npos) << advice;
  EXPECT_EQ(advice.find("/dev/"), std::string::npos) << advice;
}

TEST(Win32Port, ABusyPortIsToldApartFromAMissingOne) {
  PortResolution where;
  where.ok = true;
  where.target = "\\\\.\\COM3";
  EXPECT_EQ(ClassifyOpenFailure(where, "Access is denied (Windows error 5)"),
            OpenFailureKind::kBusy);
  EXPECT_EQ(OpenFailureReasonText(OpenFailureKind::kBusy), "busy");
}

// A connection over loopback: the port's end and the far end.
struct LoopbackPair {
  net::Socket ours = net::kNoSocket;
  net::Socket theirs = net::kNoSocket;
};

LoopbackPair Connect() {
  LoopbackPair pair;
  const net::Socket listener = net::Open(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (listener == net::kNoSocket ||
      bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    net::Close(listener);
    return pair;
  }
  pair.ours = net::Open(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  connect(pair.ours, reinterpret_cast<sockaddr*>(&address), sizeof address);
  net::Watch w{.socket = listener, .read = true};
  if (net::Wait(std::span<net::Watch>(&w, 1), std::chrono::seconds(5)) > 0) {
    pair.theirs = net::Accept(listener);
  }
  net::Close(listener);
  return pair;
}

bool IsSet(intptr_t event, DWORD waitMs) {
  return WaitForSingleObject(reinterpret_cast<HANDLE>(event), waitMs) == WAIT_OBJECT_0;
}

// What the desktop programs' event loop watches instead of asking the port
// in slices: set by new input only, and not again and again once the
// connection has ended.
TEST(Rfc2217PortEvent, IsSetByNewInputAndNotByInputAlreadyRead) {
  const LoopbackPair pair = Connect();
  ASSERT_NE(pair.theirs, net::kNoSocket) << net::ErrorText(net::LastError());
  Rfc2217Port port(pair.ours);
  const InputReadiness readiness = port.Readiness();
  ASSERT_EQ(readiness.kind, InputReadiness::Kind::kEventHandle);

  uint32_t queued = 1;
  ASSERT_TRUE(port.QueuedCount(queued));
  EXPECT_EQ(queued, 0u);
  EXPECT_FALSE(IsSet(readiness.handle, 0));

  const uint8_t data[] = {0x42, 0x43};
  ASSERT_EQ(net::Send(pair.theirs, std::span<const uint8_t>(data, 1)), 1);
  EXPECT_TRUE(IsSet(readiness.handle, 5000));
  ASSERT_TRUE(port.WaitForData(0, std::chrono::seconds(5)));
  ASSERT_TRUE(port.QueuedCount(queued));
  EXPECT_EQ(queued, 1u);
  EXPECT_FALSE(IsSet(readiness.handle, 0));

  // Input that arrives while the port sleeps (a write's line time) still
  // sets the event.
  ASSERT_EQ(net::Send(pair.theirs, std::span<const uint8_t>(data + 1, 1)), 1);
  Sleep(100);
  EXPECT_TRUE(IsSet(readiness.handle, 0));
  ASSERT_TRUE(port.QueuedCount(queued));
  EXPECT_EQ(queued, 2u);
  EXPECT_FALSE(IsSet(readiness.handle, 0));

  net::Close(pair.theirs);
  EXPECT_TRUE(IsSet(readiness.handle, 5000));
  EXPECT_FALSE(port.QueuedCount(queued));
  EXPECT_TRUE(port.LastError().lost);
  EXPECT_FALSE(IsSet(readiness.handle, 0));
}

}  // namespace
}  // namespace tavo
