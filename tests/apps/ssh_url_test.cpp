// ssh:// ports: what reaches the ssh command line and the far shell is
// exactly the user, host, port and far port, and nothing can pose as an
// option or a word of its own.
#include "platform/ssh_url.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/comm/system_opener.h"
#include "platform/port_map.h"
#include "tests/support/scratch_folder.h"

namespace tavo::testing {
namespace {

TEST(SshUrl, TakesTheFarMachinesOwnNameOfThePort) {
  const struct {
    const char* url;
    const char* user;
    const char* host;
    int port;
    const char* farPort;
    const char* machine;
  } cases[] = {
      {"ssh://pi@jig1/dev/ttyUSB0", "pi", "jig1", 0, "/dev/ttyUSB0", "pi@jig1"},
      {"ssh://jig1:2222/COM3", "", "jig1", 2222, "COM3", "jig1:2222"},
      {"ssh://jig1/com12", "", "jig1", 0, "com12", "jig1"},
      {"ssh://jig1/rfc2217://127.0.0.1:4001", "", "jig1", 0, "rfc2217://127.0.0.1:4001", "jig1"},
      {"ssh://[fe80::1]:22/dev/ttyACM0", "", "fe80::1", 22, "/dev/ttyACM0", "[fe80::1]:22"},
      {"ssh://jig1/dev/serial/by-id/usb-A_B-if00-port0", "", "jig1", 0,
       "/dev/serial/by-id/usb-A_B-if00-port0", "jig1"},
      // A space or a quote is the far shell's problem only unquoted: it is.
      {"ssh://jig1/dev/odd name'x", "", "jig1", 0, "/dev/odd name'x", "jig1"},
  };
  for (const auto& c : cases) {
    std::string error;
    const std::optional<SshUrl> url = ParseSshUrl(c.url, error);
    ASSERT_TRUE(url) << c.url << ": " << error;
    EXPECT_EQ(url->user, c.user);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->farPort, c.farPort);
    EXPECT_EQ(url->Machine(), c.machine);
  }
}

TEST(SshUrl, RefusesWhatCouldBecomeAnOptionOrAShellWord) {
  for (const char* bad : {
           "ssh://-oProxyCommand=touch%20x/dev/ttyUSB0",  // a host that is an option
           "ssh://-p/dev/ttyUSB0",
           "ssh://-l@jig1/dev/ttyUSB0",   // a user that is an option
           "ssh://a;b@jig1/dev/ttyUSB0",  // shell words in the user
           "ssh://jig1;reboot/dev/ttyUSB0",
           "ssh://jig 1/dev/ttyUSB0",
           "ssh://jig1$(id)/dev/ttyUSB0",
           "ssh://jig1:22x/dev/ttyUSB0",
           "ssh://jig1:0/dev/ttyUSB0",
           "ssh://jig1:65536/dev/ttyUSB0",
           "ssh://jig1:/dev/ttyUSB0",
           "ssh://[fe80::1/dev/ttyUSB0",
           "ssh://[jig1]/dev/ttyUSB0",
           "ssh://jig1",
           "ssh://jig1/",
           "ssh:///dev/ttyUSB0",
           "ssh://jig1/dev/tty\nUSB0",
       }) {
    std::string error;
    EXPECT_FALSE(ParseSshUrl(bad, error)) << bad;
    EXPECT_TRUE(error.starts_with("'")) << error;
  }
}

TEST(SshUrl, AWordQuotedForTheFarShellComesBackAsItself) {
  EXPECT_EQ(ShellQuoted("/dev/ttyUSB0"), "'/dev/ttyUSB0'");
  EXPECT_EQ(ShellQuoted("a'b"), "'a'\\''b'");
  EXPECT_EQ(ShellQuoted("$(reboot) `x` ; |"), "'$(reboot) `x` ; |'");
  EXPECT_EQ(ShellQuoted(""), "''");
}

// comports.conf and --port take ssh:// as a target, checked as strictly.
TEST(SshUrl, ComportsConfMapsACOMNameToAFarBoard) {
  const PortMapParseResult ok = ParsePortMap("COM2 = ssh://pi@jig1/dev/ttyUSB0\n", "c.conf");
  ASSERT_TRUE(ok.ok) << ok.error;
  const PortResolution r = ResolvePortName("COM2", &ok.map, {});
  EXPECT_EQ(r.target, "ssh://pi@jig1/dev/ttyUSB0");
  const PortMapParseResult bad = ParsePortMap("COM2 = ssh://-oX/dev/ttyUSB0\n", "c.conf");
  EXPECT_FALSE(bad.ok);
  EXPECT_TRUE(bad.error.starts_with("c.conf:1: 'ssh://-oX/dev/ttyUSB0' is no ssh://")) << bad.error;
  EXPECT_TRUE(ResolvePortName("ssh://jig1/COM1", nullptr, {}).ok);
  EXPECT_FALSE(ResolvePortName("ssh://jig1", nullptr, {}).ok);
}

// A desktop program's COM button mapped to a far board: the opening says
// what reaches it instead.
TEST(SshUrl, AnOpenerHereSaysAFarBoardIsWrittenByTavo) {
  const std::filesystem::path dir = NewScratchFolder("tavo-ssh-map");
  std::ofstream(dir / "comports.conf") << "COM3 = ssh://pi@jig1/dev/ttyUSB0\n";
  SystemPortOpener opener(dir.string() + "/");
  std::string error;
  EXPECT_EQ(opener.Open("COM3", error), nullptr);
  EXPECT_EQ(error,
            "COM3 stands for ssh://pi@jig1/dev/ttyUSB0, a board behind SSH: tavo write writes it; "
            "a desktop program reaches a far board through rfc2217://");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavo::testing
