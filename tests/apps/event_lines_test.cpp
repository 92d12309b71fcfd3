// tavo write --events json: the lines a far tavo sends back, read as a
// program reads them; the program from standard input, whole or held.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/tavo/events.h"
#include "platform/ssh_url.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/skip_unless.h"
#include "tests/support/text_files.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::tavo::testing::ChildProcess;

// Feeds the parser one hand-written outcome line, maps its result object back to a WriteOutcome,
// then offers text that must yield no value at all.
TEST(JsonLines, ReadsWhatTheWriterWritesAndRefusesTheRest) {
  const std::optional<JsonValue> v = ParseJson(
      R"({"event": "outcome", "port": "a\"b\u00e9", "result": {"ok": false, "kind": "stopped",)"
      R"( "step": "erase", "block": 3, "reason": "x"}, "tries": [1, 2], "verified": false})");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->operator[]("port").Text(), "a\"b\xC3\xA9");
  const WriteOutcome o = OutcomeFromJson((*v)["result"]);
  // On the wire the kind is "stopped", and it must map to kCancelled.
  EXPECT_EQ(o, (WriteOutcome{OutcomeKind::kCancelled, WriteStep::kErase, 3, "x"}));
  EXPECT_EQ((*v)["tries"].items.size(), 2u);
  EXPECT_EQ((*v)["verified"].type, JsonValue::Type::kBool);
  // Input that breaks off, lacks a value or isn't JSON is refused, and so is a complete value with
  // text after it, as in {"a": 1} x.
  for (const char* bad :
       {"", "{", R"({"a": })", R"({"a": 1} x)", "tavo: command not found", R"(["unterminated)"}) {
    EXPECT_FALSE(ParseJson(bad)) << bad;
  }
}

// Each test gets its own scratch folder for flash files, error output and input files. StartBoards
// must run before Tavo is given a port, since it fills urls_.
class EventLines : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVO_SKIP_UNLESS(::tavo::testing::ArePrograms({TAVO_CLI_EXE, TAVO_SIM_EXE}),
                     "tavo or tavo-sim is not built");
    dir_ = NewScratchFolder("tavo-events");
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload reports a failed removal instead of throwing, so leftover files
    // can't fail a test.
    fs::remove_all(dir_, ignored);
  }

  // tavo-sim with `boards` 1653 boards; their URLs in urls_.
  std::unique_ptr<ChildProcess> StartBoards(size_t boards, const std::vector<std::string>& more) {
    std::vector<std::string> argv = {
        TAVO_SIM_EXE, "--boards",    std::to_string(boards),          "--board",
        "1653",       "--flash-out", (dir_ / "flash-%d.bin").string()};
    argv.insert(argv.end(), more.begin(), more.end());
    auto sim = std::make_unique<ChildProcess>(argv, (dir_ / "sim.err").string());
    // One line is read for each board, so urls_ follows the order of printing. A missing line
    // gives null, which the callers must check before using urls_.
    for (size_t i = 0; i < boards; ++i) {
      const std::optional<std::string> url = sim->ReadLine(10s);
      if (!url) return nullptr;
      urls_.push_back(*url);
    }
    return sim;
  }

  // tavo write with standard input from `input` (a shell word).
  std::unique_ptr<ChildProcess> Tavo(const std::vector<std::string>& args,
                                     const std::string& input) {
    // With exec, tavo takes the shell's place, so the status waited for is its own. Arguments are
    // quoted one by one, but `input` is appended as it is, because its " < file" has to work as a
    // redirection.
    std::string line = std::string("exec ") + TAVO_CLI_EXE + " write --chip 1653 --events json";
    for (const std::string& a : args) line += " " + ShellQuoted(a);
    return std::make_unique<ChildProcess>(std::vector<std::string>{"/bin/sh", "-c", line + input},
                                          (dir_ / "tavo.err").string());
  }

  fs::path dir_;
  std::vector<std::string> urls_;
};

