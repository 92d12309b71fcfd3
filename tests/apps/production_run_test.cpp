// tavo write on a rack of tavo-sim boards as production runs go wrong: a
// second run started on a rack the first is writing, two runs with one report
// path, a serial device another program has locked, ser2net serving another
// connection, a closed terminal (SIGHUP), and a board lost mid-write whose retry
// cannot reopen it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/skip_unless.h"
#include "tests/support/text_files.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::tavo::testing::ChildProcess;

class ProductionRun : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVO_SKIP_UNLESS(::tavo::testing::ArePrograms({TAVO_CLI_EXE, TAVO_SIM_EXE}),
                     "tavo or tavo-sim is not built");
  }
  void TearDown() override {
    if (sim_) {
      sim_->Signal(SIGTERM);
      sim_->Wait(10s);
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // tavo-sim serving `boards` boards of the 1653; their URLs in urls_.
  bool StartBoards(size_t boards, const std::vector<std::string>& more) {
    std::vector<std::string> argv = {TAVO_SIM_EXE, "--boards", std::to_string(boards),
                                     "--board",    "1653",     "--verbose"};
    argv.insert(argv.end(), more.begin(), more.end());
    sim_ = std::make_unique<ChildProcess>(argv, (dir_ / "sim.err").string());
    for (size_t i = 0; i < boards; ++i) {
      const std::optional<std::string> url = sim_->ReadLine(30s);
      if (!url) return false;
      urls_.push_back(*url);
    }
    return true;
  }

  // tavo write into every board with `more` options, started.
  std::unique_ptr<ChildProcess> StartWrite(const std::string& name,
                                           const std::vector<std::string>& more) {
    std::vector<std::string> argv = {TAVO_CLI_EXE, "write", "--chip", "1653"};
    for (const std::string& url : urls_) argv.insert(argv.end(), {"--port", url});
    argv.insert(argv.end(), more.begin(), more.end());
    argv.push_back(std::string(TAVO_EXAMPLES_DIR) + "/hello_s1.mot");
    return std::make_unique<ChildProcess>(argv, (dir_ / (name + ".err")).string());
  }

  // The lines of `run` up to and including the `count`-th that holds `part`.
  static std::string ReadUntil(ChildProcess& run, const std::string& part, size_t count = 1) {
    std::string out;
    while (count > 0) {
      const std::optional<std::string> line = run.ReadLine(60s);
      if (!line) break;
      out += *line + "\n";
      if (line->find(part) != std::string::npos) --count;
    }
    return out;
  }

  std::vector<std::string> HiddenFiles() const {
    std::vector<std::string> hidden;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".")) hidden.push_back(name);
    }
    return hidden;
  }

  fs::path dir_ = NewScratchFolder("tavo-production");
  std::unique_ptr<ChildProcess> sim_;
  std::vector<std::string> urls_;
};

// The second run is told at once that another writer has the boards: it
// waits for none of them (its retries are not spent), writes nothing over
// them, and its report does not replace the first run's: both are kept.
TEST_F(ProductionRun, ASecondRunOnABusyRackFailsItsBoardsAsInUseAndBothReportsAreKept) {
  ASSERT_TRUE(StartBoards(2, {"--erase-time", "3s"})) << ReadAll(dir_ / "sim.err");
  const std::string report = (dir_ / "run.json").string();
  auto first = StartWrite("first", {"--report", report});
  std::string firstOut = ReadUntil(*first, "内部ＲＯＭ消去中", 2);
  auto second = StartWrite("second", {"--retries", "3", "--report", report});
  const std::string secondOut = second->ReadAll(60s);
  EXPECT_EQ(second->Wait(10s), 3) << secondOut << ReadAll(dir_ / "second.err");
  EXPECT_EQ(Count(secondOut, ": in use by another writer: "), 2u) << secondOut;
  EXPECT_EQ(Count(secondOut, "another writer has the board"), 4u) << secondOut;
  EXPECT_EQ(secondOut.find("retry"), std::string::npos) << secondOut;
  firstOut += first->ReadAll(60s);
  EXPECT_EQ(first->Wait(10s), 0) << firstOut << ReadAll(dir_ / "first.err");
  EXPECT_NE(firstOut.find("2 of 2 boards written"), std::string::npos) << firstOut;
  EXPECT_EQ(Count(ReadAll(dir_ / "sim.err"), "refused a second client: busy"), 2u);

  // The second run ended first and took the path; the first went beside it.
  const std::string kept = (dir_ / "run-2.json").string();
  EXPECT_NE(ReadAll(dir_ / "first.err")
                .find(report +
                      " appeared during the run and is kept; "
                      "the report is " +
                      kept),
            std::string::npos)
      << ReadAll(dir_ / "first.err");
  const std::string secondReport = ReadAll(report);
  EXPECT_EQ(Count(secondReport, "\"kind\": \"in use by another writer\""), 4u) << secondReport;
  EXPECT_EQ(Count(secondReport, "\"retries\": 0"), 2u) << secondReport;
  EXPECT_EQ(Count(ReadAll(kept), "\"result\": {\"ok\": true"), 2u) << ReadAll(kept);
  EXPECT_TRUE(HiddenFiles().empty());
}

