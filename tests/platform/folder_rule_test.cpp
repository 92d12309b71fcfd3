// The per-board folder rule (platform/program_folder.h): a path in argv[0]
// names the folder, links not resolved; a bare name takes the user's folder
// for the program; otherwise the executable's folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/program_folder.h"
#include "tests/support/scratch_folder.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;

class FolderRuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = ::tavo::testing::NewScratchFolder("tavo-folder-rule");
    ASSERT_FALSE(root.empty());
    fs::create_directories(root / "install/bin");
    std::ofstream(root / "install/bin/tavo3052") << "#!";
    fs::create_directories(root / "boards/lab");
    fs::create_symlink(root / "install/bin/tavo3052", root / "boards/lab/tavo3052");
    inputs.cwd = root.string();
    inputs.executableDir = (root / "install/bin").string() + "/";
    inputs.home = home.c_str();
  }
  void TearDown() override { fs::remove_all(root); }

  fs::path root;
  std::string home = "/home/someone";
  FolderInputs inputs;
};

TEST_F(FolderRuleTest, AFileOfTheFolderIsFoundWhateverTheCaseOfItsName) {
  const fs::path lab = root / "boards/lab";
  const std::string wanted = (lab / "wk3052.s").string();
  EXPECT_EQ(FindFileIgnoringCase(wanted), wanted) << "none there: the name as it was";
  std::ofstream(lab / "WK3052.S") << "S";
  std::ofstream(lab / "Wk3052.s") << "S";
  EXPECT_EQ(FindFileIgnoringCase(wanted), (lab / "WK3052.S").string()) << "the first by name";
  std::ofstream(lab / "wk3052.s") << "S";
  EXPECT_EQ(FindFileIgnoringCase(wanted), wanted) << "the exact name first";
  EXPECT_EQ(FindFileIgnoringCase((lab / "wk3052.s0").string()), (lab / "wk3052.s0").string());
}

TEST_F(FolderRuleTest, AnAbsolutePathGivesItsFolder) {
  const ProgramFolder f =
      ChooseProgramFolder((root / "install/bin/tavo3052").string(), "tavo3052", inputs);
  EXPECT_EQ(f.dir, (root / "install/bin").string() + "/");
  EXPECT_EQ(f.rule, FolderRule::kStartedPath);
}

TEST_F(FolderRuleTest, ALinkInABoardFolderGivesThatFolderNotTheTargets) {
  const ProgramFolder f =
      ChooseProgramFolder((root / "boards/lab/tavo3052").string(), "tavo3052", inputs);
  EXPECT_EQ(f.dir, (root / "boards/lab").string() + "/");
  EXPECT_EQ(f.rule, FolderRule::kStartedPath);
}

TEST_F(FolderRuleTest, ARelativePathIsTakenFromTheWorkingDirectoryAtStart) {
  inputs.cwd = (root / "boards/lab").string();
  EXPECT_EQ(ChooseProgramFolder("./tavo3052", "tavo3052", inputs).dir,
            (root / "boards/lab").string() + "/");
  inputs.cwd = root.string();
  EXPECT_EQ(ChooseProgramFolder("boards/./lab/tavo3052", "tavo3052", inputs).dir,
            (root / "boards/lab").string() + "/");
}

// "link/.." is the parent of the link's target, as the system reads it; the
// folder keeps the ".." rather than cancelling it against the link's name.
TEST_F(FolderRuleTest, DotDotAfterALinkedFolderIsLeftToTheSystem) {
  fs::create_directories(root / "deep/inner");
  std::ofstream(root / "deep/tavo3052") << "#!";
  fs::create_directory_symlink(root / "deep/inner", root / "shortcut");
  const ProgramFolder f = ChooseProgramFolder("shortcut/../tavo3052", "tavo3052", inputs);
  EXPECT_EQ(f.rule, FolderRule::kStartedPath);
  EXPECT_EQ(f.dir, (root / "shortcut/..").string() + "/");
  EXPECT_TRUE(fs::equivalent(f.dir, root / "deep"));
}

TEST_F(FolderRuleTest, ABareNameTakesTheUsersFolderForTheProgram) {
  const ProgramFolder f = ChooseProgramFolder("tavo3052", "tavo3052", inputs);
  EXPECT_EQ(f.dir, "/home/someone/.local/share/tavo/tavo3052/");
  EXPECT_EQ(f.rule, FolderRule::kUserFolder);
  inputs.xdgDataHome = "/data/me";
  EXPECT_EQ(ChooseProgramFolder("tavo3052", "tavo3052", inputs).dir, "/data/me/tavo/tavo3052/");
  // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules say.
  inputs.xdgDataHome = "relative/data";
  EXPECT_EQ(ChooseProgramFolder("tavo3052", "tavo3052", inputs).dir,
            "/home/someone/.local/share/tavo/tavo3052/");
}

// A launcher that passes the installed program's full path (or its /bin
// name on a merged /usr) must not make it keep a board's files there.
TEST_F(FolderRuleTest, AFullPathIntoTheInstalledBinFolderTakesTheUsersFolder) {
  inputs.installedBinDir = (root / "install/bin").string();
  fs::create_directory_symlink(root / "install/bin", root / "merged-bin");
  for (const fs::path& started : {root / "install/bin/tavo3052", root / "merged-bin/tavo3052"}) {
    const ProgramFolder f = ChooseProgramFolder(started.string(), "tavo3052", inputs);
    EXPECT_EQ(f.rule, FolderRule::kUserFolder) << started;
    EXPECT_EQ(f.dir, "/home/someone/.local/share/tavo/tavo3052/");
  }
  // A board folder holding a link to the installed program stays a board folder.
  EXPECT_EQ(ChooseProgramFolder((root / "boards/lab/tavo3052").string(), "tavo3052", inputs).dir,
            (root / "boards/lab").string() + "/");
}

TEST_F(FolderRuleTest, WithoutANameOrAHomeTheExecutablesFolder) {
  EXPECT_EQ(ChooseProgramFolder("tavo", "", inputs).dir, inputs.executableDir);
  EXPECT_EQ(ChooseProgramFolder("tavo", "", inputs).rule, FolderRule::kExecutable);
  inputs.home = nullptr;
  EXPECT_EQ(ChooseProgramFolder("tavo3052", "tavo3052", inputs).dir, inputs.executableDir);
}

// Some launchers put other text in argv[0]: a path that is not there is no
// folder.
TEST_F(FolderRuleTest, APathThatIsNotThereFallsThrough) {
  EXPECT_EQ(ChooseProgramFolder("/nonexistent/tavo3052", "tavo3052", inputs).rule,
            FolderRule::kUserFolder);
  EXPECT_EQ(ChooseProgramFolder("", "tavo3052", inputs).rule, FolderRule::kUserFolder);
  EXPECT_EQ(ChooseProgramFolder("/nonexistent/tavo", "", inputs).dir, inputs.executableDir);
}

TEST(FolderRuleProcess, TheProcessVersionReadsItsOwnEnvironment) {
  const ProgramFolder f = ChooseProgramFolder(static_cast<const char*>(nullptr), "");
  EXPECT_EQ(f.rule, FolderRule::kExecutable);
  EXPECT_FALSE(f.dir.empty());
  EXPECT_EQ(f.dir.back(), '/');
}

}  // namespace
}  // namespace tavo
