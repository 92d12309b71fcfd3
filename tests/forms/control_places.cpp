// Prints where a desktop program's write and VIEW buttons sit in its main
// window, as "write X Y" and "view X Y" (the centres, in the window's client
// area), so that a script can press them on a real desktop where the
// controls are no windows of their own. Usage: tavo_control_places PROGRAM
// (on the offscreen platform; the program's folder is not touched).
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <cstdio>

#include "shell/forms/tform1.h"
#include "shell/writer_profile.h"
#include "window/forms/desktop_look.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tavo_control_places PROGRAM\n");
    return 2;
  }
  const tavo::WriterProfile* profile = tavo::FindProfile(argv[1]);
  if (profile == nullptr) {
    std::fprintf(stderr, "tavo_control_places: no program %s\n", argv[1]);
    return 2;
  }
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  QApplication app(argc, argv);
  tavo::ApplyDesktopLook();
  // A folder that does not exist: the window is built, never shown.
  tavo::TForm1 form(*profile, QDir::tempPath().toStdString() + "/tavo-no-folder/");
  const struct {
    const char* name;
    const char* control;
  } buttons[] = {{"write", "Button1"}, {"view", "Button2"}};
  for (const auto& b : buttons) {
    const auto* button = form.findChild<QPushButton*>(QString::fromLatin1(b.control));
    if (button == nullptr) return 1;
    const QPoint centre = button->geometry().center();
    std::printf("%s %d %d\n", b.name, centre.x(), centre.y());
  }
  return 0;
}
