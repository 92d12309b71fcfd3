// The Qt desk's pump: it sleeps until the tick, window input or port input
// instead of spinning, and a port that has gone does not make it spin.
#include <pty.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <memory>

#include "shell/forms/tform1.h"
#include "tests/forms/form_test_support.h"

namespace tavo::testing {
namespace {

// A window whose COM1 is a pseudo-terminal, opened; the test holds the other end.
class QtDeskPumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[64] = {};
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    dir.Write("comports.conf", "COM1 = " + std::string(name) + "\n");
    form = std::make_unique<TForm1>(*FindProfile("tavo1657"), dir.Slash());
    form->show();
    OpenPort(form->Session().link, "COM1", 38400);
    ASSERT_TRUE(Handle().IsValid()) << Handle().LastError();
  }
  void TearDown() override {
    form.reset();
    if (master >= 0) ::close(master);
  }

  PortHandle& Handle() { return form->Session().port.handle; }
  QtDesk& Desk() { return form->Desk(); }

  // Pumps that `wake` takes while `ticks` ticks of the window's timer pass.
  int PumpsOver(int ticks, PumpWake wake) {
    return PassesOver(ticks, [this, wake] { Desk().PumpMessages(wake); });
  }
  // Passes of the application's own event loop, as between handlers.
  int LoopPassesOver(int ticks) {
    return PassesOver(ticks,
                      [] { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); });
  }
  int PassesOver(int ticks, const std::function<void()>& pass) {
    QSignalSpy spy(&form->Desk(), &QtDesk::Ticked);
    int passes = 0;
    while (spy.count() < ticks) {
      pass();
      ++passes;
    }
    return passes;
  }

  ScratchDir dir;
  int master = -1;
  std::unique_ptr<TForm1> form;
};

// A pump that waits is woken a few times a tick at most, not thousands.
constexpr int kTicks = 4;
constexpr int kPumpsPerTickBound = 4;

TEST_F(QtDeskPumpTest, TickWaitSleepsUntilTheTimer) {
  EXPECT_LE(PumpsOver(kTicks, PumpWake::Tick()), kTicks * kPumpsPerTickBound);
}

TEST_F(QtDeskPumpTest, PortWaitWakesForInputBeforeTheTick) {
  form->Timer1->stop();
  bool gaveUp = false;
  QTimer::singleShot(10000, [&gaveUp] { gaveUp = true; });  // only so a fault cannot hang
  ASSERT_EQ(::write(master, "AB", 2), 2);
  uint32_t queued = 0;
  while (!gaveUp && queued == 0) {
    Desk().PumpMessages(PumpWake::PortBytes(Handle().Port(), 0));
    Handle().QueuedCount(queued);
  }
  EXPECT_FALSE(gaveUp);
  EXPECT_EQ(queued, 2u);
}

TEST_F(QtDeskPumpTest, InputArrivingAfterAPortWaitDoesNotKeepWakingTheLoop) {
  ASSERT_EQ(::write(master, "A", 1), 1);
  Desk().PumpMessages(PumpWake::PortBytes(Handle().Port(), 10));
  // More comes while nobody waits for it, and nobody reads it.
  ASSERT_EQ(::write(master, "BC", 2), 2);
  EXPECT_LE(LoopPassesOver(kTicks), kTicks * kPumpsPerTickBound);
  EXPECT_LE(PumpsOver(kTicks, PumpWake::Tick()), kTicks * kPumpsPerTickBound);
}

TEST_F(QtDeskPumpTest, DeviceThatHasGoneDoesNotMakeThePortWaitSpin) {
  ::close(master);  // the far end hangs up: the descriptor stays readable for good
  master = -1;
  EXPECT_LE(PumpsOver(kTicks, PumpWake::PortBytes(Handle().Port(), 0)),
            kTicks * kPumpsPerTickBound);
}

