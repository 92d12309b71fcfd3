// ssh:// boards against a real sshd started here on loopback, with host and
// user keys made for the test: tavo-sim boards on the "far" side, reached
// through the far machine's own tavo. The system's sshd and ~/.ssh are never
// used: the client's configuration is TAVO_SSH's -F file.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/writer_profile.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/skip_unless.h"
#include "tests/support/text_files.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::tavo::testing::ChildProcess;

constexpr const char* kSshd = "/usr/sbin/sshd";
constexpr const char* kSshKeygen = "/usr/bin/ssh-keygen";
constexpr const char* kSsh = "/usr/bin/ssh";
constexpr const char* kNotFound =
    ": tavo not found: install the tavo-cli package there, or --remote-tavo PATH";

int FreeTcpPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
  ::close(s);
  return ntohs(a.sin_port);
}

bool Listening(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

bool Alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// The ssh client that `parent` started, by /proc: its child named ssh.
pid_t SshChildOf(pid_t parent) {
  for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadAll(e.path() / "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || stat.find("(ssh)") == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) return std::stoi(name);
  }
  return -1;
}

class SshWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVO_SKIP_UNLESS(::tavo::testing::ArePrograms({TAVO_CLI_EXE, TAVO_SIM_EXE}),
                     "tavo or tavo-sim is not built");
    for (const char* tool : {kSshd, kSshKeygen, kSsh}) {
      TAVO_SKIP_UNLESS(fs::exists(tool), std::string(tool) +
                                             " is missing: install openssh-server and "
                                             "openssh-client (tools/install-deps)");
    }
    dir_ = NewScratchFolder("tavo-ssh");
    // sshd keeps its privilege separation in this folder, and refuses to
    // start without it.
    std::error_code ignored;
    fs::create_directories("/run/sshd", ignored);
    ASSERT_TRUE(Keygen("host") && Keygen("other-host") && Keygen("user"));
    fs::copy_file(dir_ / "user.pub", dir_ / "authorized_keys");
    ::chmod((dir_ / "authorized_keys").c_str(), 0600);
    fs::create_directories(dir_ / "no-tavo");
    ::setenv("TAVO_SSH", (std::string(kSsh) + " -F " + (dir_ / "ssh_config").string()).c_str(), 1);
    // The far tavo, through a script that leaves its process id behind, so
    // that the test sees whether it is still running.
    std::ofstream far(dir_ / "far-tavo");
    far << "#!/bin/sh\necho $$ >> " << (dir_ / "far.pids").string() << "\nexec " << TAVO_CLI_EXE
        << " \"$@\"\n";
    far.close();
    ::chmod((dir_ / "far-tavo").c_str(), 0755);
  }
  void TearDown() override {
    ::unsetenv("TAVO_SSH");
    sshds_.clear();
    sims_.clear();
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  bool Keygen(const std::string& name) {
    ChildProcess k({kSshKeygen, "-q", "-t", "ed25519", "-N", "", "-f", (dir_ / name).string()},
                   (dir_ / "keygen.err").string());
    return k.Wait(30s) == std::optional<int>(0);
  }

  // A far machine: an sshd on a free loopback port whose shells have
  // `path` as PATH, known to the client as `alias` with `hostKey`.
  void StartMachine(const std::string& alias, const std::string& path,
                    const std::string& knownKey = "host") {
    const int port = FreeTcpPort();
    const fs::path config = dir_ / ("sshd-" + alias + ".conf");
    std::ofstream c(config);
    c << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey " << (dir_ / "host").string()
      << "\nAuthorizedKeysFile " << (dir_ / "authorized_keys").string()
      << "\nPidFile none\nUsePAM no\nPasswordAuthentication no\n"
         "KbdInteractiveAuthentication no\nPubkeyAuthentication yes\nStrictModes no\n"
         "PermitRootLogin prohibit-password\nSetEnv PATH="
      << path << "\n";
    c.close();
    auto sshd = std::make_unique<ChildProcess>(
        std::vector<std::string>{kSshd, "-D", "-e", "-f", config.string()},
        (dir_ / ("sshd-" + alias + ".log")).string());
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!Listening(port) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(Listening(port)) << ReadAll(dir_ / ("sshd-" + alias + ".log"));
    sshds_.push_back(std::move(sshd));
    std::ofstream(dir_ / "ssh_config", std::ios::app)
        << "Host " << alias << "\n  HostName 127.0.0.1\n  Port " << port << "\n  HostKeyAlias "
        << alias << "\n  IdentityFile " << (dir_ / "user").string()
        << "\n  IdentitiesOnly yes\n  UserKnownHostsFile " << (dir_ / "known_hosts").string()
        << "\n  GlobalKnownHostsFile /dev/null\n  StrictHostKeyChecking yes\n  LogLevel ERROR\n";
    std::ofstream(dir_ / "known_hosts", std::ios::app)
        << alias << " " << ReadAll(dir_ / (knownKey + ".pub"));
  }

  std::string FarPath() const {
    return fs::path(TAVO_CLI_EXE).parent_path().string() + ":/usr/bin:/bin";
  }

  // tavo-sim with `boards` boards of `chip`; the URLs in the order they serve.
  std::vector<std::string> StartBoards(const std::string& chip, size_t boards,
                                       const std::string& erase = "200ms") {
    const std::string tag = chip + "-" + std::to_string(sims_.size());
    auto sim = std::make_unique<ChildProcess>(
        std::vector<std::string>{TAVO_SIM_EXE, "--boards", std::to_string(boards), "--board", chip,
                                 "--flash-out", (dir_ / ("flash-" + tag + "-%d.bin")).string(),
                                 "--erase-time", erase},
        (dir_ / ("sim-" + tag + ".err")).string());
    std::vector<std::string> urls;
    for (size_t i = 0; i < boards; ++i) {
      const std::optional<std::string> url = sim->ReadLine(10s);
      if (!url) return {};
      urls.push_back(*url);
    }
    sims_.push_back(std::move(sim));
    return urls;
  }

  fs::path Flash(const std::string& chip, size_t sim, size_t board) const {
    return dir_ /
           ("flash-" + chip + "-" + std::to_string(sim) + "-" + std::to_string(board) + ".bin");
  }

  // tavo-sim writes a board's flash when its connection ends.
  bool WaitForFile(const fs::path& path) const {
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!fs::exists(path) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(20ms);
    }
    return fs::exists(path);
  }

  std::string Decoded(const std::string& chip, const std::string& file) {
    const fs::path image = dir_ / ("image-" + chip + ".bin");
    ChildProcess decode({TAVO_CLI_EXE, "decode", "--chip", chip, file, "-o", image.string()},
                        (dir_ / "decode.err").string());
    decode.ReadAll(30s);
    EXPECT_EQ(decode.Wait(10s), 0) << ReadAll(dir_ / "decode.err");
    return ReadAll(image);
  }

  // The far tavos that were started and are still running.
  std::vector<pid_t> FarTavosRunning() const {
    std::vector<pid_t> running;
    std::ifstream pids(dir_ / "far.pids");
    for (pid_t pid; pids >> pid;) {
      if (Alive(pid)) running.push_back(pid);
    }
    return running;
  }

  bool NoFarTavoLeft() const {
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!FarTavosRunning().empty() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(20ms);
    }
    return FarTavosRunning().empty();
  }

  std::unique_ptr<ChildProcess> Tavo(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {TAVO_CLI_EXE, "write"};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<ChildProcess>(argv, (dir_ / "tavo.err").string());
  }

  std::string Err() const { return ReadAll(dir_ / "tavo.err"); }

  fs::path dir_;
  std::vector<std::unique_ptr<ChildProcess>> sshds_;
  std::vector<std::unique_ptr<ChildProcess>> sims_;
};

