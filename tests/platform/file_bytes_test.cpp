#include "platform/file_bytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/precise_sleep.h"
#include "tests/support/scratch_folder.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;

class FileBytesTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = ::tavo::testing::NewScratchFolder("tavo-file-bytes"); }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / fs::u8path(name)).string(); }

  fs::path dir_;
};

// Line ends, a NUL and Ctrl-Z are where a text-mode file changes bytes (CRLF
// on writing, a read that ends at 0x1A); the Japanese name is where a name in
// the ANSI code page turns into "????".
TEST_F(FileBytesTest, WritesAndReadsEveryByteUnderAnyName) {
  std::string bytes = "S0\n\r\n\x1a\xff";
  bytes.push_back('\0');
  bytes += "end\n";
  for (const std::string name : {"plain.mot", "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.mot"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(WriteFileBytes(Path(name), bytes), "");
    EXPECT_EQ(fs::file_size(dir_ / fs::u8path(name)), bytes.size());
    EXPECT_EQ(ReadFileBytes(Path(name)), bytes);
  }
}

TEST_F(FileBytesTest, RenameReplacesAFileThatIsThere) {
  ASSERT_EQ(WriteFileBytes(Path("flash.bin"), "old"), "");
  ASSERT_EQ(WriteFileBytes(Path("flash.bin.tmp"), "new"), "");
  EXPECT_EQ(RenameReplacing(Path("flash.bin.tmp"), Path("flash.bin")), "");
  EXPECT_EQ(ReadFileBytes(Path("flash.bin")), "new");
  EXPECT_FALSE(fs::exists(Path("flash.bin.tmp")));
  // A missing source leaves the target as it was and says why.
  EXPECT_NE(RenameReplacing(Path("gone.tmp"), Path("flash.bin")), "");
  EXPECT_EQ(ReadFileBytes(Path("flash.bin")), "new");
}

// Not a timing test: a sleep that returns before its deadline is wrong
// however fast the machine, and the waits of the writers count on it.
TEST(PreciseSleep, NeverEndsBeforeItsDeadline) {
  for (const auto wait : {std::chrono::microseconds(50), std::chrono::microseconds(900),
                          std::chrono::microseconds(1500), std::chrono::microseconds(0)}) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    SleepUntil(deadline);
    EXPECT_GE(std::chrono::steady_clock::now(), deadline) << wait.count() << " us";
    const auto start = std::chrono::steady_clock::now();
    SleepFor(wait);
    EXPECT_GE(std::chrono::steady_clock::now() - start, wait) << wait.count() << " us";
  }
}

}  // namespace
}  // namespace tavo
