// A simulated board: its flash, its line model, its reset model and the
// programs a reset starts. One Board serves both ways of running: attached to
// an in-memory line on the virtual clock (sim/memory_attachment.h) or served
// over RFC 2217 by tavo-sim (sim/rfc2217_server.h).
//
// Reset table (what the RTS level at a DTR clear-to-set edge starts):
//
//   board                        RTS clear at the edge    RTS set at the edge
//   the H8 and inquiry boards    on-chip boot program     user program
//   the SH7206 board             user program             resident loader
//
// The user program is the program in flash; on 1622, 1653, 3052 and 3048 it
// also takes a pass-through S-record load. Opening the port raises DTR and
// RTS, so an opening is a reset with RTS set; while DTR is clear, and while
// the port is closed, the board is held in reset and neither sends nor
// receives. RTS changes between edges change nothing. Flash survives resets
// and reconnections.
//
// Line model: the board listens and sends at its own rate (the running
// program sets it); a byte sent at another rate, or by a port that is not set
// to 8N1, arrives as another byte, the same every time. The board's UART
// flags such bytes with a framing error and its programs drop them; the
// host's port hands them on as they came. With pacing on, every byte takes
// 10 bit times of the sender's rate, one after the other; with pacing off it
// arrives at once.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/adapter_model.h"
#include "sim/board_line.h"
#include "sim/board_log.h"
#include "sim/board_model.h"
#include "sim/fifo.h"
#include "sim/flash_store.h"
#include "sim/settings.h"
#include "sim/srecord_loader.h"

namespace tavo::sim {

class Board;

// A program that runs on the board after a reset. It owns nothing that
// outlives the reset: the board drops its timers with it.
class BoardProgram {
 public:
  explicit BoardProgram(Board& board) : board_(board) {}
  virtual ~BoardProgram() = default;
  BoardProgram(const BoardProgram&) = delete;
  BoardProgram& operator=(const BoardProgram&) = delete;

  virtual void Start() = 0;
  // One byte as the board's UART read it.
  virtual void Receive(uint8_t byte) = 0;

 protected:
  Board& board_;
};

class Board : public BoardLine {
 public:
  explicit Board(const BoardModel& model);
  ~Board() override;
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  const BoardModel& Model() const { return model_; }

  // Settings and faults may be changed at any time; they act from the next
  // step on. A new flash size takes effect (erased) right away.
  BoardSettings& Settings() { return settings_; }
  FaultSettings& Faults() { return faults_; }
  // By name, as tavo-sim takes them; returns the reason for a refusal, or "".
  std::string SetOption(std::string_view name, std::string_view value);

  void ConnectHost(HostLink link) { link_ = std::move(link); }

  // BoardLine.
  void HostOpened(Micros now, const PortSettings& settings) override;
  void HostClosed(Micros now) override;
  void HostDtr(Micros now, bool on) override;
  void HostRts(Micros now, bool on) override;
  void HostSettings(Micros now, const PortSettings& settings) override;
  void HostWrote(Micros now, std::span<const uint8_t> bytes) override;
  void HostPurged(Micros now, bool receive, bool transmit) override;
  void Advance(Micros now) override;
  std::optional<Micros> NextEvent() const override;

  // What a test or tavo-sim reads.
  Program Running() const { return running_; }
  uint32_t Rate() const { return rate_; }  // the rate the board listens and sends at
  size_t BytesOnTheWayToBoard() const { return toBoard_.size(); }
  const std::vector<uint8_t>& Flash() const { return flash_.Bytes(); }  // erased bytes are 0xFF
  // To start from a programmed flash; keeps its size.
  void LoadFlash(std::span<const uint8_t> bytes);
  size_t ProgrammedBytes() const { return flash_.ProgrammedBytes(); }  // bytes that are not 0xFF
  uint32_t FlashCrc32() const { return flash_.Crc32(); }
  // The bytes the H8 boot program took as the write kernel, last download.
  const std::vector<uint8_t>& KernelReceived() const { return kernelReceived_; }
  // The last S-record load a loader took (resident loader or user program).
  const LoadRecord& LastLoad() const { return lastLoad_; }
  // What the board did, one line an event, oldest first (the newest few
  // thousand are kept).
  using LogLine = BoardLog::Line;
  std::span<const LogLine> Log() const { return log_.Lines(); }
  std::string LogText() const { return log_.Text(); }
  // Called with every new log line as well (tavo-sim --verbose).
  void SetLogSink(std::function<void(std::string_view)> sink) { log_.SetSink(std::move(sink)); }

