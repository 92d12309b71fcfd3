#include "monitor/monitor.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace tavo {

void ViewButtonClick(Link& link, const MonitorProfile& profile,
                     const std::function<void()>& showWindow) {
  if (link.state.WriteInProgress) return;
  if (profile.viewReopensEveryTime) {
    OpenSelectedPort(link, link.profile.monitorBitRate);
  } else if (!link.state.MonitorPortReady) {
    link.state.MonitorPortReady = true;
    OpenSelectedPort(link, link.profile.monitorBitRate);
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
  if (link.state.WriteInProgress) return;
  const uint32_t queued = QueuedCount(link);
  if (queued == 0) return;
  std::array<uint8_t, kMonitorReceiveBuffer> buffer{};
  ReadQueued(link, queued, buffer);
  // The text ends at the first zero byte, or with the buffer when it is full.
  const auto end = std::find(buffer.begin(), buffer.end(), uint8_t{0});
  const std::string_view text(reinterpret_cast<const char*>(buffer.data()),
                              static_cast<size_t>(end - buffer.begin()));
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
  if (button.refusedDuringWrite && link.state.WriteInProgress) return;
  RunLineSequence(link, button.press);
}

}  // namespace tavo
