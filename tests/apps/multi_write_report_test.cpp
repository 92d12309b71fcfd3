// tavo write with several boards, as a production run reads its results: the
// report loaded by a strict JSON parser, one entry a port in the order given;
// bytes_written as what each board acknowledged; a report that cannot be
// written failing the run without a temporary file left behind; and the
// default write kernel found whatever the case of its name.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/skip_unless.h"
#include "tests/support/text_files.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Example(const char* name) { return std::string(TAVO_EXAMPLES_DIR) + "/" + name; }

// Loads a report with the standard library's JSON parser, refusing what it
// lets through by default (NaN, Infinity, a key given twice), and prints one
// line a board: port, ok, kind, step, block, bytes_written, bytes_sent.
constexpr const char* kStrictJson = R"(
import json, sys
def pairs(items):
    keys = [k for k, _ in items]
    if len(keys) != len(set(keys)):
        raise ValueError("a key given twice")
    return dict(items)
def constant(name):
    raise ValueError("not JSON: " + name)
with open(sys.argv[1], encoding="utf-8") as f:
    r = json.load(f, object_pairs_hook=pairs, parse_constant=constant)
assert isinstance(r["boards"], list) and isinstance(r["exit_status"], int)
assert isinstance(r["image"]["size"], int) and isinstance(r["cancelled"], bool)
for b in r["boards"]:
    res = b["result"]
    assert isinstance(res["ok"], bool) and isinstance(b["bytes_written"], int)
    word = lambda t: t.replace(" ", "_") or "-"
    print(b["port"], str(res["ok"]).lower(), word(res["kind"]), word(res["step"]), res["block"],
          b["bytes_written"], b["bytes_sent"])
)";

struct BoardLine {
  std::string port;
  bool ok = false;
  std::string kind;
  std::string step;
  uint32_t block = 0;
  uint64_t bytesWritten = 0;
  uint64_t bytesSent = 0;
};

class MultiWriteReport : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVO_SKIP_UNLESS(::tavo::testing::ArePrograms({TAVO_CLI_EXE, TAVO_SIM_EXE}),
                     "tavo or tavo-sim is not built");
    dir_ = NewScratchFolder("tavo-report");
  }
  void TearDown() override {
    if (sim_) {
      sim_->Signal(SIGTERM);
      sim_->Wait(10s);
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // tavo-sim serving `boards` boards of `chip`; their URLs in `urls_`.
  bool StartBoards(const std::string& chip, size_t boards, const std::vector<std::string>& more) {
    std::vector<std::string> argv = {
        TAVO_SIM_EXE, "--boards", std::to_string(boards), "--board", chip, "--erase-time", "0s"};
    argv.insert(argv.end(), more.begin(), more.end());
    sim_ = std::make_unique<ChildProcess>(argv, (dir_ / "sim.err").string());
    for (size_t i = 0; i < boards; ++i) {
      const std::optional<std::string> url = sim_->ReadLine(30s);
      if (!url) return false;
      urls_.push_back(*url);
    }
    return true;
  }

  // tavo write of `file` into every board, one --port each; the exit status.
  int Write(const std::string& tavo, const std::string& chip, const std::string& file,
            const std::vector<std::string>& more, std::string* out = nullptr) {
    std::vector<std::string> argv = {tavo, "write", "--chip", chip};
    for (const std::string& url : urls_) argv.insert(argv.end(), {"--port", url});
    argv.insert(argv.end(), more.begin(), more.end());
    argv.push_back(file);
    ChildProcess run(argv, (dir_ / "tavo.err").string());
    const std::string said = run.ReadAll(180s);
    if (out) *out = said;
    return run.Wait(30s).value_or(-1);
  }

  // The report's boards as the strict parser read them; a failure to parse
  // fails the test.
  std::vector<BoardLine> Boards(const fs::path& report) {
    std::ofstream(dir_ / "strict.py") << kStrictJson;
    ChildProcess parse({TAVO_SYSTEM_PYTHON, (dir_ / "strict.py").string(), report.string()},
                       (dir_ / "parse.err").string());
    const std::string lines = parse.ReadAll(30s);
    EXPECT_EQ(parse.Wait(30s), 0) << ReadAll(dir_ / "parse.err") << ReadAll(report);
    std::vector<BoardLine> boards;
    std::istringstream in(lines);
    BoardLine b;
    std::string ok;
    while (in >> b.port >> ok >> b.kind >> b.step >> b.block >> b.bytesWritten >> b.bytesSent) {
      b.ok = ok == "true";
      boards.push_back(b);
    }
    return boards;
  }

  std::string Err() const { return ReadAll(dir_ / "tavo.err") + ReadAll(dir_ / "sim.err"); }

  fs::path dir_;
  std::unique_ptr<ChildProcess> sim_;
  std::vector<std::string> urls_;
};

// A board that refuses block K acknowledged K - 1 blocks of 128 bytes; the
// others every byte of the image. Board 2 of three refuses.
TEST_F(MultiWriteReport, IsStrictJsonOneBoardAPortInOrderCountingAcknowledgedBlocks) {
  const struct {
    const char* chip;
    const char* refused;
    uint64_t acknowledged;
  } cases[] = {{"1653", "3", 2 * 128}, {"1653", "1", 0}, {"3672", "2", 128}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.chip) + " refusing block " + c.refused);
    urls_.clear();
    ASSERT_TRUE(StartBoards(c.chip, 3, {"--2:refuse-block", c.refused})) << Err();
    const fs::path report = dir_ / "report.json";
    fs::remove(report);  // the last case's: an existing report is refused
    // The ports in another order than tavo-sim's: the report keeps the order given.
    std::swap(urls_[0], urls_[2]);
    std::vector<std::string> more = {"--report", report.string()};
    if (std::string(c.chip) == "3672") {
      more.insert(more.end(), {"--kernel", std::string(TAVO_SIM_KERNELS_DIR) + "/wk3672.s"});
    }
    std::string out;
    EXPECT_EQ(Write(TAVO_CLI_EXE, c.chip, Example("hello_s1.mot"), more, &out), 1) << Err();
    // The summary names the refused block and says in English what it means.
    EXPECT_NE(out.find("(refused at data block " + std::string(c.refused)), std::string::npos)
        << out;
    EXPECT_NE(out.find("): The "), std::string::npos) << out;
    EXPECT_NE(out.find("refused a block; the write stopped."), std::string::npos) << out;
    const std::vector<BoardLine> boards = Boards(report);
    ASSERT_EQ(boards.size(), urls_.size()) << ReadAll(report);
    uint64_t imageBytes = 0;
    for (size_t i = 0; i < boards.size(); ++i) {
      EXPECT_EQ(boards[i].port, urls_[i]);
      EXPECT_EQ(boards[i].ok, i != 1) << boards[i].kind;
      EXPECT_LE(boards[i].bytesWritten, boards[i].bytesSent);
      if (i != 1) imageBytes = boards[i].bytesWritten;
    }
    EXPECT_EQ(boards[1].kind, "refused");
    EXPECT_EQ(boards[1].step, "data_block");
    EXPECT_EQ(std::to_string(boards[1].block), c.refused);
    EXPECT_EQ(boards[1].bytesWritten, c.acknowledged);
    EXPECT_GT(imageBytes, 3 * 128u) << "the image must outlast the refused block";
    EXPECT_EQ(boards[0].bytesWritten, boards[2].bytesWritten);
    sim_->Signal(SIGTERM);
    EXPECT_EQ(sim_->Wait(10s), 0);
    sim_.reset();
  }
}

