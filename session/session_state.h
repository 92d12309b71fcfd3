// The state of one writer session (a main window, or one board of tavo):
// the wait counter, the flags that keep operations on the line apart, and
// the remembered settings. The link, the writes and the parameter file read
// and write it. All of it starts at zero when the session is made; nothing
// else initialises it.
#pragma once

#include <cstdint>
#include <functional>

namespace tavo {

struct SessionState {
  uint32_t TickCountdown = 0;  // ticks left of the current wait
  bool ExitOnOpenFailure = false;
  bool WriteInProgress = false;
  bool MonitorPortReady = false;
  // A write handler is running. Kept apart from WriteInProgress, which a reset
  // button may clear under a running write: the write button is refused while
  // this is set, so the handler never runs inside its own pump.
  bool WriteHandlerActive = false;
  // A pass-through load is streaming. It does not set WriteInProgress (the
  // monitor shows the loader's answers meanwhile), but nothing else may put
  // an operation on the line until it ends.
  bool LoadActive = false;
  // An opening failed where that is fatal: its message has stood for the
  // profile's wait, and the program ends (status 0) once the handler has
  // returned to it. Nothing more is done on the line meanwhile.
  bool EndOfProgram = false;
  // The main window was closed: every wait ends at once as timed out, so that
  // a running write leaves by its own failure path, and a load stops.
  bool Closing = false;
  // A reset button pressed while a load streams: the load stops at its next
  // line end, and then this runs the button's sequence.
  std::function<void()> ResetAfterLoad;
  // The remembered settings, mirrored in the parameter file.
  uint8_t PortDigit = 0;
  uint8_t SoundDigit = 0;
  uint8_t SpareDigit = 0;

  // A write or a load runs: the buttons that would start another operation
  // on the line refuse, silently, as a second press of the write button does.
  bool LineOperationRunning() const { return WriteHandlerActive || LoadActive; }
};

// Sets one of the state's flags for as long as it is in scope, on every way out.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

// Marks a write handler as running for as long as it is in scope.
class WriteHandlerScope : public FlagScope {
 public:
  explicit WriteHandlerScope(SessionState& state) : FlagScope(state.WriteHandlerActive) {}
};

// Marks a pass-through load as streaming for as long as it is in scope.
class LoadScope : public FlagScope {
 public:
  explicit LoadScope(SessionState& state) : FlagScope(state.LoadActive) {}
};

}  // namespace tavo
