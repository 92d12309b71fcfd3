// tavo write --verify and --skip-blank against tavo-sim over loopback: a
// verified write of each boot-program chip whose flash is exact with the
// blank units left out, each landing fault failing the check that can see
// it (exit 1), several boards with their checks in the report, and the
// write-kernel chips refusing both options.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/writer_profile.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/skip_unless.h"
#include "tests/support/srec_lines.h"
#include "tests/support/text_files.h"
#include "tests/support/writer_rig.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uint32_t kRunUnits = 8;
constexpr uint32_t kGapUnits = 40;

Bytes Data(size_t size, uint8_t seed) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>((seed + i * 29 + (i >> 6)) % 0xFF);
  return b;
}

struct TavoRun {
  int status = -1;
  std::string out;
  std::string err;
};

class VerifiedCliWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVO_SKIP_UNLESS(::tavo::testing::ArePrograms({TAVO_CLI_EXE, TAVO_SIM_EXE}),
                     "tavo or tavo-sim is not built");
    dir_ = NewScratchFolder("tavo-verify");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // An image of two runs of data with a gap of blank units between them,
  // whole units, for `chip`; `flash` gets what the board holds after it.
  std::string GapFile(const WriterProfile& profile, Bytes& flash) {
    const uint32_t unit = profile.boot.blockSize;
    const Bytes first = Data(kRunUnits * unit, 3);
    const Bytes second = Data(kRunUnits * unit, 4);
    flash = first;
    flash.resize((kRunUnits + kGapUnits) * unit, 0xFF);
    flash.insert(flash.end(), second.begin(), second.end());
    const fs::path path = dir_ / "gap.mot";
    std::ofstream(path, std::ios::binary)
        << srec_lines::SRecordFile('2', {{0, first}, {(kRunUnits + kGapUnits) * unit, second}});
    return path.string();
  }

  // tavo-sim for `boards` boards of `chip`; their URLs.
  std::vector<std::string> StartSim(const std::string& chip, size_t boards,
                                    const std::vector<std::string>& options) {
    // One board alone takes its flash file's name as it is.
    std::vector<std::string> argv = {TAVO_SIM_EXE, "--board",        chip, "--erase-time",
                                     "200ms",      "--program-time", "0",  "--pacing",
                                     "off",        "--flash-out"};
    argv.push_back((dir_ / (boards == 1 ? "flash-1.bin" : "flash-%d.bin")).string());
    if (boards > 1) argv.insert(argv.end(), {"--boards", std::to_string(boards)});
    argv.insert(argv.end(), options.begin(), options.end());
    sim_ = std::make_unique<ChildProcess>(argv, (dir_ / "sim.err").string());
    std::vector<std::string> urls;
    for (size_t i = 0; i < boards; ++i) {
      const std::optional<std::string> url = sim_->ReadLine(10s);
      if (!url) return {};
      urls.push_back(*url);
    }
    return urls;
  }
  // Ends tavo-sim; its flash files are complete then.
  void StopSim() {
    sim_->Signal(SIGTERM);
    sim_->Wait(10s);
  }
  Bytes Flash(size_t board) {  // counted from 1
    const std::string text = ReadAll(dir_ / ("flash-" + std::to_string(board) + ".bin"));
    return {text.begin(), text.end()};
  }

  TavoRun Tavo(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {TAVO_CLI_EXE, "write"};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess tavo(argv, (dir_ / "tavo.err").string());
    TavoRun r;
    r.out = tavo.ReadAll(60s);
    r.status = tavo.Wait(10s).value_or(-1);
    r.err = ReadAll(dir_ / "tavo.err");
    return r;
  }

  fs::path dir_;
  std::unique_ptr<ChildProcess> sim_;
};

// The numbers of deliverables.txt's boards of one way of writing.
std::vector<std::string> NumbersOf(ProtocolFamily family) {
  std::vector<std::string> out;
  for (const WriterProfile& p : AllProfiles()) {
    if (p.family == family) out.push_back(p.deliverable.substr(4));
  }
  return out;
}