  // For the board's programs.
  Micros Now() const { return now_; }
  void SetRate(uint32_t rate);
  void Send(std::span<const uint8_t> bytes);
  void Send(std::initializer_list<uint8_t> bytes) {
    Send(std::span<const uint8_t>(bytes.begin(), bytes.size()));
  }
  // Sends an answer at a named step, unless a fault keeps it back or alters
  // its first byte.
  void Reply(Step step, std::vector<uint8_t> bytes);
  // A one-byte answer (an echo, an acknowledgement) without a buffer of its own.
  void Reply(Step step, uint8_t byte);
  void After(Micros delay, std::function<void()> action);
  Micros EraseTime() const;
  bool IsRefused(uint32_t block) const;  // block counted from 1
  void EraseFlash();
  // Programs like flash: bits only go from 1 to 0. Returns the reason when the
  // block does not fit or does not read back as sent, else "".
  std::string ProgramFlash(uint32_t address, std::span<const uint8_t> data);
  std::vector<uint8_t>& KernelStore() { return kernelReceived_; }
  LoadRecord& LoadStore() { return lastLoad_; }
  void Note(std::string text);  // one line of the board's log

 private:
  void ReplyWith(Step step, std::span<uint8_t> bytes);
  struct WireByte {
    Micros at;
    uint64_t seq;
    uint8_t value;
    uint32_t rate;  // the sender's rate
    bool formatOk;  // the host's port was set to 8N1 when it was sent
  };
  struct Timer {
    Micros at;
    uint64_t seq;
    std::function<void()> action;
  };

  // What is due first: the byte, release, timer or cut that comes earliest,
  // in the order of its scheduling among those due at the same time.
  enum class Source : uint8_t { kNone, kToBoard, kToHost, kAdapter, kTimer, kCut };
  struct Due {
    Source source = Source::kNone;
    Micros at{};
    uint64_t seq = 0;
    size_t timerIndex = 0;  // kTimer only
  };
  Due Earliest() const;

  void ResetAt(bool rtsSet);
  void Hold(std::string_view why);
  void CutCable();
  void DeliverToBoard(const WireByte& b);
  void DeliverToHost(const WireByte& b);
  void ReleaseAdapter();
  void ResizeFlashIfChanged();
  std::unique_ptr<BoardProgram> MakeProgram(Program program);

  const BoardModel& model_;
  BoardSettings settings_;
  FaultSettings faults_;
  HostLink link_;
  FlashStore flash_;
  std::vector<uint8_t> kernelReceived_;
  LoadRecord lastLoad_;

  Micros now_{0};
  uint64_t nextSeq_ = 0;

  // Host side as last reported.
  bool hostOpen_ = false;
  bool dtr_ = false;
  bool rts_ = false;
  PortSettings hostSettings_{};
  bool cableCut_ = false;
  std::optional<Micros> cutAt_;
  uint64_t cutSeq_ = 0;
  uint64_t fromHostCount_ = 0;
  uint64_t toHostCount_ = 0;
  bool dropFromHostFired_ = false;
  bool corruptFromHostFired_ = false;
  bool dropToHostFired_ = false;
  bool corruptToHostFired_ = false;
  bool disconnectFired_ = false;

  // Board side.
  Program running_ = Program::kHeld;
  std::unique_ptr<BoardProgram> program_;
  uint32_t rate_ = 0;
  Fifo<WireByte> toBoard_;
  Fifo<WireByte> toHost_;
  AdapterModel adapter_;  // holds bytes toward the host while adapter-latency is set
  Micros toBoardFree_{0};
  Micros toHostFree_{0};
  std::vector<Timer> timers_;
  bool overrun_ = false;

  // Log, with repeats of the same line-level note folded.
  BoardLog log_;
  // The mismatch last noted, so a run of garbled bytes is noted once.
  struct Garble {
    uint32_t hostRate;
    bool hostFormatOk;
    uint32_t boardRate;
    bool operator==(const Garble&) const = default;
  };
  std::optional<Garble> lastGarble_;
  uint64_t heldDrops_ = 0;
};

// A board by its id, the number of its deliverable ("3672"); nullptr with the
// reason in `error` for another id.
std::unique_ptr<Board> MakeBoard(std::string_view id, std::string& error);

}  // namespace tavo::sim