// The boards are written; only the report fails. The run says so in its exit
// status, prints the report whole instead and leaves nothing beside where the
// report was to go. (A report
// place that is a folder is refused before any board is touched.)
TEST_F(MultiWriteReport, ThatCannotBeWrittenFailsTheRunAndLeavesNoTemporaryFile) {
  enum class Why { kDiskFull, kFolderRemoved };
  for (const Why why : {Why::kDiskFull, Why::kFolderRemoved}) {
    SCOPED_TRACE(static_cast<int>(why));
    urls_.clear();
    ASSERT_TRUE(StartBoards("1653", 2, {})) << Err();
    const fs::path folder = dir_ / "reports";
    fs::create_directories(folder);
    const fs::path report = folder / "report.json";
    std::vector<std::string> argv = {TAVO_CLI_EXE, "write", "--chip", "1653"};
    if (why == Why::kDiskFull) {
      // No file may grow; the signal that would end tavo is ignored, so
      // its writes fail as on a full disk. Its messages go to the pipe.
      argv = {"/bin/sh",    "-c",    "ulimit -f 0; trap '' XFSZ; exec \"$0\" \"$@\" 2>&1",
              TAVO_CLI_EXE, "write", "--chip",
              "1653"};
    }
    for (const std::string& url : urls_) argv.insert(argv.end(), {"--port", url});
    argv.insert(argv.end(), {"--report", report.string(), Example("hello_s1.mot")});
    ChildProcess run(argv, (dir_ / "tavo.err").string());
    // Removed once the run has started: its first line names the image.
    const std::optional<std::string> first = run.ReadLine(60s);
    ASSERT_TRUE(first.has_value()) << Err();
    if (why == Why::kFolderRemoved) fs::remove_all(folder);
    const std::string said = *first + "\n" + run.ReadAll(120s);
    EXPECT_EQ(run.Wait(30s), 1) << said << Err();
    EXPECT_NE(said.find("2 of 2 boards written"), std::string::npos) << said;
    EXPECT_NE((said + ReadAll(dir_ / "tavo.err")).find("cannot write the report"),
              std::string::npos)
        << said << Err();
    // Nothing is lost: the whole report follows on standard output.
    for (const std::string& url : urls_) {
      EXPECT_NE(said.find("{\"port\": \"" + url + "\""), std::string::npos) << said;
    }
    EXPECT_TRUE(said.ends_with("  ]\n}\n")) << said;
    EXPECT_NE(said.find("\"exit_status\": 1,"), std::string::npos) << said;
    if (fs::exists(folder)) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_EQ(entry.path(), report) << "left behind";
      }
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    sim_->Signal(SIGTERM);
    EXPECT_EQ(sim_->Wait(10s), 0);
    sim_.reset();
  }
}

// Kernel files copied from other media often have upper-case names: a run
// of many boards finds the default kernel in tavo's folder as one board does.
TEST_F(MultiWriteReport, ManyBoardsFindTheDefaultKernelWhateverTheCaseOfItsName) {
  fs::create_symlink(TAVO_CLI_EXE, dir_ / "tavo");
  fs::copy_file(std::string(TAVO_SIM_KERNELS_DIR) + "/wk3672.s", dir_ / "Wk3672.S");
  ASSERT_TRUE(StartBoards("3672", 2, {})) << Err();
  std::string said;
  EXPECT_EQ(Write((dir_ / "tavo").string(), "3672", Example("hello_s1.mot"), {}, &said), 0)
      << said << Err();
  EXPECT_NE(said.find("2 of 2 boards written"), std::string::npos) << said;
}

}  // namespace
}  // namespace tavo::testing