// Every chip, its write kernel included, written exact on the far side;
// the single board's ssh client may prompt, so it is no batch run.
TEST_F(SshWrite, EveryChipIsWrittenExactThroughSsh) {
  StartMachine("jig1", FarPath());
  const std::vector<std::string> programs = {"hello_s1.mot", "gap_s3.mot"};
  size_t sim = 0;
  for (const WriterProfile& p : AllProfiles()) {
    const std::string chip = p.deliverable.substr(4);
    SCOPED_TRACE(chip);
    const std::string file = std::string(TAVO_EXAMPLES_DIR) + "/" + programs[sim % programs.size()];
    const std::vector<std::string> urls = StartBoards(chip, 1);
    ASSERT_EQ(urls.size(), 1u);
    std::vector<std::string> args = {"--chip", chip, "--port", "ssh://jig1/" + urls[0]};
    if (p.family == ProtocolFamily::kKernelDownload) {
      args.insert(args.end(),
                  {"--kernel", std::string(TAVO_SIM_KERNELS_DIR) + "/wk" + chip + ".s"});
    }
    args.push_back(file);
    auto tavo = Tavo(args);
    const std::string out = tavo->ReadAll(120s);
    EXPECT_EQ(tavo->Wait(10s), 0) << out << Err();
    EXPECT_NE(out.find("1 of 1 boards written"), std::string::npos) << out;
    ASSERT_TRUE(WaitForFile(Flash(chip, sim, 1)));
    const std::string image = Decoded(chip, file);
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(ReadAll(Flash(chip, sim, 1)).substr(0, image.size()), image);
    ++sim;
  }
}

