// The command-line writer against tavo-sim over loopback RFC 2217: a sample
// program written into each of the four boot-program boards and compared with
// what `tavo decode` makes of it, and the exit statuses of the other endings.
// Every child runs under a time limit and is killed at the end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bootproto/bit_rate.h"
#include "shell/writer_profile.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/skip_unless.h"
#include "tests/support/text_files.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string LastLine(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  std::string last;
  while (std::getline(lines, line)) {
    if (!line.empty()) last = line;
  }
  return last;
}

// One tavo-sim, started with its board and options; ended at destruction.
class SimProcess {
 public:
  SimProcess(const std::string& board, const fs::path& flashOut,
             const std::vector<std::string>& options) {
    std::vector<std::string> argv = {TAVO_SIM_EXE,     "--board",     board,
                                     "--listen",       "127.0.0.1:0", "--flash-out",
                                     flashOut.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    child_.emplace(Command(argv));
    // The URL is the first line; nothing else comes on standard output.
    url = child_->ReadLine(10s).value_or("");
  }
  ~SimProcess() { Stop(); }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // Ends tavo-sim and waits for it: the flash file is complete once it has gone.
  void Stop() {
    if (!child_) return;
    child_->Signal(SIGTERM);
    if (!child_->Wait(5s)) child_->Kill();
    child_.reset();
  }

  std::string url;

 private:
  std::optional<ChildProcess> child_;
};

class TavoWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVO_SKIP_UNLESS(::tavo::testing::ArePrograms({TAVO_CLI_EXE, TAVO_SIM_EXE}),
                     "tavo or tavo-sim is not built");
    dir = NewScratchFolder("tavo-e2e");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  fs::path dir;
};

struct Sample {
  std::string chip;
  std::string file;
  bool pacing;       // bytes take their time on the wire
  std::string rate;  // --rate, where not empty
};

// Every boot-program board of deliverables.txt, the sample files in turn;
// `fastest` asks each for the fastest rate its simulated chip takes (tavo
// rates names it), paced.
std::vector<Sample> BootProgramSamples(bool fastest) {
  const std::vector<const char*> files =
      fastest
          ? std::vector<const char*>{"large_s2.mot", "large_s2.mot", "gap_s3.mot"}
          : std::vector<const char*>{"hello_s1.mot", "large_s2.mot", "gap_s3.mot", "large_s2.mot"};
  std::vector<Sample> out;
  for (const WriterProfile& p : AllProfiles()) {
    if (p.family != ProtocolFamily::kInquiry) continue;
    const size_t i = out.size();
    out.push_back({p.deliverable.substr(4), files[i % files.size()], fastest || i == 0,
                   fastest ? std::to_string(GoodRates(p.boot).front().requested) : ""});
  }
  return out;
}

void PrintTo(const Sample& s, std::ostream* os) { *os << s.chip << " " << s.file; }

class SampleWriteTest : public TavoWriteTest, public ::testing::WithParamInterface<Sample> {};

TEST_P(SampleWriteTest, FlashHoldsWhatDecodeMakesOfTheFile) {
  const Sample& s = GetParam();
  const std::string file = std::string(TAVO_EXAMPLES_DIR) + "/" + s.file;
  const fs::path flash = dir / "flash.bin";
  const fs::path image = dir / "image.bin";
  std::vector<std::string> options = {"--erase-time", "200ms", "--program-time", "0"};
  if (!s.pacing) options.insert(options.end(), {"--pacing", "off"});
  SimProcess sim(s.chip, flash, options);
  ASSERT_FALSE(sim.url.empty()) << "tavo-sim did not start";

  std::vector<std::string> argv = {TAVO_CLI_EXE, "write", "--chip", s.chip, "--port", sim.url};
  if (!s.rate.empty()) argv.insert(argv.end(), {"--rate", s.rate});
  argv.push_back(file);
  const Outcome write = RunCommand(argv);
  ASSERT_FALSE(write.timedOut) << write.out;
  EXPECT_EQ(write.status, 0) << write.out << write.err;
  EXPECT_EQ(LastLine(write.out), "書き込み正常終了");
  const Outcome decode =
      RunCommand({{TAVO_CLI_EXE, "decode", "--chip", s.chip, file, "-o", image.string()}}, 20s);
  ASSERT_EQ(decode.status, 0) << decode.out << decode.err;
  sim.Stop();

  const std::string img = ReadAll(image);
  const std::string got = ReadAll(flash);
  ASSERT_FALSE(img.empty());
  ASSERT_GE(got.size(), img.size());
  EXPECT_TRUE(got.compare(0, img.size(), img) == 0) << "the flash does not begin with the image";
  // Behind it the tail to the end of the last block, then erased flash.
  const WriterProfile* profile = FindProfile(s.chip);
  ASSERT_NE(profile, nullptr);
  const size_t block = profile->boot.blockSize;
  std::string tail(5, '\xFF');
  tail += profile->boot.imageTailTag;
  tail.resize(block, '\xFF');
  std::string expected = img + tail.substr(0, (block - img.size() % block) % block);
  expected.resize(got.size(), '\xFF');
  EXPECT_TRUE(got == expected) << "the flash behind the image is not the tail and erased bytes";
}

INSTANTIATE_TEST_SUITE_P(Chips, SampleWriteTest, ::testing::ValuesIn(BootProgramSamples(false)),
                         [](const auto& info) { return "tavo" + info.param.chip; });

