// The on-screen keyboard: 41 keys, where each sits and which byte it sends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "monitor/monitor_profile.h"

namespace tavo {

inline constexpr size_t kLetterKeyCount = 26;
inline constexpr size_t kDigitKeyCount = 10;
inline constexpr size_t kSignKeyCount = 4;
inline constexpr size_t kMonitorKeyCount = kLetterKeyCount + kDigitKeyCount + kSignKeyCount + 1;
inline constexpr uint8_t kEnterKeyByte = 0x0D;  // CR alone, no LF

struct MonitorKey {
  std::string name;  // the control's name, Button1 to Button41
  std::string caption;
  Rect rect;              // in the monitor window
  uint8_t byte = 0;       // what it sends
  uint8_t smallByte = 0;  // what it sends while "small letter" is ticked
};

// Button1 to Button41 in order: "A" to "Z", "0" to "9", "/", "*", "-", "+", "Enter".
std::array<MonitorKey, kMonitorKeyCount> MonitorKeys(const MonitorProfile& profile);

inline uint8_t MonitorKeyByte(const MonitorKey& key, bool smallLetter) {
  return smallLetter ? key.smallByte : key.byte;
}

}  // namespace tavo
