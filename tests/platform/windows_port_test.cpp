// What COM names mean on Windows, and the Win32 port's refusals. Built for
// Windows only (the tests run under wine).
#include <gtest/gtest.h>

#include <string>

#include "platform/comm/system_opener.h"
#include "platform/comm/win32_port.h"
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

}  // namespace
}  // namespace tavo
