// A port that cannot be opened once opening failures are fatal: the beep,
// the message for the profile's wait with the window live, then the end of
// the process with status 0. The process that ends is a child: this same
// executable, started to show one window and press its write button.
#include <QCoreApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "shell/forms/tform1.h"
#include "tests/forms/form_test_support.h"
#include "tests/support/case_name.h"

namespace tavo::testing {
namespace {

using ::tavo::testing::PrintTo;  // case names, not byte dumps

constexpr const char* kChildDeliverable = "TAVO_FATAL_CHILD_DELIVERABLE";
constexpr const char* kChildDir = "TAVO_FATAL_CHILD_DIR";
constexpr const char* kChildCloseAt = "TAVO_FATAL_CHILD_CLOSE_AT";  // a tick of the wait
constexpr const char* kClosingLine = "closing";
constexpr const char* kTickLine = "tick ";
constexpr const char* kReturnedLine = "write returned";
constexpr const char* kReasonLine = "reason ";

// The child: one window; every tick prints the status line, printed after the
// window's own tick handler has run. Given a tick of the wait, the user closes
// the window at that tick.
int RunChild(const char* deliverable, const char* dir, int closeAt) {
  TForm1 form(*FindProfile(deliverable), std::string(dir) + "/");
  int withMessage = 0;
  QObject::connect(&form.Desk(), &QtDesk::Ticked, [&form, &withMessage, closeAt] {
    std::printf("%s%s\n", kTickLine, form.Label3->text().toStdString().c_str());
    if (form.Label3->text() == QString::fromUtf8(kOpenFailureMessage) && ++withMessage == closeAt) {
      std::printf("%s\n", kClosingLine);
      form.close();
    }
    if (const auto* reason = form.findChild<QLabel*>("ReasonLabel");
        reason != nullptr && reason->isVisible()) {
      std::printf("%s%s\n", kReasonLine, reason->text().toStdString().c_str());
    }
    std::fflush(stdout);
  });
  form.show();
  form.Button1->click();
  std::printf("%s\n", kReturnedLine);
  return 3;
}

// Runs the child in `dir` to its end: what it printed, its reasons apart.
void RunFatalChild(const char* deliverable, const ScratchDir& dir, int closeAt, QStringList& lines,
                   QStringList& reasons) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(kChildDeliverable, deliverable);
  env.insert(kChildDir, QString::fromStdString(dir.Path().string()));
  env.insert(kChildCloseAt, QString::number(closeAt));
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(), {});
  ASSERT_TRUE(child.waitForFinished(60000));
  // Windows ends the child's lines with CRLF.
  const QStringList printed =
      QString::fromUtf8(child.readAllStandardOutput()).remove('\r').split('\n');
  for (const QString& line : printed) {
    if (line.isEmpty()) continue;
    (line.startsWith(kReasonLine) ? reasons : lines).push_back(line);
  }
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
}

struct FatalCase {
  const char* deliverable;
  std::optional<std::string> parameterFile;  // nothing: none, so it is created
};

class FatalOpenTest : public ::testing::TestWithParam<FatalCase> {};

TEST_P(FatalOpenTest, MessageStaysForTheProfilesWaitThenTheProcessEndsWithStatusZero) {
  const FatalCase& c = GetParam();
  const WriterProfile& profile = *FindProfile(c.deliverable);
  ScratchDir dir;
  dir.Write("comports.conf", "COM1 = /nonexistent/tty1\nCOM5 = /nonexistent/tty5\n");
  if (c.parameterFile) dir.Write(profile.parameterFileName, *c.parameterFile);

  QStringList lines;
  QStringList reasons;
  RunFatalChild(c.deliverable, dir, 0, lines, reasons);
  EXPECT_FALSE(lines.contains(kReturnedLine)) << "the write never returns";
  // The message is up from the tick after the failed opening to the last
  // one: the countdown of the profile's wait, every tick of it pumped.
  int withMessage = 0;
  for (const QString& line : lines) {
    withMessage += line == QString(kTickLine) + QString::fromUtf8(kOpenFailureMessage);
  }
  EXPECT_EQ(withMessage, static_cast<int>(profile.link.openFailureWaitTicks));
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines.back(), QString(kTickLine) + QString::fromUtf8(kOpenFailureMessage))
      << "the process ends right at the wait's last tick";
  // Beside the program's own words, why: the port's name and the reason.
  ASSERT_FALSE(reasons.isEmpty());
  EXPECT_TRUE(reasons.back().startsWith(QString(kReasonLine) + "Cannot open COM"))
      << reasons.back().toStdString();
}

// A close during the wait ends the process at once, with the wait's status:
// no tick of the wait comes after the close.
TEST_P(FatalOpenTest, ACloseDuringTheWaitEndsTheProcessAtOnce) {
  const FatalCase& c = GetParam();
  const WriterProfile& profile = *FindProfile(c.deliverable);
  ASSERT_GE(profile.link.openFailureWaitTicks, 3u);
  ScratchDir dir;
  dir.Write("comports.conf", "COM1 = /nonexistent/tty1\nCOM5 = /nonexistent/tty5\n");
  if (c.parameterFile) dir.Write(profile.parameterFileName, *c.parameterFile);
  QStringList lines;
  QStringList reasons;
  RunFatalChild(c.deliverable, dir, 2, lines, reasons);
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines.back(), kClosingLine) << lines.join('|').toStdString();
  EXPECT_FALSE(lines.contains(kReturnedLine));
}

INSTANTIATE_TEST_SUITE_P(Deliverables, FatalOpenTest,
                         ::testing::Values(
                             // After a start-up opening from a file that was read (COM5 is gone).
                             FatalCase{"tavo1653", "503"}, FatalCase{"tavo3052", "503"},
                             // Always fatal here, even in a run that created its file.
                             FatalCase{"tavo3672", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.deliverable); });

}  // namespace
}  // namespace tavo::testing

int main(int argc, char** argv) {
  const char* deliverable = std::getenv(tavo::testing::kChildDeliverable);
  if (deliverable == nullptr) return tavo::testing::RunWindowTests(argc, argv);
  // This process ends without running destructors: it makes no scratch
  // directory of its own.
  const char* dir = std::getenv(tavo::testing::kChildDir);
  tavo::testing::PrepareWindowTestEnvironment(dir);
  QApplication app(argc, argv);
  tavo::ApplyDesktopLook();
  const char* closeAt = std::getenv(tavo::testing::kChildCloseAt);
  return tavo::testing::RunChild(deliverable, dir, closeAt != nullptr ? std::atoi(closeAt) : 0);
}