INSTANTIATE_TEST_SUITE_P(FastestRate, SampleWriteTest,
                         ::testing::ValuesIn(BootProgramSamples(true)),
                         [](const auto& info) { return "tavo" + info.param.chip; });

// A rate the chip would miss, or one for a kernel-download chip, ends before
// the port is opened, with one line saying why.
TEST_F(TavoWriteTest, RefusedRateExitsWithTwoAndOneLine) {
  const std::string file = std::string(TAVO_EXAMPLES_DIR) + "/hello_s1.mot";
  const struct {
    const char* chip;
    const char* rate;
    const char* why;
  } cases[] = {
      {"1653", "115200",
       "111607 bit/s, -3.12 % off (more than 2 %); nearest good rates: 111600 "
       "and 130200"},
      {"1657", "57600", "nearest good rates: 54700 and 60800"},
      {"1622", "31250", "steps of 100 bit/s"},
      {"7211", "fast", "a rate in bit/s"},
      {"3052", "57600", "write kernel's rate"},
  };
  for (const auto& c : cases) {
    // A port that exists nowhere: refusing must not need it.
    const Outcome r = RunCommand({{TAVO_CLI_EXE, "write", "--chip", c.chip, "--port",
                                   (dir / "no-such-tty").string(), "--rate", c.rate, file}},
                                 20s);
    EXPECT_EQ(r.status, 2) << c.chip << " " << c.rate << ": " << r.err;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

// What the chip's divisor and an FTDI bridge make of each rate; the Fastest
// line is what bench/rate_writes reads.
TEST_F(TavoWriteTest, RatesListsTheChipsAndTheBridgesRates) {
  const Outcome r = RunCommand({{TAVO_CLI_EXE, "rates", "--chip", "1653"}}, 20s);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = {
      // rate, the chip's rate and error, n, N, the bridge's rate (3 MHz / 76.75) and error
      "  38400          39062.5    +1.73 %  0   19       39087.9    +0.07 %  yes\n",
      "  115200        111607.1    -3.12 %  0    6      111627.9    +0.02 %  refused\n",
      "  111600        111607.1    +0.01 %  0    6      111627.9    +0.02 %  yes\n",
      "Fastest: --rate 781300 (the chip runs at 781250.0 bit/s)\n",
  };
  for (const std::string& line : lines) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  }
  // 7211's 40 MHz serial clock: 1.25 Mbit/s is 3 MHz / 2.375 on the bridge, 1.05 % off.
  const Outcome sh = RunCommand({{TAVO_CLI_EXE, "rates", "--chip", "7211"}}, 20s);
  EXPECT_NE(sh.out.find("Fastest within 1 % on an FTDI bridge: --rate 416700\n"), std::string::npos)
      << sh.out;
  EXPECT_EQ(RunCommand({{TAVO_CLI_EXE, "rates", "--chip", "3672"}}, 20s).status, 2);
}

TEST_F(TavoWriteTest, FailureMessageExitsWithOne) {
  SimProcess sim("1653", dir / "flash.bin",
                 {"--erase-time", "200ms", "--pacing", "off", "--silent-step", "program-end"});
  ASSERT_FALSE(sim.url.empty()) << "tavo-sim did not start";
  const Outcome write = RunCommand({{TAVO_CLI_EXE, "write", "--chip", "1653", "--port", sim.url,
                                     std::string(TAVO_EXAMPLES_DIR) + "/hello_s1.mot"}});
  ASSERT_FALSE(write.timedOut);
  EXPECT_EQ(write.status, 1) << write.out << write.err;
  EXPECT_TRUE(
      write.out.ends_with("\nTIME OUT Err3\n  No answer to the end of programming. The "
                          "program may be incomplete: write again.\n"))
      << write.out;
}

TEST_F(TavoWriteTest, UsageErrorsExitWithTwo) {
  const std::string file = std::string(TAVO_EXAMPLES_DIR) + "/hello_s1.mot";
  const std::vector<std::vector<std::string>> cases = {
      {TAVO_CLI_EXE, "write", "--chip", "1653", file},                           // no port
      {TAVO_CLI_EXE, "write", "--chip", "9999", "--port", "COM1", file},         // no such chip
      {TAVO_CLI_EXE, "write", "--chip", "1653", "--port", "COM1"},               // no file
      {TAVO_CLI_EXE, "write", "--chip", "1653", "--port", "COM1", "--x", file},  // no such option
  };
  for (const auto& argv : cases) {
    const Outcome r = RunCommand(argv, 20s);
    EXPECT_EQ(r.status, 2) << argv[2] << " " << argv[3] << ": " << r.err;
    // One line, which does not scroll away behind the help.
    EXPECT_TRUE(r.err.ends_with("; see tavo write --help\n")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

TEST_F(TavoWriteTest, PortThatCannotBeOpenedExitsWithThreeAndTheReason) {
  const Outcome r = RunCommand(
      {{TAVO_CLI_EXE, "write", "--chip", "1657", "--port", (dir / "no-such-tty").string(),
        std::string(TAVO_EXAMPLES_DIR) + "/hello_s1.mot"}},
      20s);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_NE(r.err.find(std::strerror(ENOENT)), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("ＣＯＭポートオープンできません。終了します。\n"), std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace tavo::testing
