// tavo write with many ports against one tavo-sim serving many boards: every
// board written at once, one board's failure stopping no other, the report
// and the exit status; and a run stopped by SIGTERM midway.
#include "apps/tavo/multi_write.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apps/tavo/image_digest.h"
#include "apps/tavo/json_report.h"
#include "apps/tavo/pre_write_checks.h"
#include "apps/tavo/run_checks.h"
#include "shell/writer_profile.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/skip_unless.h"
#include "tests/support/text_files.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ParsePortList works on text alone, so no port has to exist. Names come back in file order, and a
// refusal carries its reason in `error` with the line counted from 1.
TEST(PortList, OnePortALineWithComments) {
  // One text covers what a list may hold: a whole-line comment, an indented name with a comment
  // behind it, a CR LF end, an empty line and a last line with no line end. Three names must come
  // out, stripped of the spaces around them.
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
      {"COM1\nfoo\n",
       "line 2: 'foo' is not a port: use COM1 to COM6, a device path or "
       "rfc2217://host:port"},
      {"COM7x\n",
       "line 1: 'COM7x' is not a port: use COM1 to COM6, a device path or "
       "rfc2217://host:port"},
      {"rfc2217://h:0\n",
       "line 1: 'rfc2217://h:0' is no rfc2217://host:port URL (the port is "
       "1 to 65535)"},
      {"rfc2217://h:65536\n",
       "line 1: 'rfc2217://h:65536' is no rfc2217://host:port URL (the "
       "port is 1 to 65535)"},
      // A lone CR ends a line: the file is two ports, not one.
      {"COM1\rCOM1\r", "line 2: COM1 is named twice"},
      {"S00F000068656C6C6F20202020200000\n",
       "line 1: 'S00F000068656C6C6F20202020200000' is not "
       "a port: use COM1 to COM6, a device path or "
       "rfc2217://host:port"},
  };
  for (const auto& c : refused) {
    const PortListResult bad = ParsePortList(c.text);
    EXPECT_FALSE(bad.ok) << c.text;
    EXPECT_EQ(bad.error, c.error);
  }
  // A list of comments alone names no port; the test holds the parser to the empty list and says
  // nothing of `ok`.
  EXPECT_TRUE(ParsePortList("# nothing here\n").ports.empty());
  // Saved by a Windows editor: a byte-order mark and CR LF line ends.
  const PortListResult windows = ParsePortList(
      "\xEF\xBB\xBF"
      "COM1\r\nCOM2\r\n");
  // The byte-order mark has to be dropped before the first name is looked at, or its three bytes
  // would be part of that name and COM1 would not be recognised.
  EXPECT_EQ(windows.ports, (std::vector<std::string>{"COM1", "COM2"})) << windows.error;
}

TEST(RunExitStatus, ZeroOnlyWhenAllWereWrittenThreeOnlyWhenNoTryReachedAFailedBoard) {
  const BoardEnd ok{{}, true};
  const BoardEnd notOpened{{OutcomeKind::kNotOpened, WriteStep::kOpen, 0, "gone"}, false};
  const BoardEnd inUse{{OutcomeKind::kInUse, WriteStep::kOpen, 0, "busy"}, false};
  const BoardEnd timeOut{{OutcomeKind::kTimeout, WriteStep::kErase, 0, {}}, true};
  const BoardEnd stopped{{OutcomeKind::kCancelled, WriteStep::kErase, 0, {}}, true};
  // Lost mid-write, then not reopened: the board was touched.
  const BoardEnd lostThenNotReopened{notOpened.outcome, true};
  EXPECT_EQ(RunExitStatus({ok, ok}), 0);
  EXPECT_EQ(RunExitStatus({ok, notOpened, inUse}), 3);
  EXPECT_EQ(RunExitStatus({notOpened, timeOut, ok}), 1);
  EXPECT_EQ(RunExitStatus({ok, stopped}), 1);
  EXPECT_EQ(RunExitStatus({ok, lostThenNotReopened}), 1);
}

