// The desktop program when its board goes away in the middle of a write:
// tavo-sim killed over loopback while the blocks are on their way. The write
// ends with the time-out message, and once a board answers on the same port
// again the window's next write goes through.
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>

#include "shell/forms/tform1.h"
#include "tests/forms/form_test_support.h"
#include "tests/support/skip_unless.h"

namespace tavo::testing {
namespace {

const std::string kSourceDir = TAVO_SOURCE_DIR;
const std::string kProgram = kSourceDir + "/examples/large_s2.mot";

// tavo-sim for one board on `listen`; the URL it serves, empty if it did not start.
std::unique_ptr<QProcess> StartSim(const std::string& listen, std::string& url) {
  auto process = std::make_unique<QProcess>();
  process->start(TAVO_SIM_EXE, {"--board", "1653", "--listen", QString::fromStdString(listen),
                                "--erase-time", "200ms"});
  while (!process->canReadLine() && process->waitForReadyRead(10000)) {
  }
  url = QString::fromUtf8(process->readLine()).trimmed().toStdString();
  return process;
}

TEST(DisconnectWriteTest, WindowWritesAgainAfterTheBoardWasGoneMidWrite) {
  TAVO_SKIP_UNLESS(::tavo::testing::IsProgram(TAVO_SIM_EXE), "the board simulator is not built");
  ScratchDir dir;
  std::string url;
  std::unique_ptr<QProcess> sim = StartSim("127.0.0.1:0", url);
  ASSERT_TRUE(url.starts_with("rfc2217://")) << url;
  dir.Write("comports.conf", "COM1 = " + url + "\n");

  const WriterProfile& profile = *FindProfile("tavo1653");
  TForm1 form(profile, dir.Slash());
  form.Desk().SetChooser([](const FileFilter&, bool) { return std::optional(kProgram); });
  // The board is killed at the first tick that shows the blocks going out.
  bool killed = false;
  QObject::connect(form.Timer1, &QTimer::timeout, [&] {
    const std::string shown = form.Label3->text().toStdString();
    if (!killed &&
        (shown == profile.boot.transferMessage || shown == profile.boot.frameOkMessage)) {
      sim->kill();
      sim->waitForFinished(10000);
      killed = true;
    }
  });
  form.show();

  form.Button1->click();
  ASSERT_TRUE(killed) << form.Label3->text().toStdString();
  EXPECT_EQ(form.Label3->text().toStdString(), profile.boot.frameTimeoutMessage);
  EXPECT_FALSE(form.Session().state.WriteInProgress);
  EXPECT_TRUE(form.Button1->isEnabled());

  // A board on the same address again.
  const std::string address = url.substr(std::string("rfc2217://").size());
  std::string again;
  sim = StartSim(address, again);
  ASSERT_EQ(again, url);
  const std::string small = kSourceDir + "/examples/hello_s1.mot";
  form.Desk().SetChooser([small](const FileFilter&, bool) { return std::optional(small); });
  form.Button1->click();
  EXPECT_EQ(form.Label3->text().toStdString(), profile.boot.doneMessage);
  EXPECT_FALSE(form.Session().state.WriteInProgress);
  // Nothing of it is needed now; terminate() would reach no console program
  // on Windows and only wait out its limit.
  sim->kill();
  sim->waitForFinished(10000);
}

}  // namespace
}  // namespace tavo::testing

int main(int argc, char** argv) { return tavo::testing::RunWindowTests(argc, argv); }
