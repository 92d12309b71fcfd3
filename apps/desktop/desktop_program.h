// The shared entry of the eight desktop programs: each one's main() names its
// deliverable, and everything else is read from that deliverable's profile.
#pragma once

#include <string_view>

namespace tavo {

// Starts the application, shows the main window and runs the event loop
// until the main window is closed. Returns the process's exit status.
int RunDesktopProgram(std::string_view deliverable, int argc, char** argv);

}  // namespace tavo
