// What the handlers get from the window system: the message pump (timer ticks
// are delivered there), the status line, the progress bar, the SOUND box and
// the beep, the file-open dialog, the checked COM button and the end of the
// process. Qt, a terminal and the tests each implement it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavo {

class CommPort;

// What a pumping wait is waiting for, so that a real pump can sleep until it
// is due instead of spinning. A pump always returns after the next tick.
struct PumpWake {
  enum class Kind : uint8_t {
    kNone,       // handle pending messages and return at once
    kTick,       // nothing to watch but the timer (and window input)
    kPortBytes,  // also wake when more than `moreThan` bytes are queued
  };
  Kind kind = Kind::kNone;
  CommPort* port = nullptr;
  uint32_t moreThan = 0;

  static PumpWake None() { return {}; }
  static PumpWake Tick() { return {Kind::kTick, nullptr, 0}; }
  static PumpWake PortBytes(CommPort* port, uint32_t moreThan) {
    if (port == nullptr) return Tick();
    return {Kind::kPortBytes, port, moreThan};
  }
};

// A file-open dialog's filter: one description and a pattern list.
struct FileFilter {
  std::string description;
  std::string patterns;  // "*.MOT;*.S"
};

// "description|pattern;pattern", as the programs' filters are written.
inline FileFilter ParseFileFilter(std::string_view text) {
  const size_t bar = text.find('|');
  if (bar == std::string_view::npos) return {std::string(text), std::string(text)};
  return {std::string(text.substr(0, bar)), std::string(text.substr(bar + 1))};
}

class Desk {
 public:
  virtual ~Desk() = default;

  // Handle every pending window message, the 100 ms tick included, then
  // return; sleeping first until `wake` is due where the desk can.
  virtual void PumpMessages(PumpWake wake = PumpWake::None()) = 0;
  // The handler run by every 100 ms tick.
  virtual void SetTickHandler(std::function<void()> handler) = 0;

  virtual void SetStatus(std::string_view text) = 0;  // replaces the whole line
  virtual std::string Status() const = 0;
  virtual void SetProgressMax(int32_t max) = 0;
  virtual void SetProgressPosition(int32_t position) = 0;
  virtual int32_t ProgressPosition() const = 0;
  virtual int32_t ProgressMax() const = 0;

  virtual bool SoundChecked() const = 0;
  virtual void Beep() = 0;  // one system beep, whatever the SOUND box says

  // The file-open dialog; nullopt when the user chose nothing.
  virtual std::optional<std::string> ChooseFile(const FileFilter& filter, bool readOnlyChecked) = 0;
  // 1 to 6 for the first checked COM button, 0 when none is checked.
  virtual int CheckedComButton() const = 0;
  // Shows why, beside a status line that keeps its own fixed words (the
  // failed opening that ends the program). A desk without room for it, or
  // one that tells reasons in its own way, shows nothing.
  virtual void ShowReason(std::string_view /*reason*/) {}
  // Ends the process with `status`; does not return.
  [[noreturn]] virtual void EndProcess(int status) = 0;
};

// One beep when the SOUND box is checked.
inline void BeepIfSound(Desk& desk) {
  if (desk.SoundChecked()) desk.Beep();
}

}  // namespace tavo
