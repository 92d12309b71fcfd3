/*
 * Ties one board's write to the shared run: its port traffic is counted, and its status and
 * progress are stored where the drawing thread can read them. The opener wraps each port in a
 * counter that adds to the board's bytesSent, while the desk records what the writer reports under
 * the run's mutex. A stop request reaches the write through the desk's pump, which cuts short a
 * wait for port bytes.
 */
#include "apps/tavo/multi_write_desk.h"

#include <cstdlib>
#include <mutex>

#include "apps/tavo/pre_write_checks.h"

namespace tavo {

namespace {

// Counts what the writer sends, for the live line and the report.
class CountingPort : public CommPort {
 public:
  CountingPort(std::unique_ptr<CommPort> inner, std::atomic<uint64_t>& sent)
      : inner_(std::move(inner)), sent_(sent) {}
  bool GetSettings(PortSettings& out) override { return inner_->GetSettings(out); }
  bool SetSettings(const PortSettings& s) override { return inner_->SetSettings(s); }
  bool SetQueueSizes(uint32_t in, uint32_t out) override { return inner_->SetQueueSizes(in, out); }
  bool PurgeReceive() override { return inner_->PurgeReceive(); }
  bool QueuedCount(uint32_t& count) override { return inner_->QueuedCount(count); }
  bool Read(std::span<uint8_t> buffer, uint32_t& got) override { return inner_->Read(buffer, got); }
  // A failed write adds nothing. The total lives in the board, not here, so it carries on over
  // reopened ports and retries.
  bool Write(std::span<const uint8_t> bytes) override {
    const bool ok = inner_->Write(bytes);
    if (ok) sent_ += bytes.size();
    return ok;
  }
  bool SetDtr(bool on) override { return inner_->SetDtr(on); }
  bool SetRts(bool on) override { return inner_->SetRts(on); }
  bool WaitForData(uint32_t moreThan, std::chrono::microseconds timeout) override {
    return inner_->WaitForData(moreThan, timeout);
  }
  InputReadiness Readiness() const override { return inner_->Readiness(); }
  PortError LastError() const override { return inner_->LastError(); }

 private:
  std::unique_ptr<CommPort> inner_;
  // Refers into the RackBoard, which must outlive this port. It is atomic because sending adds to
  // it without the run's mutex.
  std::atomic<uint64_t>& sent_;
};

}  // namespace

std::unique_ptr<CommPort> BoardOpener::Open(std::string_view, std::string& error) {
  // The move leaves opened_ null, so a second call falls through to the system opener.
  std::unique_ptr<CommPort> port = std::move(opened_);
  if (!port) port = system_.Open(board_.target, error);
  if (!port) return nullptr;
  return std::make_unique<CountingPort>(std::move(port), board_.bytesSent);
}

void BoardDesk::PumpMessages(PumpWake wake) {
  if (RunStopped() && wake.kind == PumpWake::Kind::kPortBytes) {
    // WriteOnce's handler sets the session's TickCountdown to 0, so the wait looks timed out.
    // Wakes of other kinds are pumped as usual even after a stop.
    if (cancelWait_) cancelWait_();
    pump_.Pump(PumpWake::None());
    return;
  }
  pump_.Pump(wake);
}

void BoardDesk::SetTickHandler(std::function<void()> handler) {
  pump_.SetTickHandler(std::move(handler));
}

// Stores the text even when a stop keeps its line from being told. WriteOnce clears the status
// before each try, so a retry tells a repeated message again.
void BoardDesk::SetStatus(std::string_view text) {
  std::lock_guard lock(run_.mutex);
  if (board_.status == text) return;  // every block repeats its message
  board_.status = std::string(text);
  // A stopped write leaves by its time-out path: its message is no
  // time-out of the board, and the board's end line says it was stopped.
  if (!RunStopped() || text == DoneMessage(*run_.options.profile)) {
    const std::string explanation = run_.Explanation(board_.status);
    run_.Line(board_, board_.status + (explanation.empty() ? "" : " (" + explanation + ")"));
  }
}

std::string BoardDesk::Status() const {
  std::lock_guard lock(run_.mutex);
  return board_.status;
}

void BoardDesk::SetProgressMax(int32_t max) {
  std::lock_guard lock(run_.mutex);
  board_.maximum = max;
}

void BoardDesk::SetProgressPosition(int32_t position) {
  std::lock_guard lock(run_.mutex);
  board_.position = position;
  if (run_.options.events != nullptr) {
    // Called with the run's mutex held, so the receiver must not call back into this desk's
    // locking methods. The maximum sent is the last one set.
    run_.options.events->Progress(board_.port, position, board_.maximum, board_.bytesSent);
  }
}

int32_t BoardDesk::ProgressPosition() const {
  std::lock_guard lock(run_.mutex);
  return board_.position;
}

int32_t BoardDesk::ProgressMax() const {
  std::lock_guard lock(run_.mutex);
  return board_.maximum;
}

// Aborting would end every board's write. WriteOnce turns ExitOnOpenFailure off, so a fatal
// opening comes back as EndOfProgram instead.
void BoardDesk::EndProcess(int) { std::abort(); }

}  // namespace tavo
