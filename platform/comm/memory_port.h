// An in-memory serial cable for tests and the in-process simulator. The host
// end behaves like a port opened by name; the board end is where a simulated
// board sits. Every host action is recorded with its virtual time, so a test
// can compare a writer's modem-line trace with the expected sequence.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/comm/comm_port.h"
#include "platform/virtual_clock.h"

namespace tavo {

struct LineEvent {
  enum class Kind : uint8_t { kOpen, kClose, kDtr, kRts, kSettings, kQueueSizes, kPurge, kWrite };
  Micros time{0};
  Kind kind = Kind::kOpen;
  bool level = false;               // kDtr, kRts
  PortSettings settings{};          // kSettings
  std::vector<uint8_t> bytes = {};  // kWrite
};

class MemoryLine {
 public:
  explicit MemoryLine(const Clock& clock);
  ~MemoryLine();
  MemoryLine(const MemoryLine&) = delete;
  MemoryLine& operator=(const MemoryLine&) = delete;

  // Host side. Opening is exclusive: a second opening fails while one is open.
  std::unique_ptr<CommPort> OpenHost(std::string& error);
  bool HostOpen() const { return hostOpen_; }
  // Pulls the cable: every call on the open host port fails from now on and
  // its LastError says `reason`, until it is closed.
  void Cut(std::string reason);

  // Board side.
  void BoardSend(std::span<const uint8_t> bytes);  // into the host's receive queue
  void BoardSend(std::initializer_list<uint8_t> bytes) {
    BoardSend(std::span<const uint8_t>(bytes.begin(), bytes.size()));
  }
  // Bytes the host wrote since the last take.
  std::vector<uint8_t> BoardTakeReceived();
  bool Dtr() const { return dtr_; }
  bool Rts() const { return rts_; }
  const PortSettings& HostSettings() const { return settings_; }
  size_t HostQueuedCount() const { return toHost_.size(); }

  // Called right after every recorded host action, so a board can react.
  void SetObserver(std::function<void(const LineEvent&)> observer);

  const std::vector<LineEvent>& Events() const { return events_; }
  void ClearEvents() { events_.clear(); }

  // Settings a freshly opened device reports before anyone sets them.
  void SetDeviceDefaults(const PortSettings& settings) { defaults_ = settings; }

 private:
  class HostPort;
  friend class HostPort;
  void Record(LineEvent event);
  void HostClosed();

  const Clock& clock_;
  bool hostOpen_ = false;
  bool cut_ = false;
  std::string cutReason_;
  bool dtr_ = false;
  bool rts_ = false;
  PortSettings defaults_{9600, 8, kNoParity, kOneStopBit, false, false};
  PortSettings settings_{};
  std::deque<uint8_t> toHost_;
  std::vector<uint8_t> toBoard_;
  std::vector<LineEvent> events_;
  std::function<void(const LineEvent&)> observer_;
  std::shared_ptr<bool> alive_;
};

// Opens MemoryLines by name, for tests that run the writers' own opening code.
class MemoryPortOpener : public PortOpener {
 public:
  void Add(std::string name, MemoryLine& line) { lines_[std::move(name)] = &line; }
  std::unique_ptr<CommPort> Open(std::string_view name, std::string& error) override;

 private:
  std::map<std::string, MemoryLine*, std::less<>> lines_;
};

}  // namespace tavo
