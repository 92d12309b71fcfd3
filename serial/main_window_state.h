// The main window's state that the serial work reads and writes. All of it
// starts at zero when the window is created; nothing else initialises it.
#pragma once

#include <cstdint>

namespace tavo {

struct MainWindowState {
  uint32_t TickCountdown = 0;  // ticks left of the current wait
  bool ExitOnOpenFailure = false;
  bool WriteInProgress = false;
  bool MonitorPortReady = false;
  // A write handler is running. Kept apart from WriteInProgress, which a reset
  // button may clear under a running write: the write button is refused while
  // this is set, so the handler never runs inside its own pump.
  bool WriteHandlerActive = false;
  // The remembered settings, mirrored in the parameter file.
  uint8_t PortDigit = 0;
  uint8_t SoundDigit = 0;
  uint8_t SpareDigit = 0;
};

// Marks a write handler as running for as long as it is in scope, on every way out.
class WriteHandlerScope {
 public:
  explicit WriteHandlerScope(MainWindowState& state) : state_(state) {
    state_.WriteHandlerActive = true;
  }
  ~WriteHandlerScope() { state_.WriteHandlerActive = false; }
  WriteHandlerScope(const WriteHandlerScope&) = delete;
  WriteHandlerScope& operator=(const WriteHandlerScope&) = delete;

 private:
  MainWindowState& state_;
};

}  // namespace tavo
