// The installed tree: `cmake --install` of this build into a temporary
// prefix, what it holds, and writes made from there against the installed
// tavo-sim: by a path, from a per-board folder holding a link to the
// installed program, and by a bare name as PATH and a desktop menu start it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/writer_profile.h"
#include "tests/apps/install_process.h"
#include "tests/support/skip_unless.h"

namespace tavo::install_testing {
namespace {

bool IsExecutable(const fs::path& p) { return ::access(p.c_str(), X_OK) == 0; }

class InstalledTree : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(work.Path().empty());
    prefix = work.Path() / "prefix";
    const Outcome installed = RunCommand(
        {{TAVO_CMAKE_COMMAND, "--install", TAVO_BUILD_DIR, "--prefix", prefix.string()}}, 120s);
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    bin = prefix / "bin";
    examples = prefix / "share/doc/tavo/examples";
  }

  // The installed tavo-sim and tavo write FILE through `port`, with
  // `command` giving argv[0], the executable and the environment; then the
  // flash is compared with what the installed tavo decodes from FILE.
  void WriteAndCompare(const std::string& board, Command command, const std::string& file) {
    const fs::path flash = work.Path() / ("flash-" + board + ".bin");
    Simulator sim((bin / "tavo-sim").string(), board, flash);
    ASSERT_TRUE(sim.Ok()) << sim.Errors();
    for (std::string& arg : command.argv) {
      if (arg == "@URL@") arg = sim.Url();
    }
    const Outcome write = RunCommand(command, 120s);
    EXPECT_EQ(write.status, 0) << write.out << write.err;
    sim.Stop();
    const fs::path image = work.Path() / ("image-" + board + ".bin");
    const Outcome decode = RunCommand(
        {{(bin / "tavo").string(), "decode", "--chip", board, file, "-o", image.string()}});
    ASSERT_EQ(decode.status, 0) << decode.out << decode.err;
    const std::string sent = ReadText(image);
    const std::string landed = ReadText(flash);
    ASSERT_FALSE(sent.empty());
    ASSERT_GE(landed.size(), sent.size());
    EXPECT_EQ(landed.substr(0, sent.size()), sent)
        << "the flash differs from the image of " << file;
  }

  ScratchFolder work{"tavo-install-test"};
  fs::path prefix;
  fs::path bin;
  fs::path examples;
};

TEST_F(InstalledTree, HoldsTheProgramsTheirDesktopEntriesIconsAndManPages) {
  EXPECT_TRUE(IsExecutable(bin / "tavo"));
  EXPECT_TRUE(IsExecutable(bin / "tavo-sim"));
  EXPECT_TRUE(ReadText(prefix / "share/man/man1/tavo.1").starts_with(".TH TAVO 1"));
  EXPECT_TRUE(ReadText(prefix / "share/man/man1/tavo-sim.1").starts_with(".TH TAVO-SIM 1"));
  EXPECT_TRUE(fs::exists(prefix / "share/doc/tavo/README.md"));
  EXPECT_TRUE(fs::exists(prefix / "share/doc/tavo/docs/user-guide/README.md"));
  EXPECT_TRUE(fs::exists(examples / "hello_s1.mot"));
  // The desktop programs' files, where this build makes the programs.
  for (const WriterProfile& p : AllProfiles()) {
    if (!TAVO_HAVE_DESKTOP_PROGRAMS) break;
    const std::string& name = p.deliverable;
    EXPECT_TRUE(IsExecutable(bin / name)) << name;
    const std::string entry = ReadText(prefix / "share/applications" / (name + ".desktop"));
    EXPECT_TRUE(entry.starts_with("[Desktop Entry]\n")) << name;
    EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos) << entry;
    // Started by name from the menu: the program then keeps its files in
    // the user's folder for it (platform/program_folder.h).
    EXPECT_NE(entry.find("\nExec=" + name + "\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=" + name + "\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nGenericName=" + p.chip + " Flash Writer\n"), std::string::npos)
        << "the desktop entry of " << name << " names another chip than its profile: " << entry;
    EXPECT_NE(entry.find("\nTerminal=false\n"), std::string::npos) << entry;
    const std::string icon =
        ReadText(prefix / "share/icons/hicolor/scalable/apps" / (name + ".svg"));
    EXPECT_NE(icon.find("<svg"), std::string::npos) << name;
    EXPECT_NE(icon.find(">" + name.substr(4) + "</text>"), std::string::npos)
        << "the icon of " << name << " shows another number";
  }
  // The simulation write kernels go with tavo-sim, never beside the programs.
  const fs::path kernels = prefix / "share/tavo-sim/kernels";
  for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
    const std::string file = entry.path().filename().string();
    if (file.starts_with("wk") && file.ends_with(".s")) {
      EXPECT_EQ(entry.path().parent_path(), kernels) << entry.path();
    }
  }
  for (const WriterProfile& p : AllProfiles()) {
    if (p.family != ProtocolFamily::kKernelDownload) continue;
    EXPECT_TRUE(fs::exists(kernels / p.kernel.kernelFileName)) << p.deliverable;
  }
}

TEST_F(InstalledTree, WritesFromThereAgainstTheInstalledSimulator) {
  const std::string sample = (examples / "hello_s1.mot").string();
  WriteAndCompare("1653",
                  {{(bin / "tavo").string(), "write", "--chip", "1653", "--port", "@URL@", sample}},
                  sample);
}

