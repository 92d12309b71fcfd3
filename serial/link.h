// The serial link: the one port of the process, its opening and settings, the
// modem-line sequences, the tick countdown and the polled, time-limited
// receive that every exchange with a board uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "platform/comm/port_handle.h"
#include "platform/desk.h"
#include "serial/line_sequence.h"
#include "serial/link_profile.h"
#include "session/session_state.h"

namespace tavo {

inline constexpr const char* kOpenFailureMessage = "ＣＯＭポートオープンできません。終了します。";
inline constexpr size_t kReceiveWindow = 20;  // positions a wait scans
inline constexpr uint32_t kTickMillis = 100;

// The process-wide port handle and its kept settings record; shared by the
// main window and the monitor window.
struct SharedPort {
  explicit SharedPort(PortOpener& opener) : handle(opener) {}
  PortHandle handle;
  PortSettings settings;
};

// Everything an operation needs: the session's state, the desk, the port
// and the deliverable's link constants.
struct Link {
  SessionState& state;
  Desk& desk;
  SharedPort& port;
  const LinkProfile& profile;
};

// Closes the port, opens `name` at `bitRate`, 8N1. A failed opening is fatal
// by the profile's rule: beep, message, wait, and state.EndOfProgram set, so
// that the operation returns at once and the program's edge ends the
// process. Otherwise the handle stays invalid, later calls fail without
// effect. The result is false for every failed opening.
bool OpenPort(Link& link, std::string_view name, uint32_t bitRate);

// Why a write that ended at a fatal opening failed.
inline constexpr const char* kPortWouldNotReopen = "the port would not open again";
// Opens "COM1" to "COM6" after the first checked COM button; nothing when none
// is. False only when an opening was made and failed.
bool OpenSelectedPort(Link& link, uint32_t bitRate);
// The same, but a failure is never fatal, whatever the profile and the
// start-up made of other openings.
bool OpenSelectedPortNotFatally(Link& link, uint32_t bitRate);
// After a failed opening that was not fatal: the SOUND beep and a status line
// that names the port and the reason ("Cannot open COM2: busy"), so that the
// user looks at the computer side, not at the board.
void ReportOpenFailure(Link& link);
// The same status line without the beep, for a handler that beeps anyway.
void ShowOpenFailure(Link& link);
std::string OpenFailureStatus(std::string_view name, std::string_view reason);
// Changes only the rate of the open port: no reopening, no purge, no line change.
void SetPortBitRate(Link& link, uint32_t bitRate);

// One synchronous write of the whole frame; the result is not checked (a
// dead port shows as the time-out of the wait that follows).
void Send(Link& link, std::span<const uint8_t> bytes);
void SendByte(Link& link, uint8_t byte);

// The one executor of modem-line sequences.
void RunLineSequence(Link& link, std::span<const LineStep> steps);
void ResetPulseRtsClear(Link& link);
void ResetPulseRtsSet(Link& link);

// The main window's timer: the monitor step while no write runs, then the countdown.
void TimerStep(SessionState& state, const std::function<void()>& monitorStep);

void WaitTicks(Link& link, uint32_t ticks);
void DiscardInput(Link& link);
uint32_t QueuedCount(Link& link);
// Reads `queued` bytes into `buffer` from position 0; bytes past its capacity
// are read and dropped, so the receive queue is emptied. Returns the number kept.
uint32_t ReadQueued(Link& link, uint32_t queued, std::span<uint8_t> buffer);

struct ByteWaitResult {
  bool found = false;
  size_t position = 0;  // of the expected byte in the buffer
};

struct ByteWaitHooks {
  std::function<void()> afterUnmatchedRead;  // a read that did not hold the byte
  std::function<void()> afterPoll;           // after every pump
};

// Arms the countdown with `limitTicks`, then polls: when more than `minCount`
// bytes are queued, zeroes the first `window` positions, reads everything and
// scans those positions for `expected`. Short reads leave zeros behind, so a
// wait for 0x00 is met by any read shorter than the window.
ByteWaitResult WaitForByte(Link& link, uint8_t expected, uint32_t limitTicks,
                           std::span<uint8_t> buffer, uint32_t minCount = 0,
                           size_t window = kReceiveWindow, const ByteWaitHooks& hooks = {});

// The caller has armed the countdown, cleared its reply buffer and taken the
// queued count once (before or after sending, as its exchange requires). Waits
// until something is queued, then reads it all; the first byte decides.
struct ReplyWaitResult {
  bool received = false;
  uint32_t count = 0;  // bytes kept in the reply buffer
};
ReplyWaitResult WaitForReply(Link& link, uint32_t queued, std::span<uint8_t> reply);

}  // namespace tavo
