// What the family bases compute from a board's facts.
#include "shell/profiles/family_bases.h"

#include <algorithm>
#include <string>

namespace tavo::profiles {

namespace {
constexpr uint32_t kHzPerMhz = 1'000'000;
constexpr uint32_t kHzPerTenthMhz = 100'000;
}  // namespace

void WithoutLoadButton(WindowProfile& window) {
  window.loadButton.reset();
  std::erase(window.focusOrder, MainControl::kButton3);
}

std::string ClockMhzText(uint32_t boardClockHz) {
  std::string text = std::to_string(boardClockHz / kHzPerMhz);
  if (const uint32_t tenths = boardClockHz % kHzPerMhz / kHzPerTenthMhz; tenths != 0) {
    text += "." + std::to_string(tenths);
  }
  return text;
}

std::string ChipName(const BoardFacts& board, char slash) {
  std::string name;
  for (const char ch : std::string(board.chip)) {
    if (ch != '/') {
      name += ch;
    } else if (slash != '\0') {
      name += slash;
    }
  }
  return name;
}

}  // namespace tavo::profiles