// A per-board folder: a link to the installed tavo, the write kernel and
// comports.conf. Started through the link, tavo takes that folder as its
// own: COM1 and the default kernel come from there.
TEST_F(InstalledTree, BoardFolderWithALinkToTheInstalledTavo) {
  const fs::path folder = work.Path() / "boards/lab-3052";
  fs::create_directories(folder);
  fs::create_symlink(bin / "tavo", folder / "tavo");
  fs::copy_file(fs::path(TAVO_SIM_KERNELS_DIR) / "wk3052.s", folder / "wk3052.s");
  const std::string sample = (examples / "gap_s3.mot").string();
  Command write{{(folder / "tavo").string(), "write", "--chip", "3052", "--port", "COM1", sample}};
  const fs::path flash = work.Path() / "flash-3052.bin";
  Simulator sim((bin / "tavo-sim").string(), "3052", flash);
  ASSERT_TRUE(sim.Ok()) << sim.Errors();
  // COM1 is the simulator, once its URL is known.
  WriteText(folder / "comports.conf", "# the simulated board\nCOM1 = " + sim.Url() + "\n");
  // A user's own comports.conf must not be the one read.
  write.env = {{"XDG_CONFIG_HOME", (work.Path() / "config").string()}};
  const Outcome r = RunCommand(write, 120s);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("書き込み正常終了"), std::string::npos) << r.out;
  sim.Stop();
  EXPECT_EQ(fs::read_symlink(folder / "tavo"), bin / "tavo");
}

// Started by its bare name (found through PATH), tavo takes the user's folder
// of the chip's desktop program, ~/.local/share/tavo/tavoNNNN/, which the
// menu-started desktop program uses too.
TEST_F(InstalledTree, StartedByNameTavoReadsTheChipsUserFolder) {
  const fs::path data = work.Path() / "data";
  const fs::path folder = data / "tavo/tavo3048";
  fs::create_directories(folder);
  fs::copy_file(fs::path(TAVO_SIM_KERNELS_DIR) / "wk3048.s", folder / "wk3048.s");
  const std::string sample = (examples / "hello_s1.mot").string();
  const fs::path flash = work.Path() / "flash-3048.bin";
  Simulator sim((bin / "tavo-sim").string(), "3048", flash);
  ASSERT_TRUE(sim.Ok()) << sim.Errors();
  WriteText(folder / "comports.conf", "COM2 = " + sim.Url() + "\n");
  Command write{{"tavo", "write", "--chip", "3048", "--port", "COM2", sample},
                (bin / "tavo").string(),
                {{"PATH", bin.string() + ":/usr/bin:/bin"},
                 {"XDG_DATA_HOME", data.string()},
                 {"XDG_CONFIG_HOME", (work.Path() / "config").string()}}};
  const Outcome r = RunCommand(write, 120s);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  sim.Stop();

  // Without the kernel in that folder the write stops before the port is
  // opened, naming the file it looked for.
  fs::remove(folder / "wk3048.s");
  Simulator again((bin / "tavo-sim").string(), "3048", flash);
  ASSERT_TRUE(again.Ok());
  WriteText(folder / "comports.conf", "COM2 = " + again.Url() + "\n");
  const Outcome missing = RunCommand(write, 120s);
  EXPECT_EQ(missing.status, 1) << missing.out << missing.err;
  EXPECT_NE(missing.err.find("cannot read the write kernel " + (folder / "wk3048.s").string()),
            std::string::npos)
      << missing.err;
}

// The desktop program started through a link in a board folder writes its
// parameter file there, not beside the installed executable.
TEST_F(InstalledTree, DesktopProgramTakesTheFolderOfItsLink) {
  TAVO_SKIP_UNLESS(TAVO_HAVE_DESKTOP_PROGRAMS, "the desktop programs are not built (no Qt 6)");
  const fs::path folder = work.Path() / "boards/lab-1653";
  fs::create_directories(folder);
  fs::create_symlink(bin / "tavo1653", folder / "tavo1653");
  ChildProcess program(
      {{(folder / "tavo1653").string()},
       "",
       {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_RUNTIME_DIR", work.Path().string()}}});
  ASSERT_TRUE(program.Started());
  EXPECT_TRUE(WaitForFile(folder / "tavo1653.par", 30s)) << program.ErrorsSoFar();
  program.Kill();
  EXPECT_FALSE(fs::exists(bin / "tavo1653.par"));
}

// Started by its bare name, as the desktop entry's Exec line does, the
// program makes and uses $XDG_DATA_HOME/tavo/tavo3052/.
TEST_F(InstalledTree, DesktopProgramStartedByNameUsesTheUserFolder) {
  TAVO_SKIP_UNLESS(TAVO_HAVE_DESKTOP_PROGRAMS, "the desktop programs are not built (no Qt 6)");
  const fs::path data = work.Path() / "data";
  ChildProcess program({{"tavo3052"},
                        (bin / "tavo3052").string(),
                        {{"QT_QPA_PLATFORM", "offscreen"},
                         {"XDG_RUNTIME_DIR", work.Path().string()},
                         {"PATH", bin.string() + ":/usr/bin:/bin"},
                         {"XDG_DATA_HOME", data.string()}}});
  ASSERT_TRUE(program.Started());
  EXPECT_TRUE(WaitForFile(data / "tavo/tavo3052/tavo3052.par", 30s)) << program.ErrorsSoFar();
  program.Kill();
  EXPECT_FALSE(fs::exists(bin / "tavo3052.par"));
}

}  // namespace
}  // namespace tavo::install_testing
