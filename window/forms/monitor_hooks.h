// What the main window needs of the monitor window, so that the two forms
// are built apart and wired together by each program's entry.
#pragma once

#include <functional>

namespace tavo {

struct MonitorHooks {
  // The monitor step of the 100 ms timer: takes what the board sent and shows it.
  std::function<void()> receiveStep;
  // VIEW (Button2Click): opens the port as the deliverable does and shows the
  // monitor window.
  std::function<void()> view;
};

}  // namespace tavo
