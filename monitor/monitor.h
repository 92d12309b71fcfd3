// The monitor window's operations over the shared link: VIEW, the on-screen
// keys, the receive step of the 100 ms timer and the reset buttons. The window
// itself only forwards its clicks here.
#pragma once

#include <cstdint>
#include <functional>

#include "monitor/monitor_keys.h"
#include "monitor/monitor_profile.h"
#include "monitor/monitor_text.h"
#include "serial/link.h"

namespace tavo {

// VIEW (Button2Click of the main window): refused during a write; opens the
// selected port at the monitor rate as the deliverable does, beeps with SOUND
// and shows the monitor window through `showWindow`.
void ViewButtonClick(Link& link, const MonitorProfile& profile,
                     const std::function<void()>& showWindow);

// One byte to the board, with the SOUND beep; nothing at all during a write.
void SendMonitorKey(Link& link, uint8_t pendingKey);

// Button1Click to Button41Click: sets PendingKey to the key's byte and sends it.
void MonitorKeyClick(Link& link, const MonitorKey& key, bool smallLetter, uint8_t& pendingKey);

// Once a tick while no write runs: takes what is queued into the 80-byte
// buffer and shows its text up to the first zero byte in Memo1. Before any
// port has been opened nothing is queued and nothing happens.
void MonitorReceiveStep(Link& link, const MonitorProfile& profile, MonitorText& memo);

// CPU_RESET, LOADER_RESET, USER_RESET: the button's refusal, then its beep and
// line sequence as one run of the sequence executor.
void ResetButtonClick(Link& link, const ResetButtonSpec& button);

}  // namespace tavo
