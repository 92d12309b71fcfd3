// The command-line writer against tavo-sim over loopback, for the four
// kernel-download chips: `tavo write` loads the simulation write kernel and
// writes a sample program, and the flash that tavo-sim dumps holds what
// `tavo decode` says the writer sends, with the tail block behind it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "shell/writer_profile.h"
#include "tests/support/case_name.h"
#include "tests/support/child_process.h"
#include "tests/support/pinned_table.h"
#include "tests/support/scratch_folder.h"

namespace tavo::testing {
namespace {

using ::tavo::testing::PrintTo;  // case names, not byte dumps

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct KernelChip {
  std::string chip;
  std::string program;  // in the examples folder
  std::string tag;      // of the block behind the image
};

class TavoWriteKernelTest : public ::testing::TestWithParam<KernelChip> {
 protected:
  void SetUp() override {
    dir = ::tavo::testing::NewScratchFolder("tavo-write-kernel-" + std::string(GetParam().chip));
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path dir;
};

TEST_P(TavoWriteKernelTest, FlashDumpHoldsTheDecodedImage) {
  const KernelChip& c = GetParam();
  const std::string program = std::string(TAVO_EXAMPLES_DIR) + "/" + c.program;
  const fs::path flash = dir / "flash.bin";
  const fs::path image = dir / "image.bin";

  ChildProcess decode({TAVO_CLI_EXE, "decode", "--chip", c.chip, program, "-o", image.string()},
                      (dir / "decode.err").string());
  ASSERT_TRUE(decode.Started());
  const std::string decoded = decode.ReadAll(30s);
  ASSERT_EQ(decode.Wait(30s), 0) << decoded << ReadFile(dir / "decode.err");

  ChildProcess sim(
      {TAVO_SIM_EXE, "--board", c.chip, "--flash-out", flash.string(), "--erase-time", "200ms"},
      (dir / "sim.err").string());
  ASSERT_TRUE(sim.Started());
  const std::optional<std::string> url = sim.ReadLine(10s);
  ASSERT_TRUE(url.has_value()) << ReadFile(dir / "sim.err");
  ASSERT_EQ(url->rfind("rfc2217://", 0), 0u) << *url;

  const std::string kernel = std::string(TAVO_SIM_KERNELS_DIR) + "/wk" + c.chip + ".s";
  ChildProcess write(
      {TAVO_CLI_EXE, "write", "--chip", c.chip, "--port", *url, "--kernel", kernel, program},
      (dir / "write.err").string());
  ASSERT_TRUE(write.Started());
  const std::string said = write.ReadAll(120s);
  const std::optional<int> status = write.Wait(10s);
  ASSERT_TRUE(status.has_value()) << "tavo write did not end\n" << said;
  EXPECT_EQ(*status, 0) << said << ReadFile(dir / "write.err");
  EXPECT_NE(said.find("書き込み正常終了"), std::string::npos) << said;

  // tavo-sim writes its flash file when it ends.
  sim.Signal(SIGTERM);
  ASSERT_TRUE(sim.Wait(10s).has_value()) << "tavo-sim did not end";

  const std::string bytes = ReadFile(image);
  const std::string dump = ReadFile(flash);
  ASSERT_FALSE(bytes.empty());
  ASSERT_GE(dump.size(), bytes.size() + 128);
  EXPECT_EQ(dump.substr(0, bytes.size()), bytes);
  // The last block is whole: it ends with bytes of the tail, and nothing
  // lies beyond it.
  std::string tail(5, '\xFF');
  tail += c.tag;
  tail.resize(128, '\xFF');
  const size_t filled = (128 - bytes.size() % 128) % 128;
  EXPECT_EQ(dump.substr(bytes.size(), filled), tail.substr(0, filled));
  EXPECT_EQ(dump.find_first_not_of('\xFF', bytes.size() + filled), std::string::npos);
}

// The kernel-download chips of the pinned table, each writing one of the
// samples in turn.
std::vector<KernelChip> KernelChips() {
  static const std::vector<std::string> kSamples = {"gap_s3.mot", "large_s2.mot", "hello_s1.mot"};
  std::vector<KernelChip> chips;
  for (const KernelRow& r : kKernelRows) {
    chips.push_back(
        {r.deliverable.substr(4), kSamples[chips.size() % kSamples.size()], r.imageTailTag});
  }
  return chips;
}

// A new kernel-download chip without its row here fails.
TEST(TavoWriteKernelTable, HasEveryKernelDownloadChip) {
  std::set<std::string> chips;
  std::set<std::string> kernelFamily;
  for (const KernelChip& c : KernelChips()) chips.insert(std::string("tavo") + c.chip);
  for (const WriterProfile& p : AllProfiles()) {
    if (p.family == ProtocolFamily::kKernelDownload) kernelFamily.insert(p.deliverable);
  }
  EXPECT_EQ(chips, kernelFamily);
}

INSTANTIATE_TEST_SUITE_P(Chips, TavoWriteKernelTest, ::testing::ValuesIn(KernelChips()),
                         [](const auto& info) { return std::string("tavo") + info.param.chip; });

// Kernel files copied from other media often have upper-case names: the
// default kernel in tavo's folder is found whatever the case of its name.
TEST(TavoDefaultKernelTest, AnUpperCaseKernelNameInTavosFolderIsFound) {
  const fs::path dir = ::tavo::testing::NewScratchFolder("tavo-kernel-case");
  fs::create_symlink(TAVO_CLI_EXE, dir / "tavo");
  fs::copy_file(std::string(TAVO_SIM_KERNELS_DIR) + "/wk3672.s", dir / "WK3672.S");

  ChildProcess sim({TAVO_SIM_EXE, "--board", "3672", "--erase-time", "200ms"},
                   (dir / "sim.err").string());
  ASSERT_TRUE(sim.Started());
  const std::optional<std::string> url = sim.ReadLine(10s);
  ASSERT_TRUE(url.has_value()) << ReadFile(dir / "sim.err");

  const std::string program = std::string(TAVO_EXAMPLES_DIR) + "/hello_s1.mot";
  ChildProcess write({(dir / "tavo").string(), "write", "--chip", "3672", "--port", *url, program},
                     (dir / "write.err").string());
  ASSERT_TRUE(write.Started());
  const std::string said = write.ReadAll(120s);
  EXPECT_EQ(write.Wait(10s), 0) << said << ReadFile(dir / "write.err");
  EXPECT_NE(said.find("書き込み正常終了"), std::string::npos) << said;
  sim.Signal(SIGTERM);
  sim.Wait(10s);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavo::testing