// Two machines with three boards each and one board here: one connection a
// machine, one summary and one report naming each board's machine and far port; the
// checks and the rate as for local boards.
TEST_F(SshWrite, TwoMachinesWithSeveralBoardsEachInOneRunAndOneReport) {
  StartMachine("jig1", FarPath());
  StartMachine("jig2", FarPath());
  // And a seventh board here, beside them.
  const std::vector<std::string> urls = StartBoards("1653", 7);
  ASSERT_EQ(urls.size(), 7u);
  std::ofstream ports(dir_ / "rack.ports");
  for (size_t i = 0; i < 6; ++i) {
    ports << "ssh://" << (i < 3 ? "jig1" : "jig2") << "/" << urls[i] << "\n";
  }
  ports << urls[6] << "\n";
  ports.close();
  const std::string file = std::string(TAVO_EXAMPLES_DIR) + "/gap_s3.mot";
  auto tavo =
      Tavo({"--chip", "1653", "--ports", (dir_ / "rack.ports").string(), "--verify", "--skip-blank",
            "--rate", "111600", "--retries", "1", "--report", (dir_ / "run.json").string(), file});
  const std::string out = tavo->ReadAll(120s);
  EXPECT_EQ(tavo->Wait(10s), 0) << out << Err();
  EXPECT_NE(out.find("7 of 7 boards written"), std::string::npos) << out;
  const std::string report = ReadAll(dir_ / "run.json");
  EXPECT_EQ(Count(report, "\"result\": {\"ok\": true"), 7u) << report;
  EXPECT_EQ(Count(report, "\"verified\": \"sum\""), 7u) << report;
  EXPECT_EQ(Count(report, "\"rate\": 111600"), 7u) << report;
  EXPECT_EQ(Count(report, "\"units_skipped\": 0"), 0u) << report;
  EXPECT_EQ(Count(out, "書き込み正常終了 at 111600 bit/s"), 7u) << out;
  for (size_t i = 0; i < urls.size(); ++i) {
    const std::string port =
        i == 6 ? urls[i] : std::string("ssh://") + (i < 3 ? "jig1" : "jig2") + "/" + urls[i];
    EXPECT_NE(report.find("\"port\": \"" + port + "\""), std::string::npos) << port;
  }
  for (const char* machine : {"jig1", "jig2"}) {
    EXPECT_EQ(
        Count(ReadAll(dir_ / ("sshd-" + std::string(machine) + ".log")), "Accepted publickey"), 1u)
        << machine;
  }
  const std::string image = Decoded("1653", file);
  for (size_t board = 1; board <= urls.size(); ++board) {
    ASSERT_TRUE(WaitForFile(Flash("1653", 0, board))) << board;
    EXPECT_EQ(ReadAll(Flash("1653", 0, board)).substr(0, image.size()), image) << board;
  }
}

