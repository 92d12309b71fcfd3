// tavo write with many ports against one tavo-sim serving many boards: every
// board written at once, one board's failure stopping no other, the report
// and the exit status; and a run stopped by SIGTERM midway.
#include "apps/tavo/multi_write.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "apps/tavo/image_digest.h"
#include "apps/tavo/json_report.h"
#include "shell/writer_profile.h"
#include "tests/sim/child_process.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sim::testing::ChildProcess;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(PortList, OnePortALineWithComments) {
  const PortListResult r = ParsePortList(
      "# rack A\n"
      "rfc2217://rack-a:4001\n"
      "  rfc2217://rack-a:4002   # the slow one\r\n"
      "\n"
      "/dev/ttyUSB0");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.ports, (std::vector<std::string>{"rfc2217://rack-a:4001", "rfc2217://rack-a:4002",
                                               "/dev/ttyUSB0"}));
  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {"COM1\nCOM2\nCOM1\n", "line 3: COM1 is named twice"},
      {"COM1 COM2\n", "line 1: one port a line"},
  };
  for (const auto& c : refused) {
    const PortListResult bad = ParsePortList(c.text);
    EXPECT_FALSE(bad.ok) << c.text;
    EXPECT_EQ(bad.error, c.error);
  }
  EXPECT_TRUE(ParsePortList("# nothing here\n").ports.empty());
}

TEST(RunExitStatus, ZeroOnlyWhenAllWereWrittenThreeOnlyForOpeningFailures) {
  const WriteOutcome ok;
  const WriteOutcome notOpened{OutcomeKind::kNotOpened, WriteStep::kOpen, 0, "gone"};
  const WriteOutcome timeOut{OutcomeKind::kTimeout, WriteStep::kErase, 0, {}};
  const WriteOutcome stopped{OutcomeKind::kCancelled, WriteStep::kErase, 0, {}};
  EXPECT_EQ(RunExitStatus({ok, ok}), 0);
  EXPECT_EQ(RunExitStatus({ok, notOpened}), 3);
  EXPECT_EQ(RunExitStatus({notOpened, timeOut, ok}), 1);
  EXPECT_EQ(RunExitStatus({ok, stopped}), 1);
}

