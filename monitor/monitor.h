// The monitor window's operations over the shared link: VIEW, the on-screen
// keys, the receive step of the 100 ms timer and the reset buttons. The window
// itself only forwards its clicks here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "monitor/monitor_keys.h"
#include "monitor/monitor_profile.h"
#include "monitor/monitor_text.h"
#include "serial/link.h"

namespace tavo {

// VIEW (Button2Click of the main window): refused during a write; opens the
// selected port at the monitor rate as the deliverable does (and again when
// no port is open), or puts the open one at that rate; beeps with SOUND and
// shows the monitor window through `showWindow`. An opening that fails says
// so on the status line. While a load or a write runs it only shows the window.
// The open port's failure when its device or connection has gone; nothing
// (lost false) while it works.
PortError LostConnection(PortHandle& handle);
// VIEW's status after it opened again a port whose connection was lost.
std::string LostConnectionStatus(std::string_view name, std::string_view reason);

void ViewButtonClick(Link& link, const MonitorProfile& profile,
                     const std::function<void()>& showWindow);

// One byte to the board, with the SOUND beep; nothing at all during a write.
void SendMonitorKey(Link& link, uint8_t pendingKey);

// Button1Click to Button41Click: sets PendingKey to the key's byte and sends it.
void MonitorKeyClick(Link& link, const MonitorKey& key, bool smallLetter, uint8_t& pendingKey);

// Once a tick while no write runs: keeps the port at the monitor rate (not
// while a load or a write handler runs), takes everything queued and shows it in Memo1, in order,
// zero bytes left out. Before any port has been opened nothing happens.
void MonitorReceiveStep(Link& link, const MonitorProfile& profile, MonitorText& memo);

// CPU_RESET, LOADER_RESET, USER_RESET: the button's refusal (always during a
// load; during a write where the button says so), then its beep and line
// sequence as one run of the sequence executor.
void ResetButtonClick(Link& link, const ResetButtonSpec& button);

}  // namespace tavo
