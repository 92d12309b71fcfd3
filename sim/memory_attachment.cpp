#include "sim/memory_attachment.h"

namespace tavo::sim {

MemoryAttachment::MemoryAttachment(Board& board, MemoryLine& line, VirtualClock& clock)
    : board_(board), line_(line), clock_(clock) {
  board_.ConnectHost({
      .deliver = [this](std::span<const uint8_t> bytes) { line_.BoardSend(bytes); },
      // An in-memory port cannot fail under the host; the cut cable shows as
      // a line on which nothing passes until the host opens it again.
      .disconnect = [] {},
  });
  line_.BoardTakeReceived();  // written before the board was there: lost
  if (line_.HostOpen()) {
    board_.HostOpened(clock_.Now(), line_.HostSettings());
    if (!line_.Rts()) board_.HostRts(clock_.Now(), false);
    if (!line_.Dtr()) board_.HostDtr(clock_.Now(), false);
  }
  line_.SetObserver([this](const LineEvent& e) { OnEvent(e); });
  stepper_ = clock_.AddStepper([this](Micros now) { board_.Advance(now); });
}

MemoryAttachment::~MemoryAttachment() {
  clock_.RemoveStepper(stepper_);
  line_.SetObserver(nullptr);
  board_.ConnectHost({});
}

void MemoryAttachment::OnEvent(const LineEvent& e) {
  switch (e.kind) {
    case LineEvent::Kind::kOpen:
      board_.HostOpened(e.time, line_.HostSettings());
      break;
    case LineEvent::Kind::kClose:
      board_.HostClosed(e.time);
      break;
    case LineEvent::Kind::kDtr:
      board_.HostDtr(e.time, e.level);
      break;
    case LineEvent::Kind::kRts:
      board_.HostRts(e.time, e.level);
      break;
    case LineEvent::Kind::kSettings:
      board_.HostSettings(e.time, e.settings);
      break;
    case LineEvent::Kind::kWrite:
      board_.HostWrote(e.time, line_.BoardTakeReceived());
      break;
    case LineEvent::Kind::kPurge:
      board_.HostPurged(e.time, true, false);
      break;
    case LineEvent::Kind::kQueueSizes:
      break;
  }
}

}  // namespace tavo::sim
