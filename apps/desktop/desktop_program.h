// The shared entry of the eight desktop programs: each one's main() names its
// deliverable, and everything else is read from that deliverable's profile.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <string>
#include <string_view>

#include "monitor/forms/tform2.h"
#include "shell/forms/tform1.h"

namespace tavo {

// The two windows of a desktop program, wired as the program runs them: the
// monitor window starts hidden; the main window's timer and VIEW reach it.
struct DesktopWindows {
  // `besideProgram`: a second folder for the write kernel and comports.conf.
  DesktopWindows(const WriterProfile& profile, const std::string& folder,
                 const std::string& besideProgram = {})
      : form(profile, folder), monitor(form.Session()) {
    if (!besideProgram.empty()) form.AlsoReadFrom(besideProgram);
    form.SetMonitorHooks(monitor.Hooks());
    monitor.KeepClearOf(form, {form.Label3, form.Button1, form.Button2},
                        [this](const QPoint& place) { form.MoveFrameTo(place); });
  }
  TForm1 form;
  TForm2 monitor;
};

// Starts the application, shows the main window and runs the event loop
// until the main window is closed. Returns the process's exit status.
int RunDesktopProgram(std::string_view deliverable, int argc, char** argv);

}  // namespace tavo