// A stop here (Ctrl-C, a hang-up) and a killed ssh client: the far writes stop by
// their failure path, the boards are named, and no far tavo runs on.
TEST_F(SshWrite, AStopOrAKilledSshClientLeavesNoFarTavoRunningAndNamesTheBoards) {
  StartMachine("jig1", FarPath());
  // 0: the ssh client killed rather than a signal here.
  const int stops[] = {SIGINT, SIGHUP, 0};
  for (size_t sim = 0; sim < std::size(stops); ++sim) {
    const bool killClient = stops[sim] == 0;
    SCOPED_TRACE(killClient ? "ssh client killed" : strsignal(stops[sim]));
    const std::vector<std::string> urls = StartBoards("1653", 2, "30s");
    ASSERT_EQ(urls.size(), 2u);
    auto tavo = Tavo({"--chip", "1653", "--remote-tavo", (dir_ / "far-tavo").string(), "--port",
                      "ssh://jig1/" + urls[0], "--port", "ssh://jig1/" + urls[1],
                      std::string(TAVO_EXAMPLES_DIR) + "/hello_s1.mot"});
    std::string out;
    size_t erasing = 0;
    while (erasing < 2) {
      const std::optional<std::string> line = tavo->ReadLine(60s);
      ASSERT_TRUE(line) << out << Err();
      out += *line + "\n";
      if (line->find("消去中") != std::string::npos) ++erasing;
    }
    ASSERT_EQ(FarTavosRunning().size(), 1u);
    if (killClient) {
      const pid_t ssh = SshChildOf(tavo->Pid());
      ASSERT_GT(ssh, 0);
      ::kill(ssh, SIGKILL);
    } else {
      tavo->Signal(stops[sim]);
    }
    out += tavo->ReadAll(60s);
    EXPECT_EQ(tavo->Wait(10s), 1) << out << Err();
    for (const std::string& url : urls) {
      const std::string row = "ssh://jig1/" + url;
      const std::string said = killClient ? "connection to jig1 lost" : "stopped at erase";
      EXPECT_NE(out.find(row + ": " + said), std::string::npos) << out;
    }
    EXPECT_TRUE(NoFarTavoLeft());
    // Every port there was closed: tavo-sim wrote each board's flash.
    EXPECT_TRUE(WaitForFile(Flash("1653", sim, 1)) && WaitForFile(Flash("1653", sim, 2)));
    fs::remove(dir_ / "far.pids");
  }
}

// A far machine without tavo, a far tavo of another event format and a host
// key that does not match: each named, and no board touched, not even the
// local one beside it.
TEST_F(SshWrite, AMachineThatCannotWriteIsNamedBeforeAnyBoardIsTouched) {
  StartMachine("jig1", FarPath());
  StartMachine("bare", (dir_ / "no-tavo").string());
  StartMachine("liar", FarPath(), "other-host");
  std::ofstream fake(dir_ / "future-tavo");
  fake << "#!/bin/sh\necho '{\"event\": \"hello\", \"format\": 99, \"tavo\": \"9.0.0\"}'\n"
          "cat > /dev/null\n";
  fake.close();
  ::chmod((dir_ / "future-tavo").c_str(), 0755);
  const struct {
    const char* machine;
    std::vector<std::string> options;
    std::string said;
  } cases[] = {
      {"bare", {}, std::string("tavo: bare") + kNotFound},
      {"jig1",
       {"--remote-tavo", (dir_ / "future-tavo").string()},
       "tavo: jig1: the far tavo 9.0.0 writes event format 99, this tavo"},
      {"liar", {}, "Host key verification failed"},
  };
  size_t sim = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.machine);
    const std::vector<std::string> urls = StartBoards("1653", 2);
    ASSERT_EQ(urls.size(), 2u);
    std::vector<std::string> args = {"--chip", "1653",
                                     "--port", "ssh://" + std::string(c.machine) + "/" + urls[0],
                                     "--port", urls[1]};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(std::string(TAVO_EXAMPLES_DIR) + "/hello_s1.mot");
    auto tavo = Tavo(args);
    const std::string out = tavo->ReadAll(60s);
    EXPECT_EQ(tavo->Wait(10s), 1) << out;
    const std::string err = Err();
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    EXPECT_NE(err.find("tavo: no board was touched"), std::string::npos) << err;
    if (std::string(c.machine) == "jig1") {
      EXPECT_NE(err.find("reads event format 1"), std::string::npos) << err;
    }
    // Neither board, far or local, was ever connected to: tavo-sim writes
    // a board's flash when a connection ends.
    EXPECT_FALSE(fs::exists(Flash("1653", sim, 1)));
    EXPECT_FALSE(fs::exists(Flash("1653", sim, 2)));
    ++sim;
  }
}

}  // namespace
}  // namespace tavo::testing
