/*
 * Joins a host port and a simulated board through two byte queues held in one MemoryLine. The port
 * from OpenHost keeps no data of its own: calls that act on the line change its state first and
 * then go through Record, which stamps, stores and reports the event. Port and line share a flag
 * that the line's destructor clears, and the port tests it before touching the line, so either may
 * be destroyed first. A cut lasts until the port is destroyed.
 */
#include "platform/comm/memory_port.h"

#include <algorithm>

namespace tavo {

class MemoryLine::HostPort : public CommPort {
 public:
  HostPort(MemoryLine& line, std::shared_ptr<bool> alive) : line_(line), alive_(std::move(alive)) {}
  ~HostPort() override {
    // When the line went first there is nothing left to reset, and no kClose is recorded.
    if (*alive_) line_.HostClosed();
  }

  bool GetSettings(PortSettings& out) override {
    if (Gone()) return false;
    out = line_.settings_;
    return true;
  }
  bool SetSettings(const PortSettings& settings) override {
    if (Gone()) return false;
    line_.settings_ = settings;
    // Recorded after the change, because the observer runs inside Record and may read the new
    // settings.
    line_.Record({.kind = LineEvent::Kind::kSettings, .settings = settings});
    return true;
  }
  bool SetQueueSizes(uint32_t, uint32_t) override {
    if (Gone()) return false;
    // The sizes are ignored and not in the event; the queues grow as needed.
    line_.Record({.kind = LineEvent::Kind::kQueueSizes});
    return true;
  }
  bool PurgeReceive() override {
    if (Gone()) return false;
    // Only bytes bound for the host are dropped; what the board has not taken yet stays.
    line_.toHost_.clear();
    line_.Record({.kind = LineEvent::Kind::kPurge});
    return true;
  }
  bool QueuedCount(uint32_t& count) override {
    if (Gone()) return false;
    count = static_cast<uint32_t>(line_.toHost_.size());
    return true;
  }
  // An empty queue is a success with got at 0; a buffer of 10 with 3 bytes queued gives 3.
  bool Read(std::span<uint8_t> buffer, uint32_t& got) override {
    got = 0;
    if (Gone()) return false;
    auto& q = line_.toHost_;
    size_t n = std::min(buffer.size(), q.size());
    std::copy_n(q.begin(), n, buffer.begin());
    q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(n));
    got = static_cast<uint32_t>(n);
    return true;
  }
  bool Write(std::span<const uint8_t> bytes) override {
    if (Gone()) return false;
    // Queued before the event, so an observer can take the bytes and answer with BoardSend before
    // Write returns.
    line_.toBoard_.insert(line_.toBoard_.end(), bytes.begin(), bytes.end());
    line_.Record({.kind = LineEvent::Kind::kWrite, .bytes = {bytes.begin(), bytes.end()}});
    return true;
  }
  bool SetDtr(bool on) override {
    if (Gone()) return false;
    line_.dtr_ = on;
    line_.Record({.kind = LineEvent::Kind::kDtr, .level = on});
    return true;
  }
  bool SetRts(bool on) override {
    if (Gone()) return false;
    line_.rts_ = on;
    line_.Record({.kind = LineEvent::Kind::kRts, .level = on});
    return true;
  }
  // Single-threaded virtual time: nothing can arrive while we block, so answer
  // at once and let the pump advance the clock.
  bool WaitForData(uint32_t moreThan, std::chrono::microseconds) override {
    // Strictly more: with moreThan at 4, five bytes must be queued.
    return !Gone() && line_.toHost_.size() > moreThan;
  }
  PortError LastError() const override {
    if (!*alive_) return {true, "the line is gone"};
    if (line_.cut_) return {true, line_.cutReason_};
    return {};
  }

 private:
  // The flag must be tested first, since cut_ lives in the line and cannot be read once that is
  // gone.
  bool Gone() const { return !*alive_ || line_.cut_; }

  MemoryLine& line_;
  std::shared_ptr<bool> alive_;
};

// The clock is held by reference and must outlive the line's use of it.
MemoryLine::MemoryLine(const Clock& clock) : clock_(clock), alive_(std::make_shared<bool>(true)) {}

MemoryLine::~MemoryLine() { *alive_ = false; }

// A refused opening changes nothing on the line and records no event.
std::unique_ptr<CommPort> MemoryLine::OpenHost(std::string& error) {
  if (hostOpen_) {
    error = "the port is in use by another program";
    return nullptr;
  }
  hostOpen_ = true;
  settings_ = defaults_;
  toHost_.clear();  // a board held in reset sent nothing that survives
  // Opening raises both lines, as the operating system does.
  dtr_ = true;
  rts_ = true;
  // By now the port counts as open and the old input is cleared, so bytes the observer sends in
  // answer to kOpen are kept.
  Record({.kind = LineEvent::Kind::kOpen});
  return std::make_unique<HostPort>(*this, alive_);
}

void MemoryLine::Cut(std::string reason) {
  // OpenHost does not reset cut_, so a cut made while closed would break the next opening.
  if (!hostOpen_) return;
  cut_ = true;
  cutReason_ = std::move(reason);
}

// Both lines are already down when the observer sees kClose. Unread input stays until the next
// opening clears it.
void MemoryLine::HostClosed() {
  hostOpen_ = false;
  cut_ = false;  // the next opening finds the cable back in place
  dtr_ = false;
  rts_ = false;
  Record({.kind = LineEvent::Kind::kClose});
}

void MemoryLine::BoardSend(std::span<const uint8_t> bytes) {
  if (!hostOpen_) return;  // nobody listens on a closed port
  toHost_.insert(toHost_.end(), bytes.begin(), bytes.end());
}

std::vector<uint8_t> MemoryLine::BoardTakeReceived() {
  std::vector<uint8_t> out;
  // The swap leaves toBoard_ empty, so each byte is handed out once.
  out.swap(toBoard_);
  return out;
}

void MemoryLine::SetObserver(std::function<void(const LineEvent&)> observer) {
  observer_ = std::move(observer);
}

void MemoryLine::Record(LineEvent event) {
  event.time = clock_.Now();
  events_.push_back(std::move(event));
  // A copy: the observer may act on the line and record more events.
  if (observer_) observer_(LineEvent(events_.back()));
}

// The map holds plain pointers, so an added line must still exist when its name is opened.
std::unique_ptr<CommPort> MemoryPortOpener::Open(std::string_view name, std::string& error) {
  auto it = lines_.find(name);
  if (it == lines_.end()) {
    error = "no such port: " + std::string(name);
    return nullptr;
  }
  return it->second->OpenHost(error);
}

}  // namespace tavo
