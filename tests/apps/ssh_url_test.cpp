// ssh:// ports: what reaches the ssh command line and the far shell is
// exactly the user, host, port and far port, and nothing can pose as an
// option or a word of its own.
#include "platform/ssh_url.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/tavo/remote_write.h"
#include "platform/comm/system_opener.h"
#include "platform/port_map.h"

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

// TAVO_SSH is split as a shell would split it, but no shell runs it.
TEST(SshUrl, TavoSshIsSplitIntoWordsAsAShellWould) {
  using Words = std::vector<std::string>;
  const struct {
    const char* text;
    Words words;
  } cases[] = {
      {"ssh", {"ssh"}},
      {"  ssh   -F  /etc/lab.conf ", {"ssh", "-F", "/etc/lab.conf"}},
      {"ssh -o 'ProxyJump=gw 1' -i \"/home/a b/key\"",
       {"ssh", "-o", "ProxyJump=gw 1", "-i", "/home/a b/key"}},
      {"ssh a\\ b \"q\\\"x\" ''", {"ssh", "a b", "q\"x", ""}},
      // What a shell would expand stays as it is: no shell runs it.
      {"ssh $(reboot) `id` ;", {"ssh", "$(reboot)", "`id`", ";"}},
  };
  for (const auto& c : cases) {
    std::string error;
    const std::optional<Words> words = SplitCommandLine(c.text, error);
    ASSERT_TRUE(words) << c.text << ": " << error;
    EXPECT_EQ(*words, c.words) << c.text;
  }
  for (const char* bad : {"", "   ", "ssh 'open", "ssh \"open"}) {
    std::string error;
    EXPECT_FALSE(SplitCommandLine(bad, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

// A desktop program's COM button mapped to a far board: the opening says
// what reaches it instead.
TEST(SshUrl, AnOpenerHereSaysAFarBoardIsWrittenByTavo) {
  // Built for Windows too: a folder of the test's own name, made afresh.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tavo-ssh-map-test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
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
