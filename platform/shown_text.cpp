/*
 * Copies printable ASCII unchanged and turns each other byte into \x and two uppercase hex digits.
 */
#include "platform/shown_text.h"

namespace tavo {

std::string ShownText(std::string_view text) {
  constexpr char kHex[] = "0123456789ABCDEF";
  constexpr unsigned char kFirstPrintable = 0x20;
  constexpr unsigned char kDelete = 0x7F;
  constexpr unsigned kNibble = 4;
  constexpr unsigned kLowNibble = 0x0F;
  std::string out;
  for (char ch : text) {
    // As unsigned char, 0xE9 gives nibbles 14 and 9, so \xE9; a signed char could give a negative
    // index.
    const auto c = static_cast<unsigned char>(ch);
    if (c >= kFirstPrintable && c < kDelete) {
      out += ch;
    } else {
      out += "\\x";
      out += kHex[c >> kNibble];
      out += kHex[c & kLowNibble];
    }
  }
  return out;
}

}  // namespace tavo
