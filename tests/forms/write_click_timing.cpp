// Times one press of a desktop program's write button, from the click to
// the end of the write, against a tavo-sim board through comports.conf; the
// program file is chosen without the dialog. Prints "write MS ms" and the
// status line at the end. For bench/windows-desktop-wait and bench/tick-waits:
// TAVO_SIM_ARGS adds arguments to the simulator's (a fault, space-separated),
// TAVO_SIM_LOG names a file for its log (--verbose), the board's view of the
// line changes with their times.
// Usage: tavo_write_click_timing TAVO_SIM PROGRAM BOARD S_RECORD_FILE [KERNEL]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "shell/forms/tform1.h"
#include "shell/writer_profile.h"
#include "window/forms/desktop_look.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: tavo_write_click_timing TAVO_SIM PROGRAM BOARD FILE [KERNEL]\n");
    return 2;
  }
  const tavo::WriterProfile* profile = tavo::FindProfile(argv[2]);
  if (profile == nullptr) return 2;
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  QApplication app(argc, argv);
  tavo::ApplyDesktopLook();

  const fs::path dir = fs::temp_directory_path() /
                       ("tavo-write-timing-" + std::to_string(QCoreApplication::applicationPid()));
  fs::create_directories(dir);
  if (argc > 5) fs::copy_file(argv[5], dir / fs::path(argv[5]).filename());
  QProcess sim;
  // TAVO_TIMING_ERASE_TIME lengthens the board's erase, for the processor
  // time the wait takes while nothing comes.
  const char* erase = std::getenv("TAVO_TIMING_ERASE_TIME");
  QStringList simArgs{"--board",      QString::fromLocal8Bit(argv[3]),
                      "--listen",     "127.0.0.1:0",
                      "--erase-time", QString::fromLocal8Bit(erase != nullptr ? erase : "300ms")};
  simArgs += qEnvironmentVariable("TAVO_SIM_ARGS").split(' ', Qt::SkipEmptyParts);
  if (const QString log = qEnvironmentVariable("TAVO_SIM_LOG"); !log.isEmpty()) {
    simArgs << "--verbose";
    sim.setStandardErrorFile(log);
  }
  sim.start(QString::fromLocal8Bit(argv[1]), simArgs);
  while (!sim.canReadLine() && sim.waitForReadyRead(10000)) {
  }
  const std::string url = QString::fromUtf8(sim.readLine()).trimmed().toStdString();
  std::ofstream(dir / "comports.conf") << "COM1 = " << url << "\n";

  int status = 1;
  {
    tavo::TForm1 form(*profile, dir.string() + "/");
    const std::string program = argv[4];
    form.Desk().SetChooser(
        [&program](const tavo::FileFilter&, bool) { return std::optional(program); });
    form.show();
    QElapsedTimer clock;
    clock.start();
    form.Button1->click();
    std::printf("write %lld ms: %s\n", static_cast<long long>(clock.elapsed()),
                form.Label3->text().toStdString().c_str());
    status = 0;
  }
  sim.kill();
  sim.waitForFinished(10000);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return status;
}
