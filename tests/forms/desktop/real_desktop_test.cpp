// The eight programs as a person meets them on a desktop: a real X server
// with a window manager that frames, places and moves the windows. Each
// program starts, its windows stay inside the screen, VIEW opens the monitor,
// and a write (and, where the program has one, a load) runs against the board
// simulator over loopback.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <memory>
#include <string>

#include "apps/desktop/desktop_program.h"
#include "tests/forms/form_test_support.h"

namespace tavo::testing {
namespace {

const std::string kSourceDir = TAVO_SOURCE_DIR;
const std::string kProgram = kSourceDir + "/examples/hello_s1.mot";
constexpr int kSettleMillis = 10000;  // only so that a fault cannot hang the run

// tavo-sim for one board, with a short erase.
class SimServer {
 public:
  explicit SimServer(const std::string& board) {
    process_.start(TAVO_SIM_EXE, {"--board", QString::fromStdString(board), "--listen",
                                  "127.0.0.1:0", "--erase-time", "300ms"});
    while (!process_.canReadLine() && process_.waitForReadyRead(kSettleMillis)) {
    }
    url_ = QString::fromUtf8(process_.readLine()).trimmed().toStdString();
  }
  ~SimServer() {
    process_.terminate();
    process_.waitForFinished(kSettleMillis);
  }
  const std::string& Url() const { return url_; }

 private:
  QProcess process_;
  std::string url_;
};

// Runs the event loop until `done` holds or the fail-safe runs out.
bool RunUntil(const std::function<bool()>& done) {
  const QDeadlineTimer failsafe(kSettleMillis);
  while (!done() && !failsafe.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  return done();
}

// Shown, framed by the window manager, and every move that framing causes
// handled (until the window has been still for a few event-loop passes).
bool Settled(QWidget& window) {
  const bool framed = RunUntil([&window] {
    const QWindow* handle = window.windowHandle();
    return window.isVisible() && handle != nullptr && handle->isExposed() &&
           !handle->frameMargins().isNull();
  });
  QRect last = window.frameGeometry();
  int still = 0;
  RunUntil([&] {
    const QRect now = window.frameGeometry();
    still = now == last ? still + 1 : 0;
    last = now;
    return still >= 5;
  });
  return framed;
}

void ExpectInsideTheScreen(const QWidget& window, const char* which) {
  ASSERT_NE(window.screen(), nullptr);
  const QRect screen = window.screen()->availableGeometry();
  EXPECT_TRUE(screen.contains(window.frameGeometry()))
      << which << " at " << window.frameGeometry().x() << "," << window.frameGeometry().y() << " "
      << window.frameGeometry().width() << "x" << window.frameGeometry().height()
      << " on a screen of " << screen.width() << "x" << screen.height();
}

QRect OnScreen(const QWidget& control) {
  return {control.mapToGlobal(QPoint(0, 0)), control.size()};
}

// Every control of `window` inside its client area.
void ExpectControlsInside(const QWidget& window, const char* which) {
  const QRect client(QPoint(0, 0), window.size());
  for (const QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isWindow() || !child->isVisible()) continue;
    EXPECT_TRUE(client.contains(child->geometry()))
        << which << ": " << child->objectName().toStdString() << " clipped";
  }
}

// Picks `path` in the file dialog that the next click opens, once it is up.
void AnswerNextDialog(const QString& path) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, path] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    poll->deleteLater();
    poll->stop();
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept();
  });
  poll->start(20);
}

class RealDesktop : public ::testing::TestWithParam<std::string> {};

