#include "monitor/monitor.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace tavo {

PortError LostConnection(PortHandle& handle) {
  uint32_t queued = 0;
  if (handle.QueuedCount(queued)) return {};
  return handle.PortLastError();
}

std::string LostConnectionStatus(std::string_view name, std::string_view reason) {
  return std::string(name) + " was lost (" + std::string(reason) + "); opened again";
}

void ViewButtonClick(Link& link, const MonitorProfile& profile,
                     const std::function<void()>& showWindow) {
  if (link.state.WriteInProgress) return;
  // During a load the window shows the loader's answers, and after a
  // CPU_RESET that acts under a write the board's text; the port that
  // operation uses is left as it is.
  if (!link.state.LineOperationRunning()) {
    bool opened = true;
    if (profile.viewReopensEveryTime) {
      opened = OpenSelectedPort(link, link.profile.monitorBitRate);
    } else if (!link.state.MonitorPortReady || !link.port.handle.IsValid()) {
      // A port that did not open, at a write or at start-up, is tried again.
      link.state.MonitorPortReady = true;
      opened = OpenSelectedPort(link, link.profile.monitorBitRate);
    } else if (const PortError lost = LostConnection(link.port.handle); lost.lost) {
      // Its device or network link went away: a monitor that shows nothing
      // would not say why. Said, and the port is tried again.
      const std::string name = link.port.handle.Name();
      opened = OpenSelectedPort(link, link.profile.monitorBitRate);
      if (opened) link.desk.SetStatus(LostConnectionStatus(name, lost.reason));
    }
    if (!opened && link.state.EndOfProgram) return;
    if (!opened) ShowOpenFailure(link);
  }
  BeepIfSound(link.desk);
  if (showWindow) showWindow();
}

void SendMonitorKey(Link& link, uint8_t pendingKey) {
  if (link.state.WriteInProgress) return;
  BeepIfSound(link.desk);
  const std::array<uint8_t, 1> frame = {pendingKey};
  link.port.handle.Write(frame);
}

void MonitorKeyClick(Link& link, const MonitorKey& key, bool smallLetter, uint8_t& pendingKey) {
  pendingKey = MonitorKeyByte(key, smallLetter);
  SendMonitorKey(link, pendingKey);
}

void MonitorReceiveStep(Link& link, const MonitorProfile& profile, MonitorText& memo) {
  // The port is read at whatever rate it has: the start-up rate until VIEW
  // or a write changes it.
  if (link.state.WriteInProgress) return;
  const uint32_t queued = QueuedCount(link);
  if (queued == 0) return;
  // Everything queued, however much: at 38400 bit/s a board sends some 384
  // bytes a tick, and a short buffer would drop the rest of them.
  std::string received(queued, '\0');
  const uint32_t got =
      ReadQueued(link, queued, std::span(reinterpret_cast<uint8_t*>(received.data()), queued));
  received.resize(got);
  // A zero byte shows nothing, and the text goes on after it.
  std::erase(received, '\0');
  const std::string_view text = received;
  switch (profile.receiveDisplay) {
    case ReceiveDisplay::kLinePerTick:
      memo.AddLine(text);
      break;
    case ReceiveDisplay::kRunningText:
      memo.Append(text);
      break;
  }
}

void ResetButtonClick(Link& link, const ResetButtonSpec& button) {
  // A reset under a load would restart the loader mid-line: the load stops
  // at its next line end, and the reset follows.
  if (link.state.LoadActive) {
    link.state.ResetAfterLoad = [&link, &button] { ResetButtonClick(link, button); };
    return;
  }
  if (button.refusedDuringWrite && (link.state.WriteInProgress || link.state.WriteHandlerActive)) {
    return;
  }
  RunLineSequence(link, button.press);
}

}  // namespace tavo
