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
#include "tests/support/skip_unless.h"

namespace tavo::testing {
namespace {

using ::tavo::testing::PrintTo;  // case names, not byte dumps

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// A child with its standard output on a pipe (standard error to ours, for
// the record), killed and reaped at destruction if still running.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
  }
  ~Child() {
    Kill();
    if (out_ >= 0) ::close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Reads standard output until `until` holds for what came, the output
  // ends or `limit` has passed; false in the last two cases.
  bool ReadUntil(const std::function<bool(const std::string&)>& until,
                 SteadyClock::duration limit) {
    const auto deadline = SteadyClock::now() + limit;
    while (!until(out)) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
      if (left <= 0ms || out_ < 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(out_);
        out_ = -1;
        return until(out);
      }
      out.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }
  // The exit status once the child has ended within `limit`; -1 otherwise.
  int Wait(SteadyClock::duration limit) {
    ReadUntil([](const std::string&) { return false; }, limit);
    const auto deadline = SteadyClock::now() + limit;
    int status = 0;
    while (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0) {
      if (SteadyClock::now() > deadline) return -1;
      ::usleep(10'000);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  std::string out;

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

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

  Child sim({TAVO_SIM_EXE, "--board", c.chip, "--listen", "127.0.0.1:0", "--erase-time", "200ms"});
  ASSERT_TRUE(sim.ReadUntil([](const std::string& s) { return Has(s, "\n"); }, 10s));
  const std::string url = sim.out.substr(0, sim.out.find('\n'));
  ASSERT_TRUE(url.starts_with("rfc2217://")) << url;

  std::vector<std::string> argv = {TAVO_CLI_EXE, "write", "--chip", c.chip, "--port", url};
  argv.insert(argv.end(), c.tavoOptions.begin(), c.tavoOptions.end());
  argv.push_back(kLargeProgram);
  Child tavo(argv);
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
      << tavo.out;
  sim.Kill();

  const int status = tavo.Wait(60s);
  EXPECT_TRUE(Has(tavo.out, "\n" + timeOut + "\n")) << tavo.out;
  // Writers that reopen the port for the closing reset find it gone too; the
  // write's failure still decides the status.
  EXPECT_EQ(status, 1) << tavo.out;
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

  Child tavo({TAVO_CLI_EXE, "write", "--chip", "1653", "--port", name, kLargeProgram});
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
  ASSERT_TRUE(inquirySeen) << tavo.out;
  ASSERT_TRUE(
      Has(tavo.out, profile.boot.handshakeOkMessage) ||
      tavo.ReadUntil([&](const std::string& s) { return Has(s, profile.boot.handshakeOkMessage); },
                     10s))
      << tavo.out;
  ::close(master);

  EXPECT_EQ(tavo.Wait(60s), 1) << tavo.out;
  EXPECT_NE(LastLine(tavo.out), profile.boot.doneMessage) << tavo.out;
}

}  // namespace
}  // namespace tavo::testing
