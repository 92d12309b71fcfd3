// Character input from a file's bytes as the writers have always read their
// files: in text mode, one character at a time, never seeking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavo {

inline constexpr uint8_t kLineFeed = 0x0A;
inline constexpr uint8_t kCarriageReturn = 0x0D;
// What a read past the last character gives, on every later read as well.
inline constexpr uint8_t kEndOfText = 0xFF;

class TextReader {
 public:
  explicit TextReader(std::string_view text) : text_(text) {}

  // The next character: a CR LF pair arrives as one LF, a lone CR stays a CR,
  // and past the end of the text every read gives kEndOfText.
  uint8_t Next();

  // True once a read has gone past the end of the text. A 0xFF byte inside
  // the text reads like the end but leaves this false.
  bool PastEnd() const { return pastEnd_; }

  // The line (from 1) of the character read last; an LF belongs to the line
  // it ends.
  uint32_t Line() const { return line_; }

 private:
  std::string_view text_;
  size_t position_ = 0;
  uint32_t line_ = 1;
  bool lineEnded_ = false;
  bool pastEnd_ = false;
};

}  // namespace tavo
