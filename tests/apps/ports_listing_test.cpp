// `tavo ports` and the opening failures of `tavo write`, end to end: tavo
// started through a link in a folder whose comports.conf maps some COM names
// (one to a pseudo-terminal, one to a network port, one to a device that is
// not there) and leaves the others to the default order.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/port_map.h"
#include "tests/apps/install_process.h"
#include "tests/support/skip_unless.h"

namespace tavo::install_testing {
namespace {

// A pseudo-terminal pair; the subordinate side is the "device".
class Pty {
 public:
  Pty() {
    main_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (main_ < 0 || ::grantpt(main_) != 0 || ::unlockpt(main_) != 0) return;
    name_ = ::ptsname(main_);
  }
  ~Pty() {
    if (main_ >= 0) ::close(main_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  const std::string& Name() const { return name_; }

 private:
  int main_ = -1;
  std::string name_;
};

class PortsInAFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVO_SKIP_UNLESS(::tavo::testing::IsProgram(TAVO_CLI_EXE), "tavo is not built");
    ASSERT_FALSE(pty.Name().empty());
    folder = work.Path() / "board";
    fs::create_directories(folder);
    fs::create_symlink(TAVO_CLI_EXE, folder / "tavo");
    conf = (folder / "comports.conf").string();
    WriteText(conf,
              "# two mapped, one missing\n"
              "COM2 = " +
                  pty.Name() +
                  "\n"
                  "COM3 = rfc2217://127.0.0.1:4001\n"
                  "COM5 = /dev/ttyUSB97\n");
  }

  Outcome Tavo(const std::vector<std::string>& args) {
    Command c{{(folder / "tavo").string()}};
    c.argv.insert(c.argv.end(), args.begin(), args.end());
    c.env = {{"XDG_CONFIG_HOME", (work.Path() / "config").string()}};
    return RunCommand(c, 60s);
  }

  ScratchFolder work{"tavo-ports-test"};
  Pty pty;
  fs::path folder;
  std::string conf;
};

TEST_F(PortsInAFolder, ListsMappedAndDefaultComNamesFromTheFoldersFile) {
  const Outcome r = Tavo({"ports"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Mapped names, with the line they come from.
  EXPECT_NE(r.out.find("COM2  " + pty.Name() + "  (" + conf + ":2)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("COM3  rfc2217://127.0.0.1:4001  (" + conf + ":3)"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("COM5  /dev/ttyUSB97  (" + conf + ":4)"), std::string::npos) << r.out;
  // Unmapped names take the default order of the devices present here.
  const std::vector<std::string> defaults = DefaultSerialDevices();
  for (int com : {1, 4, 6}) {
    const std::string name = "COM" + std::to_string(com);
    if (static_cast<size_t>(com - 1) < defaults.size()) {
      EXPECT_NE(r.out.find(name + " (default)"), std::string::npos) << name << "\n" << r.out;
    } else {
      EXPECT_EQ(r.out.find(name), std::string::npos) << name << "\n" << r.out;
    }
  }
}

TEST_F(PortsInAFolder, AMalformedFileIsReportedWithItsLine) {
  WriteText(conf, "COM1 = /dev/ttyUSB0\nCOM7 = /dev/ttyUSB1\n");
  const Outcome r = Tavo({"ports"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(conf + ":2:"), std::string::npos) << r.err;
}

// The opening failures users meet, each with what to do about it.
TEST_F(PortsInAFolder, OpeningFailuresSayWhatToDo) {
  const std::string sample = std::string(TAVO_EXAMPLES_DIR) + "/hello_s1.mot";

  const Outcome missing = Tavo({"write", "--chip", "1653", "--port", "COM5", sample});
  EXPECT_EQ(missing.status, 3) << missing.out << missing.err;
  EXPECT_NE(missing.err.find(std::strerror(ENOENT)), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("/dev/ttyUSB97 is not there"), std::string::npos) << missing.err;
  // The desktop programs' own message stays on the status line.
  EXPECT_NE(missing.out.find("ＣＯＭポートオープンできません。終了します。"), std::string::npos);

  const std::vector<std::string> defaults = DefaultSerialDevices();
  if (defaults.size() < 6) {
    const Outcome unmapped = Tavo({"write", "--chip", "1653", "--port", "COM6", sample});
    EXPECT_EQ(unmapped.status, 3) << unmapped.err;
    EXPECT_NE(unmapped.err.find("COM6 stands for no device"), std::string::npos) << unmapped.err;
  }

  // Another program holds the pseudo-terminal, the way a second writer does.
  const int holder = ::open(pty.Name().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  const Outcome busy = Tavo({"write", "--chip", "1653", "--port", "COM2", sample});
  ::close(holder);
  EXPECT_EQ(busy.status, 3) << busy.out << busy.err;
  EXPECT_NE(busy.err.find(std::strerror(EBUSY)), std::string::npos) << busy.err;
  EXPECT_NE(busy.err.find("fuser -v " + pty.Name()), std::string::npos) << busy.err;
}

// A device this user may not open: as root the test runs tavo as another
// user (setpriv) against a device of the group dialout; otherwise it takes
// every permission from its own pseudo-terminal.
TEST_F(PortsInAFolder, PermissionDeniedSaysWhatToDo) {
  const std::string sample = std::string(TAVO_EXAMPLES_DIR) + "/hello_s1.mot";
  std::vector<std::string> argv = {TAVO_CLI_EXE, "write",    "--chip", "1653",
                                   "--port",     pty.Name(), sample};
  const bool root = ::geteuid() == 0;
  if (root) {
    const group* dialout = ::getgrnam("dialout");
    ASSERT_NE(dialout, nullptr) << "no group dialout";
    ASSERT_EQ(::chown(pty.Name().c_str(), 0, dialout->gr_gid), 0) << std::strerror(errno);
    ASSERT_EQ(::chmod(pty.Name().c_str(), 0660), 0);
    argv.insert(argv.begin(),
                {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  } else {
    ASSERT_EQ(::chmod(pty.Name().c_str(), 0), 0);
  }
  const Outcome r = RunCommand(Command(argv), 60s);
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_NE(r.err.find(std::strerror(EACCES)), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("You may not open " + pty.Name()), std::string::npos) << r.err;
  if (root) {
    EXPECT_NE(r.err.find("sudo usermod -aG dialout $USER"), std::string::npos) << r.err;
  }
}

// A device that goes away during the write (here a by-id style link to the
// pseudo-terminal, removed while tavo waits for the board) is named after the
// failure message.
TEST_F(PortsInAFolder, ADeviceThatVanishesDuringTheWriteIsNamed) {
  const fs::path link = work.Path() / "usb-Adapter-if00-port0";
  fs::create_symlink(pty.Name(), link);
  const std::string sample = std::string(TAVO_EXAMPLES_DIR) + "/hello_s1.mot";
  Command c{
      {(folder / "tavo").string(), "write", "--chip", "1653", "--port", link.string(), sample}};
  ChildProcess write(c);
  ASSERT_TRUE(write.Started());
  // Its first status line comes once the port is open and the board reset.
  ASSERT_TRUE(write.ReadLine(60s).has_value());
  fs::remove(link);
  const Outcome r = write.Finish(60s);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("vanished during the write"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(link.string() + " is gone."), std::string::npos) << r.err;
}

}  // namespace
}  // namespace tavo::install_testing
