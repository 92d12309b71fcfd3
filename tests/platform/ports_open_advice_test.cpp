// What tavo prints under an opening failure (platform/open_advice.h): the
// device is looked at again, and the advice names what to do.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/open_advice.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;

// A successful resolution to `target`, so that the advice under test depends on the opening error
// and not on a failed lookup.
PortResolution Resolved(const std::string& target) {
  PortResolution r;
  r.ok = true;
  r.target = target;
  r.origin = "as given";
  return r;
}

// The tests look for fragments, so the wording around them may change without breaking a test.
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(OpenAdvice, AComNameWithoutALineAsksForOneAndPointsToTavoPorts) {
  PortResolution r;
  r.error = "COM4 has no line in comports.conf and 1 serial device(s) are present";
  // The name could not be resolved, so no device was tried: the resolution's own error is also
  // passed as the opening error, and the target stays empty.
  const std::string advice = OpenFailureAdvice("COM4", r, r.error, {});
  EXPECT_TRUE(Has(advice, "COM4 = /dev/serial/by-id/")) << advice;
  EXPECT_TRUE(Has(advice, "`tavo ports`")) << advice;
}

TEST(OpenAdvice, AMalformedPortMapLineIsToBeCorrected) {
  PortResolution r;
  r.error = "/home/me/.config/tavo/comports.conf:3: 'COM9' is not one of COM1 to COM6";
  // The call has the same shape as for a name without a line; here the error begins with a file
  // and line number, and the advice must send the user to that line instead of asking for a new
  // one.
  EXPECT_TRUE(Has(OpenFailureAdvice("COM1", r, r.error, {}), "Correct that line"));
}

TEST(OpenAdvice, ANetworkPortNamesTheServer) {
  // The target is a URL, so the advice has to be about the server at the other end, not about a
  // device node or its permissions.
  const std::string advice =
      OpenFailureAdvice("COM3", Resolved("rfc2217://10.0.0.5:4001"),
                        "cannot connect to 10.0.0.5:4001: Connection refused", {});
  EXPECT_TRUE(Has(advice, "rfc2217://10.0.0.5:4001")) << advice;
  EXPECT_TRUE(Has(advice, "telnet(rfc2217),tcp,PORT")) << advice;
}

TEST(OpenAdvice, AVanishedDeviceIsNotThereAndByIdNamesAreSuggested) {
  const std::string advice =
      OpenFailureAdvice("COM1", Resolved("/dev/ttyUSB97"), std::strerror(ENOENT), {});
  EXPECT_TRUE(Has(advice, "/dev/ttyUSB97 is not there")) << advice;
  EXPECT_TRUE(Has(advice, "/dev/serial/by-id/")) << advice;
}

TEST(OpenAdvice, ABusyDeviceNamesFuserAndModemManagerWhenItRuns) {
  const std::string error =
      std::string(std::strerror(EBUSY)) + " (another program has the port open)";
  // /dev/null stands in for a busy device because it exists everywhere: a missing path would get
  // the advice for a vanished device. The empty context means that ModemManager is not running.
  const std::string quiet = OpenFailureAdvice("/dev/null", Resolved("/dev/null"), error, {});
  EXPECT_TRUE(Has(quiet, "fuser -v /dev/null")) << quiet;
  EXPECT_FALSE(Has(quiet, "ID_MM_DEVICE_IGNORE")) << quiet;
  AdviceContext withModemManager;
  // Only this flag differs from the call before, so the ModemManager lines must come from the
  // context and not from a look at the machine.
  withModemManager.modemManagerRunning = true;
  const std::string advice =
      OpenFailureAdvice("/dev/null", Resolved("/dev/null"), error, withModemManager);
  EXPECT_TRUE(Has(advice, "ModemManager runs on this machine")) << advice;
  EXPECT_TRUE(Has(advice, "ENV{ID_MM_DEVICE_IGNORE}=\"1\"")) << advice;
  EXPECT_TRUE(Has(advice, "systemctl disable --now ModemManager")) << advice;
}

