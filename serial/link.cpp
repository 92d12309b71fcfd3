/*
 * Opens and sets up the port, drives its modem lines, and sends to and receives from a board.
 * Every wait here is a loop that pumps the desk's messages until SessionState's TickCountdown
 * reaches zero or something ends it sooner; TimerStep is what counts it down. That counter is
 * shared, so a handler that starts its own wait inside a pump replaces the outer wait's count.
 * WaitForByte arms the counter itself, while WaitForReply runs on what its caller armed.
 */
#include "serial/link.h"

#include <algorithm>
#include <array>
#include <string>

namespace tavo {

namespace {

// Indexed by the button number less one, so the order must match that of the COM buttons.
constexpr std::array<const char*, 6> kComNames = {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6"};
constexpr uint8_t kByteSize8 = 8;
constexpr size_t kDropChunk = 256;

bool OpeningFailureIsFatal(const Link& link, bool mayBeFatal) {
  return mayBeFatal && (link.profile.openFailureAlwaysFatal || link.state.ExitOnOpenFailure);
}

PumpWake PortWake(Link& link, uint32_t moreThan) {
  return PumpWake::PortBytes(link.port.handle.Port(), moreThan);
}

// A fatal failure returns before the settings are touched; a failure that is not fatal still runs
// through the settings calls below and then returns false.
bool OpenPortAs(Link& link, std::string_view name, uint32_t bitRate, bool mayBeFatal) {
  PortHandle& handle = link.port.handle;
  handle.Close();
  const bool opened = handle.Open(name);
  if (!opened && OpeningFailureIsFatal(link, mayBeFatal)) {
    BeepIfSound(link.desk);
    link.desk.SetStatus(kOpenFailureMessage);
    link.desk.ShowReason(OpenFailureStatus(handle.Name(), handle.FailureReason()));
    // The message stays for the wait unless the window is closed: the process
    // it would end anyway ends at once.
    link.state.TickCountdown = link.profile.openFailureWaitTicks;
    // With the default of 20 wait ticks and a 100 ms tick, the message stands for about two
    // seconds.
    while (link.state.TickCountdown != 0 && !link.state.Closing) {
      link.desk.PumpMessages(PumpWake::Tick());
    }
    link.state.EndOfProgram = true;
    return false;
  }
  // On the invalid handle these fail without effect and the record keeps what
  // it held; their results are not checked (a bad port shows as a time-out).
  handle.GetSettings(link.port.settings);
  // Only these four fields are replaced; the rest of the record goes back as GetSettings left it.
  link.port.settings.BaudRate = bitRate;
  link.port.settings.ByteSize = kByteSize8;
  link.port.settings.Parity = kNoParity;
  link.port.settings.StopBits = kOneStopBit;
  handle.SetSettings(link.port.settings);
  if (link.profile.setQueueSizes) handle.SetQueueSizes(kQueueSizeBytes, kQueueSizeBytes);
  return opened;
}

bool OpenSelectedPortAs(Link& link, uint32_t bitRate, bool mayBeFatal) {
  const int button = link.desk.CheckedComButton();
  // Returning true here means nothing was tried: a port that is already open stays open at its old
  // rate, because Close is not reached. Button 2 takes entry 1, "COM2".
  if (button < 1 || button > static_cast<int>(kComNames.size())) return true;
  return OpenPortAs(link, kComNames[static_cast<size_t>(button - 1)], bitRate, mayBeFatal);
}

}  // namespace

bool OpenPort(Link& link, std::string_view name, uint32_t bitRate) {
  return OpenPortAs(link, name, bitRate, true);
}

bool OpenSelectedPort(Link& link, uint32_t bitRate) {
  return OpenSelectedPortAs(link, bitRate, true);
}

bool OpenSelectedPortNotFatally(Link& link, uint32_t bitRate) {
  return OpenSelectedPortAs(link, bitRate, false);
}

std::string OpenFailureStatus(std::string_view name, std::string_view reason) {
  return "Cannot open " + std::string(name) + ": " + std::string(reason);
}

void ShowOpenFailure(Link& link) {
  link.desk.SetStatus(OpenFailureStatus(link.port.handle.Name(), link.port.handle.FailureReason()));
}

void ReportOpenFailure(Link& link) {
  BeepIfSound(link.desk);
  ShowOpenFailure(link);
}

// Sends the whole kept record back with one field changed, so it relies on an earlier opening
// having filled in the rest.
void SetPortBitRate(Link& link, uint32_t bitRate) {
  link.port.settings.BaudRate = bitRate;
  link.port.handle.SetSettings(link.port.settings);
}

void Send(Link& link, std::span<const uint8_t> bytes) { link.port.handle.Write(bytes); }

void SendByte(Link& link, uint8_t byte) { Send(link, std::span(&byte, 1)); }

// The steps run strictly in order, and the waiting ones pump messages, so other handlers can run
// between two line changes.
void RunLineSequence(Link& link, std::span<const LineStep> steps) {
  PortHandle& handle = link.port.handle;
  for (const LineStep& step : steps) {
    switch (step.op) {
      case LineOp::kSetDtr:
        handle.SetDtr(true);
        break;
      case LineOp::kClearDtr:
        handle.SetDtr(false);
        break;
      case LineOp::kSetRts:
        handle.SetRts(true);
        break;
      case LineOp::kClearRts:
        handle.SetRts(false);
        break;
      case LineOp::kWaitTicks:
        WaitTicks(link, step.ticks);
        break;
      case LineOp::kHoldUntilNextTick:
        // Armed at 2 and pulled down to 1 after every pump, so the first tick
        // that follows a pump ends the hold.
        link.state.TickCountdown = 2;
        // If the first pump delivers a tick, 2 falls to 1 and the hold lasts until the next one.
        // If it wakes without a tick, the line below makes it 1, and again the next tick ends it.
        // Armed at 1, an overdue tick in the first pump would end the hold at once.
        while (link.state.TickCountdown != 0) {
          link.desk.PumpMessages(PumpWake::Tick());
          if (link.state.TickCountdown > 1) link.state.TickCountdown = 1;
        }
        break;
      case LineOp::kBeepIfSound:
        BeepIfSound(link.desk);
        break;
      case LineOp::kBeepAlways:
        link.desk.Beep();
        break;
      case LineOp::kClearWriteInProgress:
        // From here on TimerStep runs the monitor step again.
        link.state.WriteInProgress = false;
        break;
    }
  }
}

void ResetPulseRtsClear(Link& link) { RunLineSequence(link, link.profile.resetPulseRtsClear); }

void ResetPulseRtsSet(Link& link) { RunLineSequence(link, link.profile.resetPulseRtsSet); }

// The countdown stops at zero; being unsigned, it would otherwise wrap round to a huge wait.
void TimerStep(SessionState& state, const std::function<void()>& monitorStep) {
  if (!state.WriteInProgress && monitorStep) monitorStep();
  if (state.TickCountdown > 0) --state.TickCountdown;
}

// Ends on the n-th tick, so with prompt ticks a wait of 3 lasts between 200 and 300 ms. Zero
// returns without pumping.
void WaitTicks(Link& link, uint32_t ticks) {
  link.state.TickCountdown = ticks;
  while (link.state.TickCountdown != 0) link.desk.PumpMessages(PumpWake::Tick());
}

void DiscardInput(Link& link) { link.port.handle.PurgeReceive(); }

uint32_t QueuedCount(Link& link) {
  // Starts at zero so that a query that leaves it untouched reads as an empty queue.
  uint32_t count = 0;
  link.port.handle.QueuedCount(count);
  return count;
}

// Takes no more than `queued` bytes, so anything that arrives after the count was made stays for
// the next read.
uint32_t ReadQueued(Link& link, uint32_t queued, std::span<uint8_t> buffer) {
  PortHandle& handle = link.port.handle;
  uint32_t kept = 0;
  const uint32_t keep = std::min<uint32_t>(queued, static_cast<uint32_t>(buffer.size()));
  while (kept < keep) {
    uint32_t got = 0;
    // A read may bring fewer bytes than asked, hence the loop; a failed or empty read ends it, or
    // it would never finish.
    if (!handle.Read(buffer.subspan(kept, keep - kept), got) || got == 0) return kept;
    kept += got;
  }
  // The rest of what was queued is read and dropped, as a read into a short
  // buffer always emptied the driver's queue.
  std::array<uint8_t, kDropChunk> sink{};
  // Counts every byte taken so far, the kept ones included. With 600 queued and a buffer of 20, it
  // starts at 20 and full reads then drop 256, 256 and 68.
  uint32_t dropped = kept;
  while (dropped < queued) {
    uint32_t got = 0;
    const uint32_t want = std::min<uint32_t>(queued - dropped, kDropChunk);
    if (!handle.Read(std::span(sink).first(want), got) || got == 0) break;
    dropped += got;
  }
  return kept;
}

ByteWaitResult WaitForByte(Link& link, uint8_t expected, uint32_t limitTicks,
                           std::span<uint8_t> buffer, uint32_t minCount, size_t window,
                           const ByteWaitHooks& hooks) {
  // Keeps the fill and the scan inside the buffer: the default window of 20 on a buffer of 8
  // becomes 8.
  window = std::min(window, buffer.size());
  link.state.TickCountdown = limitTicks;
  while (link.state.TickCountdown != 0 && !link.state.Closing) {
    const uint32_t queued = QueuedCount(link);
    if (queued > minCount) {
      // Clears what an earlier round left, so that an old byte cannot match. Each round starts
      // again at position 0, so unmatched bytes are not carried over.
      std::fill_n(buffer.begin(), window, uint8_t{0});
      ReadQueued(link, queued, buffer);
      const auto scanned = buffer.first(window);
      const auto hit = std::find(scanned.begin(), scanned.end(), expected);
      if (hit != scanned.end()) {
        return {true, static_cast<size_t>(hit - scanned.begin())};
      }
      if (hooks.afterUnmatchedRead) hooks.afterUnmatchedRead();
    }
    // Uses the same threshold as the test above: with a minCount of 4, the pump is asked to wake
    // for the fifth byte.
    link.desk.PumpMessages(PortWake(link, minCount));
    if (hooks.afterPoll) hooks.afterPoll();
  }
  // A time-out and a closed window give the same result; a caller that must tell them apart looks
  // at Closing.
  return {};
}

ReplyWaitResult WaitForReply(Link& link, uint32_t queued, std::span<uint8_t> reply) {
  // A closed window ends the operation at its next wait, even with a reply there.
  if (link.state.Closing) return {};
  // The queue is counted again after the pump and before the countdown is tested, so a reply that
  // comes in with the last tick is still taken.
  while (queued == 0) {
    link.desk.PumpMessages(PortWake(link, 0));
    queued = QueuedCount(link);
    // Only a wait that still has nothing queued times out.
    if (queued == 0 && link.state.TickCountdown == 0) return {};
    if (link.state.Closing) return {};
  }
  const uint32_t kept = ReadQueued(link, queued, reply);
  // A read that yields nothing counts as no reply, even though bytes were reported as queued.
  return {kept > 0, kept};
}

}  // namespace tavo
