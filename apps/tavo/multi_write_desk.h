// A board's own desk and port opener in a run with many boards: the write
// runs on them as it runs in a desktop program, and they tell the run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "apps/tavo/multi_write_run.h"
#include "platform/comm/comm_port.h"
#include "platform/desk.h"
#include "platform/real_time_pump.h"

namespace tavo {

// The desk's COM button stands for the board's port. The first opening takes
// the port opened before the write (so that a port that will not open is
// known before the board is touched); later ones open it anew. Every port it
// gives counts what the writer sends into the board's bytesSent.
class BoardOpener : public PortOpener {
 public:
  BoardOpener(PortOpener& system, RackBoard& board) : system_(system), board_(board) {}
  void HandOver(std::unique_ptr<CommPort> port) { opened_ = std::move(port); }
  std::unique_ptr<CommPort> Open(std::string_view, std::string& error) override;

 private:
  PortOpener& system_;
  RackBoard& board_;
  std::unique_ptr<CommPort> opened_;
};

class BoardDesk : public Desk {
 public:
  BoardDesk(RackRun& run, RackBoard& board) : run_(run), board_(board) {}

  void SetCancelWait(std::function<void()> cancel) { cancelWait_ = std::move(cancel); }

  // Once the run is stopped, a wait for the board's bytes ends at this pump,
  // as its time-out would, so that the write leaves by its own exit path.
  void PumpMessages(PumpWake wake) override;
  void SetTickHandler(std::function<void()> handler) override;
  void SetStatus(std::string_view text) override;
  std::string Status() const override;
  void SetProgressMax(int32_t max) override;
  void SetProgressPosition(int32_t position) override;
  int32_t ProgressPosition() const override;
  int32_t ProgressMax() const override;
  // Many boards ringing the one bell tell nothing apart.
  bool SoundChecked() const override { return false; }
  void Beep() override {}
  // The image is prepared; a write never asks for a file.
  std::optional<std::string> ChooseFile(const FileFilter&, bool) override { return std::nullopt; }
  int CheckedComButton() const override { return 1; }

  // Nothing ends the process from one board's write: a fatal opening ends
  // that write with its outcome (the session's EndOfProgram), and the
  // other boards go on.
  [[noreturn]] void EndProcess(int) override;

 private:
  RackRun& run_;
  RackBoard& board_;
  RealTimePump pump_;
  std::function<void()> cancelWait_;
};

}  // namespace tavo
