// The monitor window against the board simulator: after a write, a reset into
// normal running and VIEW, Memo1 shows the user program's banner; keys reach
// the program and its echo comes back. Every deliverable in process on the
// virtual clock, and two through the main window in real time against
// tavo-sim over RFC 2217, wired as the programs wire them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "shell/forms/tform1.h"
#include "sim/board.h"
#include "sim/memory_attachment.h"
#include "sim/user_program.h"
#include "tests/forms/monitor_window_rig.h"
#include "tests/support/case_name.h"
#include "tests/support/skip_unless.h"

namespace tavo::testing {
namespace {

using ::tavo::testing::PrintTo;  // case names, not byte dumps

namespace fs = std::filesystem;

const std::string kSourceDir = TAVO_SOURCE_DIR;
const std::string kProgram = kSourceDir + "/examples/hello_s1.mot";

// The reset button that starts the user program: USER_RESET where there is
// one, else the only one.
std::string UserResetButton(const MonitorProfile& monitor) {
  for (const ResetButtonSpec& b : monitor.resetButtons) {
    if (b.button.caption == "USER_RESET") return b.name;
  }
  return monitor.resetButtons.front().name;
}

// The banner as Memo1 shows it: its line end is a line break.
QString Shown(const std::string& line) {
  QString text = QString::fromStdString(line);
  text.replace("\r\n", "\n");
  return text;
}

class MonitorOnSimulatedBoard : public ::testing::TestWithParam<std::string> {};

TEST_P(MonitorOnSimulatedBoard, ShowsTheBannerAfterAWriteAndEchoesKeys) {
  const WriterProfile& profile = *FindProfile(GetParam());
  MonitorWindowRig rig(profile);
  std::string error;
  std::unique_ptr<sim::Board> board = sim::MakeBoard(GetParam().substr(4), error);
  ASSERT_TRUE(board) << error;
  ASSERT_EQ(board->SetOption("erase-time", "300ms"), "");
  sim::MemoryAttachment wire(*board, rig.com1, rig.clock);
  rig.session.kernelPath = kSourceDir + "/sim/kernels/" + profile.kernel.kernelFileName;
  rig.desk.SetChooser([](const FileFilter&, bool) { return std::optional(kProgram); });

  WriteButtonClick(rig.session);
  ASSERT_FALSE(rig.session.state.WriteInProgress);
  ASSERT_GT(board->ProgrammedBytes(), 0u) << board->LogText();

  rig.hooks.view();
  rig.Click(UserResetButton(profile.monitor));
  rig.RunTicks(10);
  ASSERT_EQ(board->Running(), sim::Program::kUserProgram) << board->LogText();
  QPlainTextEdit* memo = rig.Find<QPlainTextEdit>("Memo1");
  const QString banner = Shown(sim::BannerLine(*board));
  EXPECT_TRUE(memo->toPlainText().contains(banner)) << memo->toPlainText().toStdString();
  EXPECT_TRUE(memo->isVisible());

  rig.Click("Button8");   // H
  rig.Click("Button9");   // I
  rig.Click("Button41");  // Enter
  rig.RunTicks(2);
  // The echo of one tick: the two letters and the line end of Enter; where
  // every tick adds a line, each line gets a line end of its own as well.
  const bool running = profile.monitor.receiveDisplay == ReceiveDisplay::kRunningText;
  const QString expected = running ? banner + "HI\n" : banner + "\n" + "HI\n\n";
  EXPECT_TRUE(memo->toPlainText().endsWith(expected)) << memo->toPlainText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Deliverables, MonitorOnSimulatedBoard,
                         ::testing::ValuesIn(DeliverableNames()),
                         [](const auto& info) { return info.param; });

// tavo-sim for one board, on loopback.
class SimServer {
 public:
  explicit SimServer(const std::string& board) {
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(TAVO_SIM_EXE,
                   {"--board", QString::fromStdString(board), "--listen", "127.0.0.1:0"});
    while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
    }
    url_ = QString::fromUtf8(process_.readLine()).trimmed().toStdString();
  }
  ~SimServer() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    process_.waitForFinished(10000);
  }
  const std::string& Url() const { return url_; }

