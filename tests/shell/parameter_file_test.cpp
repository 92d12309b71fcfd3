#include "shell/parameter_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/comm/memory_port.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_desk.h"
#include "tests/support/text_files.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;

void WriteAll(const fs::path& path, const std::string& bytes) {
  // The temporary stream is closed at the end of the statement, so the bytes are on file before
  // the code under test reads them. Binary mode keeps CR LF as written.
  std::ofstream(path, std::ios::binary) << bytes;
}

// The rate of the last opening of `line`, or nothing when it was not opened.
std::optional<uint32_t> OpenedAt(const MemoryLine& line) {
  std::optional<uint32_t> rate;
  bool opened = false;
  // Settings events before the first opening are ignored, and each later one replaces the rate, so
  // the last one stands. A line opened without a settings event also gives nothing.
  for (const LineEvent& e : line.Events()) {
    if (e.kind == LineEvent::Kind::kOpen) opened = true;
    if (opened && e.kind == LineEvent::Kind::kSettings) rate = e.settings.BaudRate;
  }
  return rate;
}

// A session of one deliverable on in-memory COM1 and COM5, with controls that
// run their click handlers when restoring changes them, as the window's do.
class FormShowTest : public ::testing::TestWithParam<const WriterProfile*>,
                     public SettingsControls {
 protected:
  FormShowTest() {
    dir = ::tavo::testing::NewScratchFolder("tavo-par");
    opener.Add("COM1", com1);
    opener.Add("COM5", com5);
    path = ParameterFilePath(dir.string() + "/", profile);
    com5.SetObserver([this](const LineEvent& e) {
      if (e.kind == LineEvent::Kind::kOpen) busyWhileOpening = session.state.WriteInProgress;
    });
  }
  ~FormShowTest() override { fs::remove_all(dir); }

  void CheckComButton(int button) override {
    // Choosing the button that is already checked runs no click handler, so nothing is opened or
    // saved through this path. The same holds for the sound box below.
    if (desk.CheckedComButton() == button) return;
    desk.SetCheckedCom(button);
    ComButtonClicked(session, path, button);
  }
  void SetSoundChecked(bool checked) override {
    if (desk.SoundChecked() == checked) return;
    desk.SetSound(checked);
    SoundBoxClicked(session, path, checked);
  }

  // Members are initialised in the order of declaration: the desk and lines need the clock, and
  // the session needs the profile, desk and opener, so it must stay below them.
  const WriterProfile& profile = *GetParam();
  fs::path dir;
  std::string path;
  VirtualClock clock;
  TestDesk desk{clock};
  MemoryLine com1{clock};
  MemoryLine com5{clock};
  MemoryPortOpener opener;
  WriterSession session{profile, desk, opener};
  std::optional<bool> busyWhileOpening;
};

TEST_P(FormShowTest, RestoredPortIsOpenedAtTheStartupRateWithOpeningFailuresMadeFatalAfter) {
  // The characters are port, sound and spare: COM5, sound off and an unused 3.
  WriteAll(path, "503");
  RunFormShow(session, path, *this);

  EXPECT_EQ(desk.CheckedComButton(), 5);
  EXPECT_FALSE(desk.SoundChecked());
  EXPECT_EQ(ReadAll(path), "503");
  EXPECT_FALSE(session.state.WriteInProgress);
  EXPECT_FALSE(com1.HostOpen());
  const uint32_t rate = profile.link.startupBitRate;
  // A start-up rate of 0 means that the program does not open the port at start-up, so failures do
  // not become fatal either.
  if (rate == 0) {
    EXPECT_FALSE(OpenedAt(com5).has_value()) << "no start-up opening";
    EXPECT_FALSE(session.state.ExitOnOpenFailure);
  } else {
    EXPECT_EQ(OpenedAt(com5), rate);
    EXPECT_EQ(busyWhileOpening, true) << "the monitor step stays off during start-up";
    EXPECT_TRUE(session.state.ExitOnOpenFailure);
  }
}

TEST_P(FormShowTest, RememberedPortThatIsGoneDoesNotEndTheProgramAtStartup) {
  WriteAll(path, "613");  // nothing stands behind COM6
  RunFormShow(session, path, *this);
  EXPECT_EQ(desk.CheckedComButton(), 6);
  EXPECT_FALSE(session.port.handle.IsValid());
  // The flag follows from the start-up opening having been tried, not from its success. It is set
  // only after the attempt, which is why the failure on COM6 itself does not end the program.
  EXPECT_EQ(session.state.ExitOnOpenFailure, profile.link.startupBitRate != 0);
  EXPECT_EQ(desk.Beeps(), 0);
}