TEST(ImageDigest, KnownValues) {
  const std::string abc = "abc";
  // The span borrows the string's bytes, so the string must outlive the call. The cast is needed
  // because the digest functions take unsigned bytes.
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(abc.data()), abc.size());
  EXPECT_EQ(Sha256Hex(bytes), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256Hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // 56 bytes: the padding takes a second block.
  const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  // SHA-256 adds one marker byte and an 8-byte length: 56 + 1 + 8 = 65, one more than its 64-byte
  // block holds. The three-letter message above fits into one block, so it would not show an error
  // in this case.
  EXPECT_EQ(Sha256Hex(std::span(reinterpret_cast<const uint8_t*>(two.data()), two.size())),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  const std::string check = "123456789";
  // This is the usual check value of the CRC-32 used by zip and Ethernet; a variant with another
  // bit order or final inversion gives another number for the same nine digits.
  EXPECT_EQ(Crc32(std::span(reinterpret_cast<const uint8_t*>(check.data()), check.size())),
            0xCBF43926u);
}

TEST(JsonString, EscapesWhatJsonNeedsAndKeepsUtf8) {
  EXPECT_EQ(JsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
  EXPECT_EQ(JsonString("書き込み正常終了"), "\"書き込み正常終了\"");
}

TEST(JsonString, ReplacesEveryByteThatIsNoUtf8Character) {
  // Each bad byte becomes one U+FFFD (EF BF BD), not each bad sequence: ED A0 80 gives three. In
  // the first row 83 is replaced while 65 and 58 stay as the ASCII letters e and X. The expected
  // text is split before the e because a C++ hex escape takes in every hex digit that follows it.
  const struct {
    const char* text;
    const char* json;
  } cases[] = {
      {"\x83\x65\x83\x58.mot",
       "\"\xEF\xBF\xBD"
       "e\xEF\xBF\xBDX.mot\""},                                      // CP932
      {"\xC3", "\"\xEF\xBF\xBD\""},                                  // cut short
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // overlong
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
      {"\xF4\x90\x80\x80",
       "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // past U+10FFFF
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},              // four bytes, kept
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.text;
}

// Retries are counted from 1, so retry n waits 1000 ms doubled n - 1 times: retry 4 gives 8000 ms.
// Retry 5 would give 16000 ms and is held at 8000 ms.
TEST(RetryPause, DoublesFromOneSecondUpToItsCap) {
  using std::chrono::milliseconds;
  const std::vector<milliseconds> want = {1000ms, 2000ms, 4000ms, 8000ms, 8000ms};
  for (unsigned retry = 1; retry <= want.size(); ++retry) {
    EXPECT_EQ(RetryPause(retry), want[retry - 1]) << retry;
  }
}

// Ports that do not open are retried too, each after its pause (waited on
// a recording clock here), and the report has every try.
TEST(MultiWrite, EveryRetryOfAPortThatWillNotOpenWaitsItsPause) {
  const fs::path dir = ::tavo::testing::NewScratchFolder("tavo-retry");
  MultiWriteOptions o;
  o.profile = FindProfile("1653");
  ASSERT_NE(o.profile, nullptr);
  o.ports = {(dir / "tty-gone-1").string(), (dir / "tty-gone-2").string()};
  o.file = std::string(TAVO_EXAMPLES_DIR) + "/hello_s1.mot";
  o.retries = 4;
  ReportFile report;
  ASSERT_EQ(report.Prepare((dir / "run.json").string(), false), "");
  o.report = &report;
  std::mutex mutex;
  std::vector<std::chrono::milliseconds> pauses;
  o.pauseBeforeRetry = [&](std::chrono::milliseconds pause) {
    std::lock_guard lock(mutex);
    pauses.push_back(pause);
  };
  EXPECT_EQ(MultiWrite(o), 3);
  std::sort(pauses.begin(), pauses.end());
  using namespace std::chrono_literals;
  EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{1s, 1s, 2s, 2s, 4s, 4s, 8s, 8s}));
  const std::string json = ReadAll(dir / "run.json");
  EXPECT_EQ(Count(json, "{\"ok\": false, \"kind\": \"port not opened\""), 2u * (5 + 1)) << json;
  EXPECT_EQ(Count(json, "\"retries\": 4"), 2u) << json;
  fs::remove_all(dir);
}

TEST(FailureExplanation, NamesTheRateTheLineWasAskedToCarry) {
  const std::string own = FailureExplanation("新ビットレートERR10", 0);
  EXPECT_NE(own.find("38400 bit/s"), std::string::npos) << own;
  const std::string asked = FailureExplanation("新ビットレートERR10", 111600);
  EXPECT_NE(asked.find("111600 bit/s"), std::string::npos) << asked;
  EXPECT_EQ(asked.find("38400"), std::string::npos) << asked;
}

class MultiWriteRun : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVO_SKIP_UNLESS(::tavo::testing::ArePrograms({TAVO_CLI_EXE, TAVO_SIM_EXE}),
                     "tavo or tavo-sim is not built");
    dir_ = NewScratchFolder("tavo-multi");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Starts tavo-sim with `boards` boards and writes their URLs to a ports file.
  std::unique_ptr<ChildProcess> StartBoards(size_t boards, const std::vector<std::string>& more) {
    // tavo-sim puts the board number in place of %d, which gives each board its own dump. Options
    // in `more` apply to every board, or to board N alone when written as --N:option.
    std::vector<std::string> argv = {
        TAVO_SIM_EXE, "--boards",    std::to_string(boards),          "--board",
        "1653",       "--flash-out", (dir_ / "flash-%d.bin").string()};
    argv.insert(argv.end(), more.begin(), more.end());
    auto sim = std::make_unique<ChildProcess>(argv, (dir_ / "sim.err").string());
    std::ofstream ports(dir_ / "ports");
    ports << "# one board a line\n";
    for (size_t i = 0; i < boards; ++i) {
      // tavo-sim prints one URL a board, in board order. Reading them all also waits until the
      // simulator is up. If a line does not come, the caller gets null and shows sim.err.
      const std::optional<std::string> url = sim->ReadLine(10s);
      if (!url) return nullptr;
      urls_.push_back(*url);
      ports << *url << "\n";
    }
    // The ports stream is closed on leaving this function, so the list is complete on disk before
    // the caller starts tavo.
    return sim;
  }

  std::vector<uint8_t> Decoded(const std::string& file) {
    ChildProcess decode(
        {TAVO_CLI_EXE, "decode", "--chip", "1653", file, "-o", (dir_ / "image.bin").string()},
        (dir_ / "decode.err").string());
    // Output is read to its end before the exit status is asked for. ASSERT cannot be used in a
    // function that returns a value, so a failed decode is recorded here and the caller checks the
    // image for being empty.
    decode.ReadAll(10s);
    EXPECT_EQ(decode.Wait(10s), 0);
    const std::string bytes = ReadAll(dir_ / "image.bin");
    return {bytes.begin(), bytes.end()};
  }

  fs::path dir_;
  std::vector<std::string> urls_;
};

