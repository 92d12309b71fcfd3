// The command-line writer when its line goes away in the middle of a write:
// tavo-sim killed over loopback, and a pseudo-terminal whose other end is
// closed. The writer must end with its time-out message and a failure
// status; every child runs under a time limit, so a hang fails the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "serial/link.h"
#include "shell/writer_profile.h"
#include "tests/support/case_name.h"
#include "tests/support/child_process.h"
#include "tests/support/skip_unless.h"

namespace tavo::testing {
namespace {

using ::tavo::testing::PrintTo;  // case names, not byte dumps

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

std::string LastLine(const std::string& text) {
  std::istringstream lines(text);
  std::string last;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) last = line;
  }
  return last;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

const std::string kLargeProgram = std::string(TAVO_EXAMPLES_DIR) + "/large_s2.mot";

struct KillCase {
  const char* chip;
  std::vector<std::string> tavoOptions;
};

class SimKilledTest : public ::testing::TestWithParam<KillCase> {};

// The board goes away while the blocks are on their way: the writer gets no
// answer to the block in flight and says so.
TEST_P(SimKilledTest, WriteEndsWithTheTimeOutMessageAndStatusOne) {
  TAVO_SKIP_UNLESS(::tavo::testing::ArePrograms({TAVO_CLI_EXE, TAVO_SIM_EXE}),
                   "tavo or tavo-sim is not built");
  const KillCase& c = GetParam();
  const WriterProfile& profile = *FindProfile(c.chip);
  const bool inquiry = profile.family == ProtocolFamily::kInquiry;
  const std::string transfer =
      inquiry ? profile.boot.transferMessage : profile.kernel.transferMessage;
  const std::string timeOut =
      inquiry ? profile.boot.frameTimeoutMessage : profile.kernel.blockTimeoutMessage;

  ChildProcess sim(Command{
      {TAVO_SIM_EXE, "--board", c.chip, "--listen", "127.0.0.1:0", "--erase-time", "200ms"}});
  ASSERT_TRUE(sim.ReadUntil([](const std::string& s) { return Has(s, "\n"); }, 10s));
  const std::string url = sim.Output().substr(0, sim.Output().find('\n'));
  ASSERT_TRUE(url.starts_with("rfc2217://")) << url;

  std::vector<std::string> argv = {TAVO_CLI_EXE, "write", "--chip", c.chip, "--port", url};
  argv.insert(argv.end(), c.tavoOptions.begin(), c.tavoOptions.end());
  argv.push_back(kLargeProgram);
  ChildProcess tavo{Command(argv)};
  // The second showing of the transfer message is the program's, after the
  // kernel's on the kernel-download chips; the inquiry chips show it once.
  const size_t showings = inquiry ? 1 : 2;
  ASSERT_TRUE(tavo.ReadUntil(
      [&](const std::string& s) {
        size_t n = 0;
        for (size_t at = s.find(transfer); at != std::string::npos; at = s.find(transfer, at + 1))
          ++n;
        return n >= showings;
      },
      60s))
      << tavo.Output();
  sim.Kill();

  const std::optional<int> status = tavo.Wait(60s);
  EXPECT_TRUE(Has(tavo.Output(), "\n" + timeOut + "\n")) << tavo.Output();
  // Writers that reopen the port for the closing reset find it gone too; the
  // write's failure still decides the status.
  EXPECT_EQ(status, 1) << tavo.Output();
}

// Sampled: one board a way of writing; the lost peer ends both ways' waits alike.
INSTANTIATE_TEST_SUITE_P(SampledWays, SimKilledTest,
                         ::testing::Values(KillCase{"1653", {}},
                                           KillCase{"3052",
                                                    {"--kernel", std::string(TAVO_SIM_KERNELS_DIR) +
                                                                     "/wk3052.s"}}),
                         [](const auto& info) { return std::string("tavo") + info.param.chip; });

// A scripted board on the master side of a pseudo-terminal: it answers the
// bit-rate matching and the handshake of an inquiry boot program, then
// closes its end when the first inquiry comes.
TEST(PtyClosedTest, WriteEndsWithAFailureStatusWhenThePeerCloses) {
  TAVO_SKIP_UNLESS(::tavo::testing::ArePrograms({TAVO_CLI_EXE, TAVO_SIM_EXE}),
                   "tavo or tavo-sim is not built");
  const WriterProfile& profile = *FindProfile("1653");
  int master = -1;
  int slave = -1;
  char name[128] = {};
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  ::close(slave);  // the writer opens it by name

  ChildProcess tavo(
      Command{{TAVO_CLI_EXE, "write", "--chip", "1653", "--port", name, kLargeProgram}});
  constexpr uint8_t kMatch = 0x00;
  constexpr uint8_t kHandshake = 0x55;
  constexpr uint8_t kHandshakeOk = 0xE6;
  bool inquirySeen = false;
  const auto deadline = SteadyClock::now() + 30s;
  while (!inquirySeen && SteadyClock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    uint8_t bytes[256];
    const ssize_t n = ::read(master, bytes, sizeof bytes);
    if (n <= 0) continue;  // EIO while the writer has the slave closed
    for (ssize_t i = 0; i < n; ++i) {
      if (bytes[i] == kMatch) {
        ASSERT_EQ(::write(master, &kMatch, 1), 1);
      } else if (bytes[i] == kHandshake) {
        ASSERT_EQ(::write(master, &kHandshakeOk, 1), 1);
      } else {
        inquirySeen = true;  // the device inquiry: the write is under way
        break;
      }
    }
  }
  ASSERT_TRUE(inquirySeen) << tavo.Output();
  ASSERT_TRUE(
      Has(tavo.Output(), profile.boot.handshakeOkMessage) ||
      tavo.ReadUntil([&](const std::string& s) { return Has(s, profile.boot.handshakeOkMessage); },
                     10s))
      << tavo.Output();
  ::close(master);

  EXPECT_EQ(tavo.Wait(60s), 1) << tavo.Output();
  EXPECT_NE(LastLine(tavo.Output()), profile.boot.doneMessage) << tavo.Output();
}

}  // namespace
}  // namespace tavo::testing
