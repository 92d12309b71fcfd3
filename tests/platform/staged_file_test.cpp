#include "platform/staged_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/file_bytes.h"
#include "tests/support/scratch_folder.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;

class StagedFileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = ::tavo::testing::NewScratchFolder("tavo-staged"); }
  void TearDown() override { fs::remove_all(dir_); }
  size_t EntriesInFolder() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }

  fs::path dir_;
};

// Two simulators dumping to one path, or two threads of one: each stages its
// own file, and the last commit is the file whole.
TEST_F(StagedFileTest, TwoStagingsOfOnePathNeverShareATemporaryFile) {
  const std::string path = (dir_ / "flash.bin").string();
  StagedFile first;
  StagedFile second;
  ASSERT_EQ(first.Create(path), "");
  ASSERT_EQ(second.Create(path), "");
  EXPECT_EQ(EntriesInFolder(), 2u);
  EXPECT_EQ(first.Commit("first"), "");
  EXPECT_EQ(second.Commit("second"), "");
  EXPECT_EQ(ReadFileBytes(path), "second");
  EXPECT_EQ(EntriesInFolder(), 1u);
}

TEST_F(StagedFileTest, OneNeverCommittedLeavesNothingAndTheOldFileStands) {
  const std::string path = (dir_ / "ports.txt").string();
  ASSERT_EQ(WriteFileBytes(path, "old\n"), "");
  {
    StagedFile file;
    ASSERT_EQ(file.Create(path), "");
  }
  EXPECT_EQ(ReadFileBytes(path), "old\n");
  EXPECT_EQ(EntriesInFolder(), 1u);
  StagedFile none;
  EXPECT_NE(none.Create((dir_ / "no-folder" / "x").string()), "");
  EXPECT_NE(none.Commit("x"), "");
}

// The file is an ordinary one: the user's umask decides its mode, as for any
// new file (a temporary file would be the user's alone).
TEST_F(StagedFileTest, TheCommittedFileHasTheModeOfAnyNewFile) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no umask";
#else
  const mode_t old = ::umask(027);
  const std::string path = (dir_ / "report.json").string();
  StagedFile file;
  const std::string made = file.Create(path);
  ::umask(old);
  ASSERT_EQ(made, "");
  ASSERT_EQ(file.Commit("{}\n"), "");
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0640));
#endif
}

}  // namespace
}  // namespace tavo