TEST(OpenAdvice, PermissionDeniedNamesTheGroupToJoinOrTheLoginToRepeat) {
  // The facts are filled in by hand, so the test needs neither a protected device nor a certain
  // user or group.
  PermissionFacts f;
  f.owner = "root";
  f.group = "dialout";
  f.groupMayReadWrite = true;
  const std::string join = PermissionAdvice("/dev/ttyUSB0", f);
  EXPECT_TRUE(Has(join, "You may not open /dev/ttyUSB0.")) << join;
  EXPECT_TRUE(Has(join, "sudo usermod -aG dialout $USER")) << join;
  EXPECT_TRUE(Has(join, "log out and in again")) << join;

  // Added to the group already, but this session is older.
  f.inGroupAtLogin = true;
  const std::string again = PermissionAdvice("/dev/ttyUSB0", f);
  // Joining the group again would change nothing, so usermod must not be suggested here; only a
  // new login makes the membership count.
  EXPECT_TRUE(Has(again, "You are in its group 'dialout'")) << again;
  EXPECT_FALSE(Has(again, "usermod")) << again;

  // A group without read and write permission is no help.
  f = {};
  f.owner = "root";
  f.group = "root";
  // With groupMayReadWrite back at false, joining the group 'root' would not open the device. The
  // advice has to offer a udev rule that changes group and mode instead.
  const std::string owner = PermissionAdvice("/dev/ttyUSB0", f);
  EXPECT_TRUE(Has(owner, "Only 'root' may open it")) << owner;
  EXPECT_TRUE(Has(owner, "GROUP=\"dialout\", MODE=\"0660\"")) << owner;
  EXPECT_FALSE(Has(owner, "usermod -aG root")) << owner;
}

TEST(OpenAdvice, AFileThatIsNoSerialDeviceIsSaidToBeNone) {
  const fs::path file = fs::temp_directory_path() / ("tavo-advice-" + std::to_string(getpid()));
  // The file has to exist, or the advice would be that the device is not there.
  std::ofstream(file) << "x";
  const std::string advice =
      OpenFailureAdvice("COM1", Resolved(file.string()),
                        std::string(std::strerror(ENOTTY)) + " (not a serial device)", {});
  EXPECT_TRUE(Has(advice, "is not a serial device")) << advice;
  fs::remove(file);
}

TEST(OpenAdvice, VanishedDuringAWriteOnlyWhenTheDeviceIsGone) {
  EXPECT_TRUE(Has(VanishedDeviceAdvice("/dev/ttyUSB97"), "/dev/ttyUSB97 is gone"));
  // An empty string means there is nothing to add: /dev/null still exists, and a network URL names
  // no node that could vanish.
  EXPECT_EQ(VanishedDeviceAdvice("/dev/null"), "");
  EXPECT_EQ(VanishedDeviceAdvice("rfc2217://127.0.0.1:4001"), "");
}

TEST(OpenAdvice, ModemManagerIsFoundByItsProcessName) {
  const fs::path proc = fs::temp_directory_path() / ("tavo-proc-" + std::to_string(getpid()));
  fs::create_directories(proc / "1");
  fs::create_directories(proc / "self");
  std::ofstream(proc / "1/comm") << "systemd\n";
  std::ofstream(proc / "self/comm") << "ModemManager\n";  // not a process number
  // Process 1 has another name, and the matching name under self does not count, so nothing is
  // found yet.
  EXPECT_FALSE(ModemManagerRunning(proc.string()));
  fs::create_directories(proc / "812");
  std::ofstream(proc / "812/comm") << "ModemManager\n";
  EXPECT_TRUE(ModemManagerRunning(proc.string()));
  fs::remove_all(proc);
  // With the whole directory gone the answer is no, not an exception.
  EXPECT_FALSE(ModemManagerRunning(proc.string()));
}

}  // namespace
}  // namespace tavo