TEST_P(FormShowTest, NewFileMakesNoStartupOpeningSoNoLaterOpeningFailureIsFatalByIt) {
  RunFormShow(session, path, *this);
  EXPECT_EQ(ReadAll(path), "113");
  EXPECT_EQ(session.state.PortDigit, '1');
  EXPECT_EQ(session.state.SoundDigit, '1');
  EXPECT_EQ(session.state.SpareDigit, '3');
  EXPECT_FALSE(com1.HostOpen());
  EXPECT_FALSE(session.state.ExitOnOpenFailure);
  EXPECT_EQ(desk.Status(), "");
}

TEST_P(FormShowTest, FileThatIsNeitherReadableNorWritableShowsTheMessageAndOpensNothing) {
  fs::create_directory(path);  // a directory in the file's place, whoever runs this
  RunFormShow(session, path, *this);
  EXPECT_EQ(desk.Status(), "データファイルがありません");
  EXPECT_EQ(desk.CheckedComButton(), 1);
  EXPECT_TRUE(desk.SoundChecked());
  EXPECT_FALSE(com1.HostOpen());
  EXPECT_FALSE(session.state.ExitOnOpenFailure);
  EXPECT_FALSE(session.state.WriteInProgress);
}

// The parameters are pointers into AllProfiles(), which must therefore return the same storage on
// each call and not a fresh copy.
INSTANTIATE_TEST_SUITE_P(AllDeliverables, FormShowTest, ::testing::ValuesIn([] {
                           std::vector<const WriterProfile*> all;
                           for (const WriterProfile& p : AllProfiles()) all.push_back(&p);
                           return all;
                         }()),
                         [](const auto& info) { return info.param->deliverable; });

TEST(ParameterBytesTest, ReadsThreeTextModeCharactersWithTheEndAsFF) {
  const fs::path file = fs::temp_directory_path() / ("tavo-bytes-" + std::to_string(getpid()));
  struct Case {
    std::string bytes;
    ParameterBytes read;
  };
  // Missing characters read as 0xFF and anything after the third is ignored: "4" gives '4', 0xFF,
  // 0xFF, and "6139" loses its 9. A CR without an LF after it is kept.
  const Case cases[] = {
      {"503", {'5', '0', '3'}},   {"", {0xFF, 0xFF, 0xFF}},
      {"4", {'4', 0xFF, 0xFF}},   {"2\r\n13", {'2', '\n', '1'}},  // a CR LF pair is one character
      {"31\r", {'3', '1', '\r'}}, {"6139", {'6', '1', '3'}},
  };
  for (const Case& c : cases) {
    WriteAll(file, c.bytes);
    EXPECT_EQ(ReadParameterBytes(file.string()), c.read) << "file holding \"" << c.bytes << '"';
  }
  fs::remove(file);
  // A missing file gives no value at all, which keeps it apart from an empty file with its three
  // 0xFF bytes.
  EXPECT_EQ(ReadParameterBytes(file.string()), std::nullopt);
}

TEST(ParameterFilePathTest, SharedFileOfTheTwoFiftyMegahertzH8sxWriters) {
  EXPECT_EQ(ParameterFilePath("/opt/tavo/", *FindProfile("tavo1622")), "/opt/tavo/tavo1653.par");
  EXPECT_EQ(ParameterFilePath("/opt/tavo/", *FindProfile("tavo1653")), "/opt/tavo/tavo1653.par");
  EXPECT_EQ(ParameterFilePath("/opt/tavo/", *FindProfile("tavo3048")), "/opt/tavo/tavo3048.par");
}

}  // namespace
}  // namespace tavo::testing

namespace tavo {
namespace {

// An installed program keeps its files in a folder named after its parameter
// file, so that tavo1622 and tavo1653 share "tavo1653.par" there as well.
TEST(ProgramFolderName, IsTheParameterFilesName) {
  for (const WriterProfile& p : AllProfiles()) {
    EXPECT_EQ(ProgramFolderName(p) + ".par", p.parameterFileName) << p.deliverable;
  }
  EXPECT_EQ(ProgramFolderName(*FindProfile("tavo1622")), "tavo1653");
  EXPECT_EQ(ProgramFolderName(*FindProfile("tavo3052")), "tavo3052");
}

}  // namespace
}  // namespace tavo
