// The parameter file through the real window: what start-up restores, what
// the clicks save, and the status line that keeps its last message.
#include <pty.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <memory>
#include <optional>

#include "shell/forms/tform1.h"
#include "tests/forms/form_test_support.h"
#include "tests/support/case_name.h"

namespace tavo::testing {
namespace {

using ::tavo::testing::PrintTo;  // case names, not byte dumps

const std::string kMessage = "データファイルがありません";
const std::string kBlankStatus(36, ' ');

// Ports that do not exist, so that no test opens a device of this machine.
std::string NowherePorts(int except = 0) {
  std::string conf;
  for (int i = 1; i <= 6; ++i) {
    if (i != except) {
      conf += "COM" + std::to_string(i) + " = /nonexistent/tty" + std::to_string(i) + "\n";
    }
  }
  return conf;
}

int CheckedCom(const TForm1& form) {
  for (size_t i = 0; i < form.RadioButtons.size(); ++i) {
    if (form.RadioButtons[i]->isChecked()) return static_cast<int>(i) + 1;
  }
  return 0;
}

// Waits for `ticks` of the window's own timer, the window live meanwhile.
void LetTicksPass(TForm1& form, int ticks) {
  QSignalSpy spy(&form.Desk(), &QtDesk::Ticked);
  while (spy.count() < ticks) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

class MainWindowSettingsTest : public ::testing::Test {
 protected:
  MainWindowSettingsTest() { dir.Write("comports.conf", NowherePorts()); }

  TForm1& Show(const char* deliverable = "tavo1653") {
    form = std::make_unique<TForm1>(*FindProfile(deliverable), dir.Slash());
    form->show();
    return *form;
  }
  std::string Status() const { return form->Label3->text().toStdString(); }

  ScratchDir dir;
  std::unique_ptr<TForm1> form;
};

struct StartupCase {
  const char* name;
  std::optional<std::string> file;  // nothing: no file
  int com;
  bool sound;
  std::string fileAfter;
};

class StartupTest : public MainWindowSettingsTest,
                    public ::testing::WithParamInterface<StartupCase> {};

TEST_P(StartupTest, RestoresTheControlsAndTheFileMatchesThem) {
  const StartupCase& c = GetParam();
  if (c.file) dir.Write("tavo1653.par", *c.file);
  TForm1& shown = Show();
  EXPECT_EQ(CheckedCom(shown), c.com);
  EXPECT_EQ(shown.CheckBox1->isChecked(), c.sound);
  EXPECT_EQ(dir.Read("tavo1653.par"), c.fileAfter);
  EXPECT_EQ(Status(), kBlankStatus);
  EXPECT_FALSE(shown.Session().state.WriteInProgress);
  // The start-up opening follows a file that was read, and only then.
  EXPECT_EQ(shown.Session().state.ExitOnOpenFailure, c.file.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Files, StartupTest,
    ::testing::Values(
        // Created with the defaults, which are the form's own choices.
        StartupCase{"NoFile", std::nullopt, 1, true, "113"},
        // COM5 and SOUND off; the SOUND box's handler saves the file again,
        // with what the controls now say.
        StartupCase{"PortFiveSoundOther", "523", 5, false, "503"},
        StartupCase{"PortFiveSoundOff", "503", 5, false, "503"},
        // No radio button changes, SOUND goes off and is saved.
        StartupCase{"Empty", "", 1, false, std::string("\xFF") + "0" + "\xFF"},
        // A port digit out of range leaves COM1; nothing changes, nothing is saved.
        StartupCase{"PortSeven", "719", 1, true, "719"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowSettingsTest, ReadOnlyFileRestoresButEverySaveShowsTheMessageWhichStays) {
  dir.Write("tavo1653.par", "413");
  ASSERT_EQ(chmod((dir / "tavo1653.par").c_str(), 0444), 0);
  ModeBitsEnforced asForAUser;
  TForm1& shown = Show();
  EXPECT_EQ(CheckedCom(shown), 4);
  EXPECT_TRUE(shown.CheckBox1->isChecked());
  EXPECT_EQ(Status(), kMessage) << "restoring COM4 ran its handler, whose save failed";
  EXPECT_EQ(dir.Read("tavo1653.par"), "413");

  QTest::mouseClick(shown.CheckBox1, Qt::LeftButton);
  EXPECT_FALSE(shown.CheckBox1->isChecked()) << "the control keeps its new state";
  EXPECT_EQ(shown.Session().state.SoundDigit, '0');
  EXPECT_EQ(Status(), kMessage);

  // Nothing clears the status line: not time, not a save that works.
  LetTicksPass(shown, 3);
  EXPECT_EQ(Status(), kMessage);
  ASSERT_EQ(chmod((dir / "tavo1653.par").c_str(), 0644), 0);
  QTest::mouseClick(shown.RadioButtons[1], Qt::LeftButton);
  EXPECT_EQ(dir.Read("tavo1653.par"), "203");
  EXPECT_EQ(Status(), kMessage);
}

TEST_F(MainWindowSettingsTest, FileThatCanBeNeitherReadNorCreatedShowsTheMessage) {
  std::filesystem::create_directory(dir / "tavo1653.par");
  TForm1& shown = Show();
  EXPECT_EQ(Status(), kMessage);
  EXPECT_EQ(CheckedCom(shown), 1);
  EXPECT_TRUE(shown.CheckBox1->isChecked());
  EXPECT_FALSE(shown.Session().state.ExitOnOpenFailure);
}

TEST_F(MainWindowSettingsTest, RadioAndSoundClicksSaveAtOnce) {
  TForm1& shown = Show();
  ASSERT_EQ(dir.Read("tavo1653.par"), "113");
  QTest::mouseClick(shown.RadioButtons[2], Qt::LeftButton);
  EXPECT_EQ(dir.Read("tavo1653.par"), "313");
  QTest::mouseClick(shown.CheckBox1, Qt::LeftButton);
  EXPECT_EQ(dir.Read("tavo1653.par"), "303");
  QTest::mouseClick(shown.RadioButtons[5], Qt::LeftButton);
  EXPECT_EQ(dir.Read("tavo1653.par"), "603");
  QTest::mouseClick(shown.CheckBox1, Qt::LeftButton);
  EXPECT_EQ(dir.Read("tavo1653.par"), "613");
  EXPECT_EQ(Status(), kBlankStatus);
}

TEST_F(MainWindowSettingsTest, TheTwoFiftyMegahertzH8sxWritersShareOneFile) {
  dir.Write("tavo1653.par", "203");
  TForm1& first = Show("tavo1622");
  EXPECT_EQ(CheckedCom(first), 2);
  EXPECT_FALSE(first.CheckBox1->isChecked());
  EXPECT_FALSE(std::filesystem::exists(dir / "tavo1622.par"));
  QTest::mouseClick(first.RadioButtons[5], Qt::LeftButton);
  EXPECT_EQ(dir.Read("tavo1653.par"), "603");

  TForm1& second = Show("tavo1653");
  EXPECT_EQ(CheckedCom(second), 6);
}

TEST_F(MainWindowSettingsTest, ChoosingAnotherPortLeavesTheOpenOneUntilTheNextOpening) {
  int master = -1;
  int slave = -1;
  char name[64] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  ::close(slave);
  dir.Write("comports.conf", NowherePorts(5) + "COM5 = " + std::string(name) + "\n");
  dir.Write("tavo1653.par", "513");
  TForm1& shown = Show();
  PortHandle& handle = shown.Session().port.handle;
  ASSERT_TRUE(handle.IsValid()) << handle.LastError();
  EXPECT_EQ(handle.Name(), "COM5");
  EXPECT_EQ(shown.Session().port.settings.BaudRate, 19200u);

  QTest::mouseClick(shown.RadioButtons[2], Qt::LeftButton);
  EXPECT_EQ(dir.Read("tavo1653.par"), "313");
  EXPECT_TRUE(handle.IsValid());
  EXPECT_EQ(handle.Name(), "COM5");
  form.reset();
  ::close(master);
}

}  // namespace
}  // namespace tavo::testing

int main(int argc, char** argv) { return tavo::testing::RunWindowTests(argc, argv); }
