// Where a program reads its write kernel and comports.conf: its own folder,
// then, in the Windows fallback to %APPDATA%, beside the executable.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/comm/system_opener.h"
#include "platform/program_folder.h"
#include "tests/support/scratch_folder.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;

class ProgramFilesTest : public ::testing::Test {
 protected:
  ProgramFilesTest() {
    fs::create_directories(user);
    fs::create_directories(program);
  }
  ~ProgramFilesTest() override { fs::remove_all(root); }

  static void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Slash(const fs::path& dir) { return dir.string() + "/"; }

  // A folder of this test's own: ctest runs the cases of a file at once.
  const fs::path root = ::tavo::testing::NewScratchFolder("tavo-program-files");
  const fs::path user = root / "AppData/tavo/FW3052";
  const fs::path program = root / "Program Files/tavo";
};

bool ReadOnly(const std::string&) { return false; }

TEST_F(ProgramFilesTest, TheFallbackReadsBesideTheProgramAfterTheUsersFolder) {
  const ProgramFolder fallback = WritableExecutableFolder(
      Slash(program), "FW3052", (root / "AppData").string().c_str(), ReadOnly);
  ASSERT_EQ(fallback.rule, FolderRule::kUserFolder);
  const std::vector<std::string> folders = ReadFolders(fallback);
  ASSERT_EQ(folders, (std::vector<std::string>{fallback.dir, Slash(program)}));
  // None yet: the path in the user's folder, and a message naming both.
  EXPECT_EQ(FindInFolders(folders, "wk3052.s"), fallback.dir + "wk3052.s");
  EXPECT_EQ(FolderList(folders), fallback.dir + " and " + Slash(program));
  Write(program / "WK3052.S", "S0030000FC\n");
  EXPECT_TRUE(fs::equivalent(FindInFolders(folders, "wk3052.s"), program / "WK3052.S"))
      << "beside the program, whatever its case";
  Write(fs::path(fallback.dir) / "wk3052.s", "S0030000FC\n");
  EXPECT_EQ(FindInFolders(folders, "wk3052.s"), fallback.dir + "wk3052.s") << "the user's first";
  // A writable program folder reads there alone.
  EXPECT_EQ(ReadFolders({Slash(program), FolderRule::kExecutable, {}}),
            std::vector<std::string>{Slash(program)});
}

TEST_F(ProgramFilesTest, PortMapIsReadBesideTheProgramWhenTheUsersFolderHasNone) {
  Write(program / "comports.conf", "COM3 = rfc2217://127.0.0.1:4001\n");
  const LoadedPortMap beside = LoadPortMap(Slash(user), Slash(program));
  ASSERT_TRUE(beside.ok && beside.map) << beside.error;
  Write(user / "comports.conf", "COM3 = rfc2217://127.0.0.1:4002\n");
  const LoadedPortMap own = LoadPortMap(Slash(user), Slash(program));
  ASSERT_TRUE(own.ok && own.map) << own.error;
  EXPECT_TRUE(fs::equivalent(beside.map->file, program / "comports.conf")) << beside.map->file;
  EXPECT_TRUE(fs::equivalent(own.map->file, user / "comports.conf")) << own.map->file;
}

}  // namespace
}  // namespace tavo