TEST(ImageDigest, KnownValues) {
  const std::string abc = "abc";
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(abc.data()), abc.size());
  EXPECT_EQ(Sha256Hex(bytes), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256Hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // 56 bytes: the padding takes a second block.
  const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  EXPECT_EQ(Sha256Hex(std::span(reinterpret_cast<const uint8_t*>(two.data()), two.size())),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  const std::string check = "123456789";
  EXPECT_EQ(Crc32(std::span(reinterpret_cast<const uint8_t*>(check.data()), check.size())),
            0xCBF43926u);
}

TEST(JsonString, EscapesWhatJsonNeedsAndKeepsUtf8) {
  EXPECT_EQ(JsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
  EXPECT_EQ(JsonString("書き込み正常終了"), "\"書き込み正常終了\"");
}

#if defined(TAVO_CLI_EXE) && defined(TAVO_SIM_EXE)

class MultiWriteRun : public ::testing::Test {
 protected:
  void SetUp() override {
    static int runs = 0;
    dir_ = fs::temp_directory_path() /
           ("tavo-multi-" + std::to_string(getpid()) + "-" + std::to_string(++runs));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Starts tavo-sim with `boards` boards and writes their URLs to a ports file.
  std::unique_ptr<ChildProcess> StartBoards(size_t boards, const std::vector<std::string>& more) {
    std::vector<std::string> argv = {
        TAVO_SIM_EXE, "--boards",    std::to_string(boards),          "--board",
        "1653",       "--flash-out", (dir_ / "flash-%d.bin").string()};
    argv.insert(argv.end(), more.begin(), more.end());
    auto sim = std::make_unique<ChildProcess>(argv, (dir_ / "sim.err").string());
    std::ofstream ports(dir_ / "ports");
    ports << "# one board a line\n";
    for (size_t i = 0; i < boards; ++i) {
      const std::optional<std::string> url = sim->ReadLine(10s);
      if (!url) return nullptr;
      urls_.push_back(*url);
      ports << *url << "\n";
    }
    return sim;
  }

  std::vector<uint8_t> Decoded(const std::string& file) {
    ChildProcess decode(
        {TAVO_CLI_EXE, "decode", "--chip", "1653", file, "-o", (dir_ / "image.bin").string()},
        (dir_ / "decode.err").string());
    decode.ReadAll(10s);
    EXPECT_EQ(decode.Wait(10s), 0);
    const std::string bytes = ReadAll(dir_ / "image.bin");
    return {bytes.begin(), bytes.end()};
  }

  fs::path dir_;
  std::vector<std::string> urls_;
};

TEST_F(MultiWriteRun, ExitStatusForUsageErrorsAndPortsThatWillNotOpen) {
  const std::string file = std::string(TAVO_EXAMPLES_DIR) + "/hello_s1.mot";
  const std::string gone1 = (dir_ / "no-tty-1").string();
  const std::string gone2 = (dir_ / "no-tty-2").string();
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"--port", gone1, "--port", gone1}, 2},
      {{"--port", gone1, "--port", gone2, "--retries", "many"}, 2},
      {{"--port", gone1, "--port", gone2, "--trace"}, 2},
      {{"--ports", (dir_ / "no-such-list").string()}, 2},
      {{"--ports", std::string(TAVO_EXAMPLES_DIR) + "/large_s2.mot"}, 2},  // not a ports file
      {{"--port", gone1, "--port", gone2, "--retries", "1"}, 3},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {TAVO_CLI_EXE, "write", "--chip", "1653"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.push_back(file);
    ChildProcess tavo(argv, (dir_ / "tavo.err").string());
    const std::string out = tavo.ReadAll(20s);
    EXPECT_EQ(tavo.Wait(10s), c.status) << c.args.back() << "\n"
                                        << out << ReadAll(dir_ / "tavo.err");
  }
}

TEST_F(MultiWriteRun, SixteenBoardsAtOnceOneOfThemRefusingABlock) {
  constexpr size_t kBoards = 16;
  constexpr size_t kFaulty = 7;
  auto sim = StartBoards(kBoards, {"--erase-time", "1s", "--7:refuse-block", "2"});
  ASSERT_TRUE(sim != nullptr) << ReadAll(dir_ / "sim.err");
  const std::string file = std::string(TAVO_EXAMPLES_DIR) + "/gap_s3.mot";
  ChildProcess tavo({TAVO_CLI_EXE, "write", "--chip", "1653", "--ports", (dir_ / "ports").string(),
                     "--report", (dir_ / "report.json").string(), file},
                    (dir_ / "tavo.err").string());
  const std::string out = tavo.ReadAll(120s);
  EXPECT_EQ(tavo.Wait(10s), 1) << out << ReadAll(dir_ / "tavo.err");
  EXPECT_NE(out.find("15 of 16 boards written, 1 failed"), std::string::npos) << out;

  const std::string report = ReadAll(dir_ / "report.json");
  EXPECT_EQ(Count(report, "\"ok\": true"), kBoards - 1) << report;
  EXPECT_EQ(Count(report, "\"kind\": \"refused\", \"step\": \"data block\", \"block\": 2"), 1u)
      << report;
  EXPECT_EQ(Count(report, "\"retries\": 0"), kBoards) << report;
  EXPECT_NE(report.find("\"exit_status\": 1"), std::string::npos);
  const std::vector<uint8_t> image = Decoded(file);
  ASSERT_FALSE(image.empty());
  EXPECT_NE(report.find("\"size\": " + std::to_string(image.size())), std::string::npos);
  EXPECT_NE(report.find(Sha256Hex(image)), std::string::npos) << report;
  // Every board's record, in the order of the ports file; the faulty one failed.
  size_t at = 0;
  for (size_t i = 0; i < kBoards; ++i) {
    at = report.find("\"port\": \"" + urls_[i] + "\"", at);
    ASSERT_NE(at, std::string::npos) << urls_[i] << "\n" << report;
    const size_t ok = report.find("\"ok\": ", at);
    EXPECT_EQ(report.substr(ok + 6, 4) == "true", i + 1 != kFaulty) << urls_[i];
  }

  sim->Signal(SIGTERM);
  ASSERT_EQ(sim->Wait(10s), 0) << ReadAll(dir_ / "sim.err");
  for (size_t i = 1; i <= kBoards; ++i) {
    SCOPED_TRACE("board " + std::to_string(i));
    const std::string flash = ReadAll(dir_ / ("flash-" + std::to_string(i) + ".bin"));
    ASSERT_GE(flash.size(), image.size());
    const bool holds = std::equal(image.begin(), image.end(), flash.begin(),
                                  [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
    EXPECT_EQ(holds, i != kFaulty);
  }
}

// The cut fires once per tavo-sim run, so a retry finds the link back.
TEST_F(MultiWriteRun, ADroppedNetworkLinkIsAPortLostWithItsReasonAndARetryWritesTheBoard) {
  for (const bool retry : {false, true}) {
    SCOPED_TRACE(retry ? "--retries 1" : "no retries");
    urls_.clear();
    auto sim = StartBoards(2, {"--erase-time", "0s", "--2:disconnect-after", "400"});
    ASSERT_TRUE(sim != nullptr) << ReadAll(dir_ / "sim.err");
    std::vector<std::string> argv = {TAVO_CLI_EXE, "write",
                                     "--chip",     "1653",
                                     "--ports",    (dir_ / "ports").string(),
                                     "--report",   (dir_ / "report.json").string()};
    if (retry) argv.insert(argv.end(), {"--retries", "1"});
    argv.push_back(std::string(TAVO_EXAMPLES_DIR) + "/hello_s1.mot");
    ChildProcess tavo(argv, (dir_ / "tavo.err").string());
    const std::string out = tavo.ReadAll(60s);
    EXPECT_EQ(tavo.Wait(10s), retry ? 0 : 1) << out;
    const std::string report = ReadAll(dir_ / "report.json");
    if (retry) {
      EXPECT_EQ(Count(report, "\"ok\": true"), 2u) << report;
      EXPECT_EQ(Count(report, "\"retries\": 1"), 1u) << report;
      EXPECT_NE(out.find("retry 1 of 1 after port lost at data block"), std::string::npos) << out;
    } else {
      EXPECT_EQ(Count(report, "\"ok\": true"), 1u) << report;
      EXPECT_EQ(Count(report, "\"kind\": \"port lost\", \"step\": \"data block\""), 1u) << report;
      EXPECT_EQ(Count(report, "\"reason\": \"the server closed the connection\""), 1u) << report;
      EXPECT_NE(out.find("port lost at data block"), std::string::npos) << out;
    }
    sim->Signal(SIGTERM);
    EXPECT_EQ(sim->Wait(10s), 0);
  }
}

TEST_F(MultiWriteRun, SigtermStopsEveryWriteClosesEveryPortAndSaysWhatFinished) {
  constexpr size_t kBoards = 4;
  // Board 1 erases at once; the others are still erasing when the run is stopped.
  auto sim = StartBoards(kBoards, {"--erase-time", "30s", "--1:erase-time", "0s"});
  ASSERT_TRUE(sim != nullptr) << ReadAll(dir_ / "sim.err");
  const std::string file = std::string(TAVO_EXAMPLES_DIR) + "/hello_s1.mot";
  ChildProcess tavo({TAVO_CLI_EXE, "write", "--chip", "1653", "--ports", (dir_ / "ports").string(),
                     "--report", (dir_ / "report.json").string(), file},
                    (dir_ / "tavo.err").string());
  const WriterProfile* profile = FindProfile("1653");
  ASSERT_NE(profile, nullptr);
  // Wait until board 1 is written and every other board is erasing.
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline &&
         (Count(out, profile->boot.eraseStartMessage) < kBoards ||
          Count(out, profile->boot.doneMessage) < 1)) {
    const std::optional<std::string> line = tavo.ReadLine(1s);
    if (line) out += *line + "\n";
  }
  ASSERT_EQ(Count(out, profile->boot.doneMessage), 1u) << out;
  tavo.Signal(SIGTERM);
  out += tavo.ReadAll(20s);
  EXPECT_EQ(tavo.Wait(10s), 1) << out;
  EXPECT_NE(out.find("1 of 4 boards written, 3 stopped before the end (the run was stopped)"),
            std::string::npos)
      << out;
  const std::string report = ReadAll(dir_ / "report.json");
  EXPECT_NE(report.find("\"cancelled\": true"), std::string::npos) << report;
  EXPECT_EQ(Count(report, "\"kind\": \"cancelled\", \"step\": \"erase\""), kBoards - 1) << report;

  // tavo-sim writes a board's flash when its connection ends: every port was
  // closed once every dump is there, with tavo-sim still running. It may see
  // a connection end a moment after tavo has gone.
  for (size_t i = 1; i <= kBoards; ++i) {
    const fs::path dump = dir_ / ("flash-" + std::to_string(i) + ".bin");
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!fs::exists(dump) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(fs::exists(dump)) << "board " << i;
  }
  sim->Signal(SIGTERM);
  EXPECT_EQ(sim->Wait(10s), 0);
}

#endif

}  // namespace
}  // namespace tavo::testing