TEST_P(RealDesktop, StartsKeepsItsWindowsOnScreenShowsTheMonitorWritesAndLoads) {
  const WriterProfile& profile = *FindProfile(GetParam());
  SimServer sim(GetParam().substr(4));
  ASSERT_TRUE(sim.Url().starts_with("rfc2217://")) << sim.Url();
  ScratchDir dir;
  dir.Write("comports.conf", "COM1 = " + sim.Url() + "\n");
  const bool inquiry = profile.family == ProtocolFamily::kInquiry;
  if (!inquiry) {
    fs::copy_file(kSourceDir + "/sim/kernels/" + profile.kernel.kernelFileName,
                  dir / profile.kernel.kernelFileName);
  }

  DesktopWindows windows(profile, dir.Slash());
  TForm1& form = windows.form;
  form.Desk().SetChooser([](const FileFilter&, bool) { return std::optional(kProgram); });
  form.show();
  ASSERT_TRUE(Settled(form));
  ExpectInsideTheScreen(form, "the main window");

  form.Button2->click();  // VIEW
  ASSERT_TRUE(Settled(windows.monitor));
  ExpectInsideTheScreen(windows.monitor, "the monitor window");
  ExpectInsideTheScreen(form, "the main window");
  // The monitor leaves the main window's status line, write and VIEW buttons
  // in view (every screen size here has room for both).
  for (const QWidget* control :
       {static_cast<QWidget*>(form.Label3), static_cast<QWidget*>(form.Button1),
        static_cast<QWidget*>(form.Button2)}) {
    EXPECT_FALSE(windows.monitor.frameGeometry().intersects(OnScreen(*control)))
        << control->objectName().toStdString() << " under the monitor window";
  }

  if (profile.monitor.functionKeys) {
    // A long note on the function keys' line and the maker's line both whole.
    dir.Write("keys.FKY", "F1:1,2,3\nF2:'B'\n");
    AnswerNextDialog(QString::fromStdString((dir / "keys.FKY").string()));
    windows.monitor
        .findChild<QPushButton*>(
            QString::fromStdString(profile.monitor.functionKeys->setButtonName))
        ->click();
    ASSERT_TRUE(Settled(windows.monitor));
    const auto* note = windows.monitor.findChild<QLabel*>("Label3");
    const auto* maker = windows.monitor.findChild<QLabel*>("NoticeLabel");
    ASSERT_TRUE(note != nullptr && maker != nullptr);
    EXPECT_TRUE(note->text().contains("a line end")) << note->text().toStdString();
    EXPECT_FALSE(note->geometry().intersects(maker->geometry()))
        << "the note covers the maker's line";
    ExpectControlsInside(windows.monitor, "the monitor window");
    ExpectInsideTheScreen(windows.monitor, "the monitor window with the note");
  }

  form.Button1->click();
  EXPECT_EQ(form.Label3->text().toStdString(),
            inquiry ? profile.boot.doneMessage : profile.kernel.doneMessage);

  if (form.Button3 != nullptr) {
    form.Button3->click();
    EXPECT_EQ(form.Label3->text().toStdString(), "ファイル転送終了しました");
    // The loader's answer comes through the monitor step into the window.
    EXPECT_TRUE(RunUntil([&windows] {
      return QString::fromStdU16String(windows.monitor.Memo1Text().Text()).contains("LOADED");
    })) << QString::fromStdU16String(windows.monitor.Memo1Text().Text()).toStdString();
  }

  // Shrunk as far as it goes, the main window still shows all its controls.
  form.resize(150, 100);
  ASSERT_TRUE(Settled(form));
  ExpectControlsInside(form, "the main window shrunk");
}

std::vector<std::string> Deliverables() {
  std::vector<std::string> names;
  for (const WriterProfile& p : AllProfiles()) names.push_back(p.deliverable);
  return names;
}

INSTANTIATE_TEST_SUITE_P(Programs, RealDesktop, ::testing::ValuesIn(Deliverables()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace tavo::testing

int main(int argc, char** argv) {
  // The real platform of the desktop: this test means nothing offscreen.
  if (qEnvironmentVariable("QT_QPA_PLATFORM") != "xcb" || qEnvironmentVariableIsEmpty("DISPLAY")) {
    std::fprintf(stderr, "run through tools/on-real-desktop with QT_QPA_PLATFORM=xcb\n");
    return 1;
  }
  tavo::testing::PrepareWindowTestEnvironment();
  QApplication app(argc, argv);
  tavo::ApplyDesktopLook();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