TEST_F(QtDeskPumpTest, ProgressPositionStaysWithinTheRange) {
  Desk().SetProgressMax(50);
  Desk().SetProgressPosition(70);
  EXPECT_EQ(Desk().ProgressPosition(), 50);
  EXPECT_EQ(form->ProgressBar1->value(), 50);
  Desk().SetProgressMax(20);
  EXPECT_EQ(Desk().ProgressPosition(), 20);
  EXPECT_EQ(form->ProgressBar1->value(), 20);
  Desk().SetProgressMax(0);
  EXPECT_EQ(Desk().ProgressPosition(), 0);
  EXPECT_NE(form->ProgressBar1->minimum(), form->ProgressBar1->maximum())
      << "an empty range is an empty bar, not a busy one";
}

TEST_F(QtDeskPumpTest, StatusLineGrowsToShowALongMessage) {
  const int designed = form->Profile().window.statusLine.rect.width;
  Desk().SetStatus(kOpenFailureMessage);
  EXPECT_EQ(Desk().Status(), kOpenFailureMessage);
  EXPECT_EQ(form->Label3->text().toStdString(), kOpenFailureMessage);
  EXPECT_GT(form->Label3->width(), designed);
  EXPECT_GE(form->Label3->width(),
            form->Label3->fontMetrics().horizontalAdvance(form->Label3->text()));
  Desk().SetStatus("OK");
  EXPECT_EQ(form->Label3->width(), designed);
}

// The dialog offers the files whose names match the filter's patterns,
// whatever their case, and starts where the last file was chosen.
TEST(FileDialogTest, OffersMatchingFilesWhateverTheirCase) {
  ScratchDir files;
  for (const char* name : {"prog.mot", "PROG2.MOT", "boot.s", "other.MOT3", "notes.txt"}) {
    files.Write(name, "S9030000FC\n");
  }
  ScratchDir dir;
  TForm1 form(*FindProfile("tavo1653"), dir.Slash());
  const WindowProfile& w = form.Profile().window;
  const std::unique_ptr<QFileDialog> dialog =
      form.Desk().MakeFileDialog(ParseFileFilter(w.openDialog.filter), true);
  EXPECT_EQ(dialog->nameFilters().size(), 1);
  EXPECT_TRUE(dialog->testOption(QFileDialog::ReadOnly));
  dialog->setDirectory(QString::fromStdString(files.Path().string()));
  auto* model = dialog->findChild<QFileSystemModel*>();
  ASSERT_NE(model, nullptr);
  const QModelIndex root = model->index(QString::fromStdString(files.Path().string()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(root) > 0; }, 10000));
  QTest::qWait(100);  // the model fills in batches
  QStringList offered;
  for (int row = 0; row < model->rowCount(root); ++row) {
    const QModelIndex index = model->index(row, 0, root);
    if (model->flags(index) & Qt::ItemIsEnabled) offered << model->fileName(index);
  }
  offered.sort();
  EXPECT_EQ(offered, (QStringList{"PROG2.MOT", "boot.s", "other.MOT3", "prog.mot"}));
}

// The dialog that ChooseFile shows: what the user picks comes back, and the
// next dialog starts in that file's directory; cancelling gives nothing.
TEST(FileDialogTest, ReturnsTheChosenFileAndStartsWhereTheLastOneWas) {
  ScratchDir files;
  files.Write("prog.mot", "S9030000FC\n");
  const QString chosen = QString::fromStdString((files / "prog.mot").string());
  ScratchDir dir;
  TForm1 form(*FindProfile("tavo3052"), dir.Slash());
  form.show();
  const FileFilter filter = ParseFileFilter(form.Profile().window.openDialog.filter);

  QString startedIn;
  auto answer = [&startedIn](const QString& file) {
    QTimer::singleShot(0, [&startedIn, file] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      startedIn = dialog->directory().absolutePath();
      if (file.isEmpty()) {
        dialog->reject();
        return;
      }
      dialog->selectFile(file);
      static_cast<QDialog*>(dialog)->accept();  // as the Open button does
    });
  };
  answer(chosen);
  EXPECT_EQ(form.Desk().ChooseFile(filter, false), chosen.toStdString());
  answer(QString());
  EXPECT_EQ(form.Desk().ChooseFile(filter, false), std::nullopt);
  EXPECT_EQ(startedIn.toStdString(), files.Path().string());
}

}  // namespace
}  // namespace tavo::testing

int main(int argc, char** argv) { return tavo::testing::RunWindowTests(argc, argv); }
