#include "apps/desktop/desktop_program.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "platform/program_folder.h"
#include "shell/parameter_file.h"
#include "shell/writer_profile.h"
#include "window/forms/desktop_look.h"

namespace tavo {

namespace {

// An exception that escapes an event handler is shown in a message box and
// the program goes on with the next event.
class DesktopApplication : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      QMessageBox::critical(activeWindow(), applicationName(), QString::fromLocal8Bit(e.what()));
    } catch (...) {
      QMessageBox::critical(activeWindow(), applicationName(), QStringLiteral("Unknown error"));
    }
    return false;
  }
};

}  // namespace

int RunDesktopProgram(std::string_view deliverable, int argc, char** argv) {
  const WriterProfile* profile = FindProfile(deliverable);
  if (profile == nullptr) {
    std::fprintf(stderr, "%.*s: no profile of that name\n", static_cast<int>(deliverable.size()),
                 deliverable.data());
    return 1;
  }
  // The folder of the parameter file, the write kernel and comports.conf:
  // where the program was started from (a link in a board folder counts as
  // that folder), or the user's folder for it when started by name from PATH;
  // on Windows the executable's folder, or %APPDATA% when that is read-only
  // (the write kernel and comports.conf are then looked for beside the
  // executable too).
  const ProgramFolder folder =
      ChooseWritableProgramFolder(argc > 0 ? argv[0] : nullptr, ProgramFolderName(*profile));
  if (folder.rule == FolderRule::kUserFolder) {
    // Made at the first start; if that fails, the parameter file's message
    // says so on the status line.
    std::error_code ec;
    std::filesystem::create_directories(folder.dir, ec);
  }
  // The windows are laid out in pixels and are not scaled with the screen's
  // pixel density; this has to be said before the application exists.
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  DesktopApplication app(argc, argv);
  NameProgramToTheDesktop(profile->deliverable);
  ApplyDesktopLook();

  DesktopWindows windows(*profile, folder.dir, folder.besideProgram);
  windows.form.show();
  return QApplication::exec();
}

}  // namespace tavo
