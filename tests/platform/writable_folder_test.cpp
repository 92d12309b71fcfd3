// The folder of a program that keeps its parameter file beside its
// executable: that folder while a file can be made there, the user's folder
// for the program when not.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/program_folder.h"
#include "tests/support/scratch_folder.h"

namespace tavo {
namespace {

// Fixed answers in place of a real write probe, passed as a function pointer, so each case picks
// the outcome and the Windows-style paths need not exist.
bool Writable(const std::string&) { return true; }
bool ReadOnly(const std::string&) { return false; }

TEST(WritableFolderTest, ReadOnlyExecutableFolderFallsBackToTheUsersFolder) {
  struct Case {
    bool (*writable)(const std::string&);
    const char* name;
    const char* appData;
    ProgramFolder expected;
  };
  const std::string exe = "C:/Program Files/tavo/";
  // The user's folder is chosen only when the probe fails and both a program name and a non-empty
  // appData are given. Each of the last three rows takes one of these away, null and empty appData
  // alike, and expects the executable's folder back.
  const Case cases[] = {
      {Writable, "tavo3052", "C:\\Users\\me\\AppData\\Roaming", {exe, FolderRule::kExecutable, {}}},
      {ReadOnly,
       "tavo3052",
       "C:\\Users\\me\\AppData\\Roaming",
       {"C:\\Users\\me\\AppData\\Roaming/tavo/tavo3052/", FolderRule::kUserFolder, {}}},
      {ReadOnly, "tavo3052", nullptr, {exe, FolderRule::kExecutable, {}}},
      {ReadOnly, "tavo3052", "", {exe, FolderRule::kExecutable, {}}},
      {ReadOnly, "", "C:\\Users\\me\\AppData\\Roaming", {exe, FolderRule::kExecutable, {}}},
  };
  for (const Case& c : cases) {
    // A null appData cannot be appended to a std::string, so the trace shows a word for it.
    SCOPED_TRACE(std::string(c.name) + " " + (c.appData != nullptr ? c.appData : "(unset)"));
    const ProgramFolder got = WritableExecutableFolder(exe, c.name, c.appData, c.writable);
    EXPECT_EQ(got.dir, c.expected.dir);
    EXPECT_EQ(got.rule, c.expected.rule);
  }
}

TEST(WritableFolderTest, ProbeLeavesNothingBehindAndFailsOnAMissingFolder) {
  const ::tavo::testing::ScratchFolder scratch("tavo-writable-folder");
  const std::filesystem::path dir = scratch.Path() / "folder";
  // The folder does not exist until the next statement creates it, so this is the missing-folder
  // case.
  EXPECT_FALSE(FolderTakesNewFiles(dir.string()));
  std::filesystem::create_directories(dir);
  EXPECT_TRUE(FolderTakesNewFiles(dir.string()));
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST(WritableFolderTest, TheInstallersFolderKeepsNoUserFiles) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / "tavo-installed-folder-test";
  // The name is fixed, so a marker left by an interrupted run would make the first expectation
  // fail.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  EXPECT_TRUE(FolderKeepsUserFiles(dir.string()));
  { std::ofstream(dir / kInstallationMarker) << "installed\n"; }
  // The temporary stream above is destroyed at the end of its statement, so the marker is written
  // and closed before this check.
  EXPECT_FALSE(FolderKeepsUserFiles(dir.string()));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavo
