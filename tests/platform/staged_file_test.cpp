// The staged file: nothing left beside its place unless it is committed, the
// mode of any new file once it is in place, and a file that appeared at its
// place kept when asked.
#include "platform/staged_file.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class StagedFileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path dir_ = NewScratchFolder("tavo-staged");
  std::string path_ = (dir_ / "run.json").string();
};

// Two simulators dumping to one path, or two threads of one: each stages its
// own file, and the last commit is the file whole.
TEST_F(StagedFileTest, TwoStagingsOfOnePathNeverShareATemporaryFile) {
  StagedFile first;
  StagedFile second;
  ASSERT_EQ(first.Create(path_), "");
  ASSERT_EQ(second.Create(path_), "");
  EXPECT_EQ(Names(dir_).size(), 2u);
  EXPECT_EQ(first.Commit("first"), "");
  EXPECT_EQ(second.Commit("second"), "");
  EXPECT_EQ(Read(path_), "second");
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"run.json"});
}

TEST_F(StagedFileTest, NeverCommittedLeavesNothingBehind) {
  {
    StagedFile staged;
    ASSERT_EQ(staged.Create(path_), "");
    EXPECT_EQ(Names(dir_).size(), 1u) << "the hidden file is made up front";
  }
  EXPECT_TRUE(Names(dir_).empty());
#ifndef _WIN32
  // Nor does one whose commit failed: its folder went away under it (on
  // Windows the open file keeps its folder).
  StagedFile staged;
  ASSERT_EQ(staged.Create(path_), "");
  fs::remove_all(dir_);
  EXPECT_NE(staged.Commit("{}\n"), "");
  EXPECT_FALSE(fs::exists(dir_));
#endif
}

#ifndef _WIN32
// A temporary file starts 0600; the committed one is an ordinary new file.
TEST_F(StagedFileTest, CommittedFileHasTheModeOfANewFile) {
  for (const mode_t mask : {mode_t{022}, mode_t{002}}) {
    const mode_t before = ::umask(mask);
    StagedFile staged;
    ASSERT_EQ(staged.Create(path_), "");
    ASSERT_EQ(staged.Commit("{}\n"), "");
    ::umask(before);
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
  }
}
#endif

TEST_F(StagedFileTest, KeepingPutsItBesideAFileThatAppearedAndCommitReplaces) {
  StagedFile first;
  StagedFile second;
  StagedFile third;
  ASSERT_EQ(first.Create(path_), "");
  ASSERT_EQ(second.Create(path_), "");
  ASSERT_EQ(third.Create(path_), "");
  std::string placed;
  ASSERT_EQ(first.CommitKeeping("first\n", placed), "");
  EXPECT_EQ(placed, path_);
  ASSERT_EQ(second.CommitKeeping("second\n", placed), "");
  EXPECT_EQ(placed, (dir_ / "run-2.json").string());
  EXPECT_EQ(Read(path_), "first\n");
  EXPECT_EQ(Read(placed), "second\n");
  ASSERT_EQ(third.Commit("third\n"), "");
  EXPECT_EQ(Read(path_), "third\n");
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"run-2.json", "run.json"}));
}

}  // namespace
}  // namespace tavo::testing
