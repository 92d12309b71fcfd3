/*
 * Builds the table of on-screen keys, giving each its caption, rectangle and the bytes it sends.
 * MonitorKeys fills the array block by block through one running index, and KeyRect places each
 * block's keys six to a row. The order of the blocks decides the button names, which are set at
 * the end from the array positions.
 */
#include "monitor/monitor_keys.h"

namespace tavo {

namespace {

constexpr int kKeysPerRow = 6;
constexpr int kSignRow = 2;      // below the digits' two rows
constexpr int kEnterColumn = 4;  // right of "6" to "9"
constexpr int kEnterRow = 1;
constexpr std::array<char, kSignKeyCount> kSigns = {'/', '*', '-', '+'};
constexpr int kFirstButtonNumber = 1;

// `index` counts from 0 within a block: 9 lies in column 3 of row 1, at origin.left + 72 and top +
// 24.
Rect KeyRect(Point origin, int top, int index) {
  return {origin.left + (index % kKeysPerRow) * kKeyPitch, top + (index / kKeysPerRow) * kKeyPitch,
          kKeySize, kKeySize};
}

}  // namespace

std::array<MonitorKey, kMonitorKeyCount> MonitorKeys(const MonitorProfile& profile) {
  const Point origin = profile.keyGridOrigin;
  const int digitTop = profile.digitBlockTop;
  std::array<MonitorKey, kMonitorKeyCount> keys;
  size_t next = 0;
  for (int i = 0; i < static_cast<int>(kLetterKeyCount); ++i) {
    const auto capital = static_cast<uint8_t>('A' + i);
    const auto small = static_cast<uint8_t>('a' + i);
    keys[next++] = {"", std::string(1, static_cast<char>(capital)), KeyRect(origin, origin.top, i),
                    capital, small};
  }
  for (int i = 0; i < static_cast<int>(kDigitKeyCount); ++i) {
    const auto digit = static_cast<uint8_t>('0' + i);
    keys[next++] = {"", std::string(1, static_cast<char>(digit)), KeyRect(origin, digitTop, i),
                    digit, digit};
  }
  for (int i = 0; i < static_cast<int>(kSignKeyCount); ++i) {
    const auto sign = static_cast<uint8_t>(kSigns[static_cast<size_t>(i)]);
    keys[next++] = {"", std::string(1, kSigns[static_cast<size_t>(i)]),
                    KeyRect(origin, digitTop + kSignRow * kKeyPitch, i), sign, sign};
  }
  // Covers columns 4 and 5 of the digit block's rows 1 and 2, which "6" to "9" and the four signs
  // leave free. Its size is one pitch plus one key, 24 + 25 = 49.
  keys[next++] = {"",
                  "Enter",
                  {origin.left + kEnterColumn * kKeyPitch, digitTop + kEnterRow * kKeyPitch,
                   kEnterKeySize, kEnterKeySize},
                  kEnterKeyByte,
                  kEnterKeyByte};
  for (size_t i = 0; i < keys.size(); ++i) {
    keys[i].name = "Button" + std::to_string(kFirstButtonNumber + static_cast<int>(i));
  }
  return keys;
}

}  // namespace tavo