// Every line is JSON, the first the format's; two boards written from the
// program on standard input, each with its progress, check and outcome.
TEST_F(EventLines, TwoBoardsFromStandardInputEachWithProgressCheckAndOutcome) {
  auto sim = StartBoards(2, {"--erase-time", "0s"});
  ASSERT_TRUE(sim != nullptr) << ReadAll(dir_ / "sim.err");
  const std::string file = std::string(TAVO_EXAMPLES_DIR) + "/large_s2.mot";
  auto tavo = Tavo({"--verify", "--rate", "781300", "--port", urls_[0], "--port", urls_[1], "-"},
                   " < " + ShellQuoted(file));
  std::vector<JsonValue> events;
  std::string out;
  // Ends when no further line comes; the Wait below then tells a normal exit from a stall.
  while (std::optional<std::string> line = tavo->ReadLine(60s)) {
    out += *line + "\n";
    std::optional<JsonValue> v = ParseJson(*line);
    ASSERT_TRUE(v) << *line;
    events.push_back(std::move(*v));
  }
  EXPECT_EQ(tavo->Wait(10s), 0) << ReadAll(dir_ / "tavo.err");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0]["event"].Text(), "hello");
  EXPECT_EQ(events[0]["format"].Integer(), kEventFormat);
  EXPECT_EQ(events.back()["event"].Text(), "end");
  EXPECT_EQ(events.back()["exit_status"].Integer(), 0);
  for (const std::string& url : urls_) {
    SCOPED_TRACE(url);
    // Counts by kind and port together, so the order in which the two boards' lines arrive doesn't
    // matter.
    const auto of = [&](std::string_view kind) {
      return std::count_if(events.begin(), events.end(), [&](const JsonValue& e) {
        return e["event"].Text() == kind && e["port"].Text() == url;
      });
    };
    EXPECT_GT(of("progress"), 10);
    EXPECT_LE(of("progress"), 1001);
    EXPECT_EQ(of("verify"), 1);
    // Must be an ASSERT: the find_if below is dereferenced without a check for end().
    ASSERT_EQ(of("outcome"), 1);
    const JsonValue& outcome = *std::find_if(events.begin(), events.end(), [&](const JsonValue& e) {
      return e["event"].Text() == "outcome" && e["port"].Text() == url;
    });
    EXPECT_TRUE(outcome["result"]["ok"].boolean) << out;
    EXPECT_EQ(outcome["verified"].Text(), "sum");
  }
  // Nothing but the event lines on standard output.
  EXPECT_EQ(out.find("boards written"), std::string::npos);
  sim->Signal(SIGTERM);
  EXPECT_EQ(sim->Wait(10s), 0);
}

// Held input: nothing is touched before "go"; the input's end mid-write
// stops the board by its failure path.
TEST_F(EventLines, HeldInputTouchesNoBoardBeforeGoAndItsEndStopsTheWrite) {
  // The long erase keeps the board in that step while the test notices it and closes the input.
  auto sim = StartBoards(1, {"--erase-time", "30s"});
  ASSERT_TRUE(sim != nullptr) << ReadAll(dir_ / "sim.err");
  const std::string program = ReadAll(fs::path(TAVO_EXAMPLES_DIR) / "hello_s1.mot");
  // The byte count tells where the program ends and the next command starts: a 500-byte file is
  // announced as "program 500", and "go" is read only after those 500 bytes.
  const std::string framed =
      "tavo-input 1\nprogram " + std::to_string(program.size()) + "\n" + program;
  std::ofstream(dir_ / "no-go") << framed;
  std::ofstream(dir_ / "go") << framed << "go\n";
  {
    auto tavo = Tavo({"--held-input", "--port", urls_[0], "-"}, " < " + (dir_ / "no-go").string());
    const std::string out = tavo->ReadAll(30s);
    EXPECT_EQ(tavo->Wait(10s), 1);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;  // the hello only
    EXPECT_NE(ReadAll(dir_ / "tavo.err").find("ended before go"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "flash-1.bin"));
  }
  // The input stays open until the board is erasing, then ends.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  auto tavo = Tavo({"--held-input", "--port", urls_[0], "-"},
                   " < " + ShellQuoted((dir_ / "fifo").string()));
  // Opening a FIFO for writing blocks until a reader opens it, so tavo has to be started first;
  // the other way round the test would hang here.
  std::ofstream fifo(dir_ / "fifo");
  // Flushed but not closed: tavo gets the whole program and "go" without seeing the end of its
  // input.
  fifo << framed << "go\n" << std::flush;
  std::string out;
  while (std::optional<std::string> line = tavo->ReadLine(30s)) {
    out += *line + "\n";
    if (line->find("消去中") != std::string::npos) break;
  }
  // Closes the only writing end, which tavo sees as end of input. Done before the erase message,
  // the stop could fall in another step and the "erase" check below would fail.
  fifo.close();
  out += tavo->ReadAll(30s);
  EXPECT_EQ(tavo->Wait(10s), 1) << out;
  // Matched as plain text, so the key order and the spacing of the output count too.
  EXPECT_NE(out.find(R"("kind": "stopped", "step": "erase")"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("stopped": true)"), std::string::npos) << out;
  sim->Signal(SIGTERM);
  EXPECT_EQ(sim->Wait(10s), 0);
}

}  // namespace
}  // namespace tavo::testing