 private:
  QProcess process_;
  std::string url_;
};

// A directory standing in for the one a program is installed in.
class InstallDir {
 public:
  InstallDir() {
    static int made = 0;
    path_ = fs::temp_directory_path() /
            ("tavo-monitor-" + std::to_string(QCoreApplication::applicationPid()) + "-" +
             std::to_string(++made));
    fs::create_directories(path_);
  }
  ~InstallDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
  }
  std::string Slash() const { return path_.string() + "/"; }

 private:
  fs::path path_;
};

// Lets real time pass with the event loop running until `done` or 10 s.
template <typename Done>
bool RunUntil(Done done) {
  const QDeadlineTimer failsafe(10000);
  while (!done() && !failsafe.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  return done();
}

struct ProgramCase {
  const char* deliverable;
  const char* board;
};

class MonitorInTheProgram : public ::testing::TestWithParam<ProgramCase> {
 protected:
  void SetUp() override {
    TAVO_SKIP_UNLESS(::tavo::testing::IsProgram(TAVO_SIM_EXE), "the board simulator is not built");
  }
};

TEST_P(MonitorInTheProgram, ViewAndCpuResetShowTheBannerAndKeysComeBack) {
  const ProgramCase& c = GetParam();
  SimServer sim(c.board);
  ASSERT_TRUE(sim.Url().starts_with("rfc2217://")) << sim.Url();
  InstallDir dir;
  dir.Write("comports.conf", "COM1 = " + sim.Url() + "\n");
  // The entry's wiring: the main window, then the hidden monitor window.
  TForm1 form(*FindProfile(c.deliverable), dir.Slash());
  TForm2 monitor(form.Session());
  form.SetMonitorHooks(monitor.Hooks());
  form.show();
  ASSERT_TRUE(monitor.isHidden());

  form.Button2->click();  // VIEW
  ASSERT_TRUE(monitor.isVisible());
  ASSERT_TRUE(form.Session().port.handle.IsValid());
  auto* memo = monitor.findChild<QPlainTextEdit*>("Memo1");
  // On the real clock a tick may fall inside the banner too: where every
  // tick starts a line, it then shows on two.
  const auto shows = [memo](const QString& text) {
    return [memo, text] { return memo->toPlainText().remove('\n').contains(text); };
  };
  monitor.findChild<QPushButton*>(QString::fromStdString(UserResetButton(form.Profile().monitor)))
      ->click();
  const QString banner =
      QString("TAVO-SIM ") + QString::fromStdString(form.Profile().chip) + ": 0 BYTES PROGRAMMED";
  EXPECT_TRUE(RunUntil(shows(banner))) << memo->toPlainText().toStdString();

  for (const char* key : {"Button15", "Button11"}) {  // O, K
    monitor.findChild<QPushButton*>(key)->click();
  }
  // On the real clock a tick may fall between the two echoes, which then
  // show on two lines where every tick starts one.
  const auto echoed = [memo, banner] {
    QString after = memo->toPlainText();
    after = after.mid(after.lastIndexOf(banner) + banner.size());
    return after.remove('\n').contains("OK");
  };
  EXPECT_TRUE(RunUntil(echoed)) << memo->toPlainText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Programs, MonitorInTheProgram,
                         ::testing::Values(ProgramCase{"tavo1622", "1622"},
                                           ProgramCase{"tavo3672", "3672"}),
                         [](const auto& info) { return std::string(info.param.deliverable); });

}  // namespace
}  // namespace tavo::testing

int main(int argc, char** argv) { return tavo::testing::RunMonitorWindowTests(argc, argv); }