// Status 2 is for a command line that cannot be run: a port named twice, a retry count that is no
// number, --trace with several ports, a list that cannot be read or holds no ports. The last row
// is a valid command whose ports do not open, even after a retry, which gives 3.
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
  // The 7 in the option is board kFaulty; the two have to be changed together.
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
  // Matching from "result" on counts the final outcomes alone. The record of each try holds the
  // same object without that key and would be counted too.
  EXPECT_EQ(Count(report, "\"result\": {\"ok\": true"), kBoards - 1) << report;
  EXPECT_EQ(Count(report,
                  "\"result\": {\"ok\": false, \"kind\": \"refused\", \"step\": \"data block\", "
                  "\"block\": 2"),
            1u)
      << report;
  // Without --retries a refused block is final: the faulty board is not tried again.
  EXPECT_EQ(Count(report, "\"retries\": 0"), kBoards) << report;
  EXPECT_NE(report.find("\"exit_status\": 1"), std::string::npos);
  // The size and digest expected in the report come from tavo's own decode of the same file, so
  // the example can change without touching this test.
  const std::vector<uint8_t> image = Decoded(file);
  ASSERT_FALSE(image.empty());
  EXPECT_NE(report.find("\"size\": " + std::to_string(image.size())), std::string::npos);
  EXPECT_NE(report.find(Sha256Hex(image)), std::string::npos) << report;
  // Every board's record, in the order of the ports file; the faulty one failed.
  size_t at = 0;
  for (size_t i = 0; i < kBoards; ++i) {
    // Each search starts at the previous board's record, so a record out of order is not found and
    // the test stops there.
    at = report.find("\"port\": \"" + urls_[i] + "\"", at);
    ASSERT_NE(at, std::string::npos) << urls_[i] << "\n" << report;
    const std::string result = "\"result\": {\"ok\": ";
    const size_t ok = report.find(result, at);
    // Four characters are enough to tell "true" from "fals". The index starts at 0 and the board
    // number at 1, so i = 6 is board 7.
    EXPECT_EQ(report.substr(ok + result.size(), 4) == "true", i + 1 != kFaulty) << urls_[i];
  }

  sim->Signal(SIGTERM);
  ASSERT_EQ(sim->Wait(10s), 0) << ReadAll(dir_ / "sim.err");
  for (size_t i = 1; i <= kBoards; ++i) {
    SCOPED_TRACE("board " + std::to_string(i));
    const std::string flash = ReadAll(dir_ / ("flash-" + std::to_string(i) + ".bin"));
    // This check must come before the comparison: std::equal is given no end for the flash and
    // would read past it if the dump were shorter than the image.
    ASSERT_GE(flash.size(), image.size());
    // char may be signed, and a flash byte FF would then be -1 and differ from the image's 255;
    // the cast makes both unsigned.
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
    // The second run replaces the first one's report.
    if (retry) argv.insert(argv.end(), {"--retries", "1", "--report-overwrite"});
    argv.push_back(std::string(TAVO_EXAMPLES_DIR) + "/hello_s1.mot");
    ChildProcess tavo(argv, (dir_ / "tavo.err").string());
    const std::string out = tavo.ReadAll(60s);
    EXPECT_EQ(tavo.Wait(10s), retry ? 0 : 1) << out;
    const std::string report = ReadAll(dir_ / "report.json");
    if (retry) {
      EXPECT_EQ(Count(report, "\"result\": {\"ok\": true"), 2u) << report;
      EXPECT_EQ(Count(report, "\"retries\": 1"), 1u) << report;
      EXPECT_NE(out.find("retry 1 of 1 in 1 s after port lost at data block"), std::string::npos)
          << out;
    } else {
      EXPECT_EQ(Count(report, "\"result\": {\"ok\": true"), 1u) << report;
      EXPECT_EQ(
          Count(report,
                "\"result\": {\"ok\": false, \"kind\": \"port lost\", \"step\": \"data block\""),
          1u)
          << report;
      // The board's result and its one try.
      // The board's result and its one try: the port's reason, then the English line.
      EXPECT_EQ(
          Count(report, "\"reason\": \"the server closed the connection; No answer to a block"), 2u)
          << report;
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
  // The texts to wait for are taken from the chip's profile, the same one tavo writes with, so a
  // new wording there does not break the test.
  const WriterProfile* profile = FindProfile("1653");
  ASSERT_NE(profile, nullptr);
  // Wait until board 1 is written and every other board is erasing.
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // Both counts must be reached: four boards have begun to erase, board 1 included, and one is
  // done. Each read waits at most a second, so the deadline is looked at even while tavo prints
  // nothing.
  while (std::chrono::steady_clock::now() < deadline &&
         (Count(out, profile->boot.eraseStartMessage) < kBoards ||
          Count(out, profile->boot.doneMessage) < 1)) {
    const std::optional<std::string> line = tavo.ReadLine(1s);
    if (line) out += *line + "\n";
  }
  // More than one finished board would mean that the others were no longer erasing, and the counts
  // of stopped boards below would not hold.
  ASSERT_EQ(Count(out, profile->boot.doneMessage), 1u) << out;
  tavo.Signal(SIGTERM);
  out += tavo.ReadAll(20s);
  EXPECT_EQ(tavo.Wait(10s), 1) << out;
  EXPECT_NE(out.find("1 of 4 boards written, 3 stopped before the end (the run was stopped)"),
            std::string::npos)
      << out;
  const std::string report = ReadAll(dir_ / "report.json");
  EXPECT_NE(report.find("\"cancelled\": true"), std::string::npos) << report;
  // The step shows where the stop caught the three boards: inside the erase, not in the opening or
  // at a data block.
  EXPECT_EQ(Count(report, "\"result\": {\"ok\": false, \"kind\": \"stopped\", \"step\": \"erase\""),
            kBoards - 1)
      << report;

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

// --rate with many ports: checked once, used on every board, and named in
// every board's result.
TEST_F(MultiWriteRun, ARateIsUsedOnEveryBoardAndNamedInEachResult) {
  auto sim = StartBoards(2, {"--erase-time", "0s"});
  ASSERT_TRUE(sim != nullptr) << ReadAll(dir_ / "sim.err");
  ChildProcess tavo({TAVO_CLI_EXE, "write", "--chip", "1653", "--ports", (dir_ / "ports").string(),
                     "--rate", "111600", "--report", (dir_ / "run.json").string(),
                     std::string(TAVO_EXAMPLES_DIR) + "/hello_s1.mot"},
                    (dir_ / "tavo.err").string());
  const std::string out = tavo.ReadAll(60s);
  EXPECT_EQ(tavo.Wait(10s), 0) << out << ReadAll(dir_ / "tavo.err");
  // One closing line a board, each with the rate; the notice about the chip's real speed further
  // down must come once for the whole run, however many boards there are.
  EXPECT_EQ(Count(out, "書き込み正常終了 at 111600 bit/s"), 2u) << out;
  EXPECT_EQ(Count(ReadAll(dir_ / "run.json"), "\"rate\": 111600"), 2u);
  EXPECT_EQ(Count(ReadAll(dir_ / "tavo.err"), "--rate 111600: chip 1653 runs at"), 1u);
  sim->Signal(SIGTERM);
  EXPECT_EQ(sim->Wait(10s), 0);
}

// Two Ctrl-C, the second once tavo has taken the first (a signal sent
// while the same one is pending is lost); what tavo said from then on.
std::string InterruptTwice(ChildProcess& tavo) {
  tavo.Signal(SIGINT);
  std::string out;
  // Lines are kept while waiting, so the caller sees all that was said since the first signal. If
  // the awaited line does not come within 30 s or the output ends, the loop ends as well and the
  // second signal is sent all the same.
  while (std::optional<std::string> line = tavo.ReadLine(30s)) {
    out += *line + "\n";
    if (*line == "tavo: stopping every write") break;
  }
  tavo.Signal(SIGINT);
  return out + tavo.ReadAll(30s);
}

// Two Ctrl-C: the run still ends with its summary and a report that
// a strict JSON reader loads, though the file's name is not UTF-8 (CP932),
// and a stopped board is told as stopped, never as a time-out.
TEST_F(MultiWriteRun, TwoInterruptsStillLeaveASummaryAndAStrictJsonReport) {
  constexpr size_t kBoards = 8;
  auto sim = StartBoards(kBoards, {"--erase-time", "30s"});
  ASSERT_TRUE(sim != nullptr) << ReadAll(dir_ / "sim.err");
  // Two ports files add up; one as a Windows editor saves it.
  std::ofstream first(dir_ / "first.ports", std::ios::binary);
  first << "\xEF\xBB\xBF";
  for (size_t i = 0; i < kBoards / 2; ++i) first << urls_[i] << "\r\n";
  // Both streams live until the end of the test, so they are closed by hand; otherwise tavo could
  // read a list that is still partly in the buffer.
  first.close();
  std::ofstream second(dir_ / "second.ports");
  for (size_t i = kBoards / 2; i < kBoards; ++i) second << urls_[i] << "\n";
  second.close();
  const fs::path program = dir_ / "\x83\x65\x83\x58\x83\x67.mot";  // "test" in CP932
  fs::copy_file(std::string(TAVO_EXAMPLES_DIR) + "/hello_s1.mot", program);
  const fs::path report = dir_ / "run.json";
  ChildProcess tavo(
      {TAVO_CLI_EXE, "write", "--chip", "1653", "--ports", (dir_ / "first.ports").string(),
       "--ports", (dir_ / "second.ports").string(), "--report", report.string(), program.string()},
      (dir_ / "tavo.err").string());
  const WriterProfile* profile = FindProfile("1653");
  ASSERT_NE(profile, nullptr);
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // All eight boards have to be erasing before the first signal, so that each one is stopped in
  // the middle of a wait and could be mistaken for a time-out.
  while (std::chrono::steady_clock::now() < deadline &&
         Count(out, profile->boot.eraseStartMessage) < kBoards) {
    if (const std::optional<std::string> line = tavo.ReadLine(1s)) out += *line + "\n";
  }
  ASSERT_EQ(Count(out, profile->boot.eraseStartMessage), kBoards) << out;
  out += InterruptTwice(tavo);
  EXPECT_EQ(tavo.Wait(10s), 1) << out << ReadAll(dir_ / "tavo.err");
  EXPECT_NE(out.find("0 of 8 boards written, 8 stopped before the end (the run was stopped)"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("TIME OUT"), std::string::npos) << out;
  const std::string json = ReadAll(report);
  EXPECT_EQ(json.find("time-out"), std::string::npos) << json;
  EXPECT_EQ(Count(json, "\"result\": {\"ok\": false, \"kind\": \"stopped\""), kBoards) << json;
  EXPECT_EQ(Count(json, "\"status\": \"stopped\""), kBoards) << json;
  // The name's bytes that are not UTF-8 are replaced, the rest kept.
  EXPECT_NE(json.find("\xEF\xBF\xBD"
                      "e\xEF\xBF\xBDX\xEF\xBF\xBDg.mot\""),
            std::string::npos)
      << json;
  // Python's reader refuses bytes that are not UTF-8. The script also holds both times to UTC in
  // whole seconds with a Z, then prints the program name, the report's version and the number of
  // boards.
  ChildProcess strict(
      {TAVO_SYSTEM_PYTHON, "-c",
       "import json, re, sys\n"
       "r = json.load(open(sys.argv[1], encoding='utf-8', errors='strict'))\n"
       "utc = r'\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ'\n"
       "assert re.fullmatch(utc, r['started']) and re.fullmatch(utc, r['finished'])\n"
       "print('tavo', r['version'], len(r['boards']))\n",
       report.string()},
      (dir_ / "python.err").string());
  const std::string loaded = strict.ReadAll(20s);
  EXPECT_EQ(strict.Wait(10s), 0) << ReadAll(dir_ / "python.err");
  ChildProcess version({TAVO_CLI_EXE, "--version"}, (dir_ / "version.err").string());
  const std::optional<std::string> tavoVersion = version.ReadLine(10s);
  ASSERT_TRUE(tavoVersion.has_value());
  // The first line of --version is the program name and the version, so the script's line must be
  // that line followed by the board count, kBoards.
  EXPECT_EQ(loaded, *tavoVersion + " 8\n");
  sim->Signal(SIGTERM);
  EXPECT_EQ(sim->Wait(10s), 0);
}

// A port whose server takes the connection and never answers holds its
// board in the opening for seconds, past the first stop: the second one
// waits for it no longer, and that board is stopped too.
TEST_F(MultiWriteRun, ASecondInterruptWaitsForNoBoardStillOpening) {
  auto sim = StartBoards(1, {"--erase-time", "30s"});
  ASSERT_TRUE(sim != nullptr) << ReadAll(dir_ / "sim.err");
  // The socket listens but accept is not called. The system completes the connection from the
  // listen queue, so tavo's connect succeeds and then gets no answer. SOCK_CLOEXEC keeps the child
  // programs from inheriting the socket.
  const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in address{};
  // The port is left at 0, so the system picks a free one on bind; getsockname then tells which,
  // for the URL given to tavo.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(silent, 4), 0);
  ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string quiet = "rfc2217://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  ChildProcess tavo(
      {TAVO_CLI_EXE, "write", "--chip", "1653", "--port", urls_[0], "--port", quiet, "--report",
       (dir_ / "run.json").string(), std::string(TAVO_EXAMPLES_DIR) + "/hello_s1.mot"},
      (dir_ / "tavo.err").string());
  // The first line comes as the boards' writes start: the quiet one is opening.
  std::optional<std::string> first = tavo.ReadLine(30s);
  ASSERT_TRUE(first && first->ends_with("into 2 boards")) << first.value_or("");
  std::string out = *first + "\n" + InterruptTwice(tavo);
  EXPECT_EQ(tavo.Wait(10s), 1) << out;
  // This notice goes to the error output, unlike the answer to the first signal, so it is read
  // from the file once tavo has ended.
  const std::string err = ReadAll(dir_ / "tavo.err");
  EXPECT_NE(err.find("tavo: stopped again: not waiting for the boards still closing"),
            std::string::npos)
      << err;
  // The board that was still opening counts as stopped, not as a port that did not open; that is
  // why the exit status above is 1 and not 3.
  EXPECT_NE(out.find("0 of 2 boards written, 2 stopped before the end (the run was stopped)"),
            std::string::npos)
      << out;
  const std::string report = ReadAll(dir_ / "run.json");
  // The report must have a record for the silent port as well, though its opening had not come to
  // an end.
  EXPECT_NE(report.find("{\"port\": \"" + quiet), std::string::npos) << report;
  EXPECT_EQ(Count(report, "\"status\": \"stopped\""), 2u) << report;
  ::close(silent);
  sim->Signal(SIGTERM);
  EXPECT_EQ(sim->Wait(10s), 0);
}

// 32 boards on a terminal of 24 rows, read through a terminal emulator
// (live_view_screen.py says what it holds the screen to). The large image's
// progress bar stops advancing short of its end; its finished lines must
// still say 100%.
TEST_F(MultiWriteRun, ThirtyTwoBoardsOnTwentyFourRowsLeaveOnlyFinishedLinesInTheScrollback) {
  const fs::path script = fs::path(__FILE__).parent_path() / "live_view_screen.py";
  for (const char* program : {"hello_s1.mot", "large_s2.mot"}) {
    SCOPED_TRACE(program);
    ChildProcess screen({TAVO_SYSTEM_PYTHON, script.string(), TAVO_CLI_EXE, TAVO_SIM_EXE,
                         std::string(TAVO_EXAMPLES_DIR) + "/" + program, dir_.string()},
                        (dir_ / "screen.err").string());
    const std::string said = screen.ReadAll(240s);
    EXPECT_EQ(screen.Wait(10s), 0) << said << ReadAll(dir_ / "screen.err");
  }
}

}  // namespace
}  // namespace tavo::testing
