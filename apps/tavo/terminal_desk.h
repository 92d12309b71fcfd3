// The desk of the command-line writer: status messages as lines, the progress
// bar drawn on a terminal, the bell for a beep, and the real-time pump.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "platform/desk.h"
#include "platform/real_time_pump.h"

namespace tavo {

class TerminalDesk : public Desk {
 public:
  struct Options {
    FILE* out = stdout;
    bool drawProgress = false;  // only where `out` is a terminal
    bool beep = false;
    std::string file;  // what the file dialog "chooses"
    std::function<void(int)> endProcess;
    // The line printed under a status message, "" for none.
    std::function<std::string(std::string_view)> explain;
  };

  explicit TerminalDesk(Options options);

  // TAVO_SPIN_PUMP=1 in the environment makes every pump return at once, as a
  // message loop that polls without sleeping does. A benchmark aid only: it
  // measures what the sleeping pump saves; nothing else sets it.
  void PumpMessages(PumpWake wake) override { pump_.Pump(spin_ ? PumpWake::None() : wake); }
  void SetTickHandler(std::function<void()> handler) override {
    pump_.SetTickHandler(std::move(handler));
  }
  void SetStatus(std::string_view text) override;
  std::string Status() const override { return status_; }
  void SetProgressMax(int32_t max) override;
  void SetProgressPosition(int32_t position) override;
  int32_t ProgressPosition() const override { return position_; }
  int32_t ProgressMax() const override { return max_; }
  bool SoundChecked() const override { return options_.beep; }
  void Beep() override;
  std::optional<std::string> ChooseFile(const FileFilter& filter, bool readOnlyChecked) override;
  int CheckedComButton() const override { return 1; }
  [[noreturn]] void EndProcess(int status) override;

  // Ends the progress line so that what follows starts on a line of its own.
  void Finish();

 private:
  void DrawProgress();
  void ClearProgress();

  Options options_;
  RealTimePump pump_;
  bool spin_ = false;
  std::string status_;
  std::string printed_;
  int32_t max_ = 0;
  int32_t position_ = 0;
  int drawnPermille_ = -1;
  bool progressShown_ = false;
};

}  // namespace tavo