// A ports file of one line names one port, which may be traced as --port is.
TEST_F(ProductionRun, AOnePortPortsFileIsTraced) {
  ASSERT_TRUE(StartBoards(1, {"--erase-time", "0s"})) << ReadAll(dir_ / "sim.err");
  std::ofstream(dir_ / "one.ports") << urls_[0] << "\n";
  ChildProcess run(
      {TAVO_CLI_EXE, "write", "--chip", "1653", "--ports", (dir_ / "one.ports").string(), "--trace",
       std::string(TAVO_EXAMPLES_DIR) + "/hello_s1.mot"},
      (dir_ / "run.err").string());
  const std::string out = run.ReadAll(60s);
  EXPECT_EQ(run.Wait(10s), 0) << out << ReadAll(dir_ / "run.err");
  EXPECT_NE(ReadAll(dir_ / "run.err").find("DTR"), std::string::npos) << ReadAll(dir_ / "run.err");
}

// A device another careful program holds (its advisory lock) is in use
// too: not retried, not opened behind that program's back.
TEST_F(ProductionRun, ALockedDeviceIsInUseAndNotRetried) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string device = ::ttyname(slave);
  ASSERT_EQ(::flock(slave, LOCK_EX | LOCK_NB), 0);
  ChildProcess run({TAVO_CLI_EXE, "write", "--chip", "1653", "--port", device, "--retries", "2",
                    std::string(TAVO_EXAMPLES_DIR) + "/hello_s1.mot"},
                   (dir_ / "run.err").string());
  const std::string out = run.ReadAll(60s);
  EXPECT_EQ(run.Wait(10s), 3) << out << ReadAll(dir_ / "run.err");
  EXPECT_NE(out.find(device + ": in use by another writer: "), std::string::npos) << out;
  EXPECT_NE(out.find("(in use by another writer at port opening: "), std::string::npos) << out;
  EXPECT_EQ(out.find("retry"), std::string::npos) << out;
  ::close(slave);
  ::close(master);
}

// ser2net as the production chapter sets it up (kickolduser: false) keeps a
// second connection out; the writer that finds it so fails the board as in
// use at once, whatever moment of the opening the server says it.
TEST_F(ProductionRun, Ser2netServingAnotherConnectionIsInUse) {
  const std::string ser2net = TAVO_SER2NET;
  if (ser2net.empty() || ::access(ser2net.c_str(), X_OK) != 0) {
    const char* all = std::getenv("TAVO_REQUIRE_ALL_TESTS");
    if (all != nullptr && std::string(all) == "1") GTEST_FAIL() << "ser2net missing";
    GTEST_SKIP() << "ser2net missing (package ser2net)";
  }
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string device = ::ttyname(slave);
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const uint16_t port = ntohs(address.sin_port);
  ::close(listener);  // free again for ser2net
  std::ofstream(dir_ / "ser2net.yaml") << "connection: &board\n"
                                       << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port
                                       << "\n  options:\n    kickolduser: false\n"
                                       << "  connector: serialdev," << device << ",9600n81,local\n";
  ChildProcess server({ser2net, "-n", "-u", "-c", (dir_ / "ser2net.yaml").string(), "-P",
                       (dir_ / "ser2net.pid").string()},
                      (dir_ / "ser2net.log").string());
  // The other writer's connection, held for the whole test.
  int other = -1;
  for (int i = 0; i < 100 && other < 0; ++i) {
    std::this_thread::sleep_for(50ms);
    other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(other, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(other);
      other = -1;
    }
  }
  ASSERT_GE(other, 0) << ReadAll(dir_ / "ser2net.log");
  std::this_thread::sleep_for(200ms);
  const std::string url = "rfc2217://127.0.0.1:" + std::to_string(port);
  // Where in the opening ser2net says so varies from run to run.
  for (int run = 0; run < 5; ++run) {
    ChildProcess tavo({TAVO_CLI_EXE, "write", "--chip", "1653", "--port", url, "--retries", "2",
                       std::string(TAVO_EXAMPLES_DIR) + "/hello_s1.mot"},
                      (dir_ / "run.err").string());
    const std::string out = tavo.ReadAll(60s);
    EXPECT_EQ(tavo.Wait(10s), 3) << out;
    EXPECT_NE(out.find(url + ": in use by another writer: "), std::string::npos) << out;
    EXPECT_NE(out.find("another writer has the board"), std::string::npos) << out;
    EXPECT_EQ(out.find("retry"), std::string::npos) << out;
  }
  ::close(other);
  server.Signal(SIGTERM);
  server.Wait(10s);
  ::close(slave);
  ::close(master);
}