TEST_F(VerifiedCliWrite, EachChipVerifiedWithTheBlankUnitsLeftOut) {
  for (const std::string& number : NumbersOf(ProtocolFamily::kInquiry)) {
    const char* chip = number.c_str();
    SCOPED_TRACE(chip);
    const WriterProfile* profile = FindProfile(chip);
    ASSERT_NE(profile, nullptr);
    Bytes expected;
    const std::string file = GapFile(*profile, expected);
    const std::vector<std::string> urls = StartSim(chip, 1, {});
    ASSERT_EQ(urls.size(), 1u) << ReadAll(dir_ / "sim.err");
    const TavoRun r =
        Tavo({"--chip", chip, "--port", urls[0], "--verify=read", "--skip-blank", file});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(std::to_string(2 * kRunUnits) + " units sent, " +
                         std::to_string(kGapUnits) + " units all 0xFF skipped"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("matches the writer's"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("programmed bytes: each is the image's"), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with(profile->boot.doneMessage + "\n")) << r.out;
    StopSim();
    Bytes flash = Flash(1);
    ASSERT_GE(flash.size(), expected.size());
    expected.resize(flash.size(), 0xFF);
    EXPECT_TRUE(flash == expected) << "the flash is not the image and erased bytes";
  }
}

// Exit 1 and no success line where the check sees the fault; exit 0 where
// it cannot.
TEST_F(VerifiedCliWrite, EachFaultFailsTheCheckThatCanSeeIt) {
  const std::string file = std::string(TAVO_EXAMPLES_DIR) + "/hello_s1.mot";
  const struct {
    const char* fault;
    const char* verify;
    int status;
    const char* says;
  } cases[] = {
      {"--flip-bit", "--verify", 1, "verify failed: the chip's sum is 0x"},
      {"--swap-bytes", "--verify", 0, "matches the writer's"},
      {"--swap-bytes", "--verify=read", 1, "verify failed: at 0x00000020 the chip holds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + " " + c.verify);
    const std::vector<std::string> urls = StartSim("1653", 1, {c.fault, "0x20"});
    ASSERT_EQ(urls.size(), 1u) << ReadAll(dir_ / "sim.err");
    const TavoRun r = Tavo({"--chip", "1653", "--port", urls[0], c.verify, file});
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("書き込み正常終了") == std::string::npos, c.status != 0) << r.out;
    StopSim();
  }
}

// The chip's user area is smaller than the profile's flash: an image that
// fits the profile but not the chip is refused once the chip has said its
// size, before the erase, so that the board keeps its old program.
TEST_F(VerifiedCliWrite, AnImageLargerThanTheChipsAreaErasesNothing) {
  constexpr uint32_t kArea = 65536;
  const Bytes old = Data(kArea, 9);
  const fs::path oldFlash = dir_ / "old.bin";
  std::ofstream(oldFlash, std::ios::binary)
      .write(reinterpret_cast<const char*>(old.data()), static_cast<std::streamsize>(old.size()));
  const fs::path large = dir_ / "large.mot";
  std::ofstream(large, std::ios::binary) << srec_lines::SRecordFile('2', {{0, Data(70000, 5)}});
  const std::vector<std::string> urls =
      StartSim("1653", 1, {"--flash-size", std::to_string(kArea), "--flash-in", oldFlash.string()});
  ASSERT_EQ(urls.size(), 1u) << ReadAll(dir_ / "sim.err");
  const TavoRun r = Tavo({"--chip", "1653", "--port", urls[0], "--verify", large.string()});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("Too large: 70000 bytes, flash 65536; nothing was erased"),
            std::string::npos)
      << r.out << r.err;
  StopSim();
  EXPECT_TRUE(Flash(1) == old) << "the board's program was touched";
}

TEST_F(VerifiedCliWrite, ARefusedBlockIsNamedByTheChipsCode) {
  const std::vector<std::string> urls = StartSim("7211", 1, {"--refuse-block", "2"});
  ASSERT_EQ(urls.size(), 1u) << ReadAll(dir_ / "sim.err");
  const TavoRun r =
      Tavo({"--chip", "7211", "--port", urls[0], std::string(TAVO_EXAMPLES_DIR) + "/large_s2.mot"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("refused at data block 2: the chip reports a programming failure (0xD0 "
                       "0x53)"),
            std::string::npos)
      << r.err;
}

TEST_F(VerifiedCliWrite, SeveralBoardsReportTheirChecks) {
  const WriterProfile* profile = FindProfile("1653");
  Bytes expected;
  const std::string file = GapFile(*profile, expected);
  // Board 2 lands a bit wrong.
  const std::vector<std::string> urls = StartSim("1653", 3, {"--2:flip-bit", "0x10"});
  ASSERT_EQ(urls.size(), 3u) << ReadAll(dir_ / "sim.err");
  const fs::path report = dir_ / "report.json";
  const TavoRun r = Tavo({"--chip", "1653", "--port", urls[0], "--port", urls[1], "--port", urls[2],
                          "--verify", "--skip-blank", "--report", report.string(), file});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::string json = ReadAll(report);
  EXPECT_EQ(Count(json, "\"verified\": \"sum\""), 2u) << json;
  EXPECT_EQ(Count(json, "\"verified\": false"), 1u) << json;
  // The board's result and its one try.
  EXPECT_EQ(Count(json, "\"kind\": \"verify failed\", \"step\": \"sum check\""), 2u) << json;
  // Every board skipped the gap, the failed one too: it was written.
  EXPECT_EQ(Count(json, "\"units_skipped\": " + std::to_string(kGapUnits)), 3u) << json;
  EXPECT_NE(r.out.find("2 of 3 boards written, 1 failed"), std::string::npos) << r.out;
  // The summary of a written board says what it left out.
  EXPECT_EQ(Count(r.out, "(" + std::to_string(kGapUnits) + " blank units skipped)"), 2u) << r.out;
  StopSim();
}

TEST_F(VerifiedCliWrite, WriteKernelChipsSayWhyTheyCannotAndExitTwo) {
  const std::string file = std::string(TAVO_EXAMPLES_DIR) + "/hello_s1.mot";
  const struct {
    const char* option;
    const char* why;
  } cases[] = {
      {"--verify", "the write kernel's protocol has no read command"},
      {"--verify=read", "the write kernel's protocol has no read command"},
      {"--skip-blank", "no address to skip to"},
  };
  for (const std::string& number : NumbersOf(ProtocolFamily::kKernelDownload)) {
    const char* chip = number.c_str();
    for (const auto& c : cases) {
      // No port needed: refused before any is opened.
      const TavoRun r =
          Tavo({"--chip", chip, "--port", (dir_ / "no-tty").string(), c.option, file});
      EXPECT_EQ(r.status, 2) << chip << " " << c.option;
      EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
      EXPECT_EQ(Count(r.err, "\n"), 1u) << r.err;
    }
  }
  const TavoRun bad = Tavo({"--chip", "1653", "--port", "COM1", "--verify=crc", file});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--verify takes sum or read"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace tavo::testing
