#include "apps/desktop/desktop_program.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <exception>
#include <string>

#include "monitor/forms/tform2.h"
#include "platform/port_map.h"
#include "shell/forms/desktop_look.h"
#include "shell/forms/tform1.h"
#include "shell/writer_profile.h"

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
  // The windows are laid out in pixels and are not scaled with the screen's
  // pixel density; this has to be said before the application exists.
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  DesktopApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromStdString(profile->deliverable));
  ApplyDesktopLook();

  TForm1 form(*profile, ExecutableDirectory());
  // The monitor window starts hidden; the main window's timer and VIEW reach it.
  TForm2 monitor(form.Session());
  form.SetMonitorHooks(monitor.Hooks());
  form.show();
  return QApplication::exec();
}

}  // namespace tavo