// A closed terminal stops the run as Ctrl-C does: every board called
// stopped, the summary printed, the report in place, no temporary file.
TEST_F(ProductionRun, SighupStopsEveryWriteWithTheSummaryAndTheReport) {
  ASSERT_TRUE(StartBoards(2, {"--erase-time", "30s"})) << ReadAll(dir_ / "sim.err");
  const fs::path report = dir_ / "run.json";
  auto run = StartWrite("run", {"--report", report.string()});
  std::string out = ReadUntil(*run, "内部ＲＯＭ消去中", 2);
  run->Signal(SIGHUP);
  out += run->ReadAll(60s);
  EXPECT_EQ(run->Wait(10s), 1) << out << ReadAll(dir_ / "run.err");
  EXPECT_NE(out.find("0 of 2 boards written, 2 stopped before the end (the run was stopped)"),
            std::string::npos)
      << out;
  const std::string json = ReadAll(report);
  EXPECT_NE(json.find("\"cancelled\": true"), std::string::npos) << json;
  EXPECT_EQ(Count(json, "\"status\": \"stopped\""), 2u) << json;
  EXPECT_TRUE(HiddenFiles().empty());
  // An ordinary file, not the temporary file's 0600.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(report.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

// The board was touched (erased, half written), so the run is no "port not
// opened" (exit 3): it exits 1, and the outcome names both tries and keeps
// what the first one wrote.
TEST_F(ProductionRun, ABoardLostMidWriteThenNotReopenedFailsNamingBothTries) {
  ASSERT_TRUE(StartBoards(1, {"--erase-time", "0s", "--disconnect-after", "400"}))
      << ReadAll(dir_ / "sim.err");
  const fs::path report = dir_ / "run.json";
  auto run = StartWrite("run", {"--retries", "1", "--report", report.string()});
  std::string out = ReadUntil(*run, "retry 1 of 1 in 1 s after port lost at data block");
  // The server goes away before the retry: the board cannot be reopened.
  sim_->Signal(SIGTERM);
  EXPECT_EQ(sim_->Wait(10s), 0);
  sim_.reset();
  // The lost board's message with its English line, as one board's run prints it.
  EXPECT_NE(out.find(": TIME OUT Err1 (No answer to a block within its time limit"),
            std::string::npos)
      << out;
  out += run->ReadAll(60s);
  EXPECT_EQ(run->Wait(10s), 1) << out << ReadAll(dir_ / "run.err");
  EXPECT_NE(out.find("(port lost at data block 3: the server closed the connection, then not "
                     "reopened)"),
            std::string::npos)
      << out;
  const std::string json = ReadAll(report);
  EXPECT_NE(json.find("{\"port\": \"" + urls_[0] + "\", \"resolved\": \"" + urls_[0] + "\""),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"summary\": \"port lost at data block 3: the server closed the "
                      "connection, then not reopened\""),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"bytes_written\": 256"), std::string::npos) << json;
  // Every line the run printed of the board is in its record, in order.
  size_t at = 0;
  for (const std::string& line :
       {std::string("ファイル転送－＞ＣＰＵボード"),
        std::string("retry 1 of 1 in 1 s after port lost at data block 3"),
        std::string("cannot open: ")}) {
    at = json.find("\"text\": \"" + line, at);
    EXPECT_NE(at, std::string::npos) << line << " is not in the report: " << json;
    if (at == std::string::npos) break;
  }
  EXPECT_EQ(json.find("\"status\": \"TIME OUT Err1\""), std::string::npos)
      << "the status is the last try's own: " << json;
}

}  // namespace
}  // namespace tavo::testing
