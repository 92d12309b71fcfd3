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
  uint8_t Next() {
    if (lineEnded_) {
      ++line_;
      lineEnded_ = false;
    }
    if (position_ >= text_.size()) {
      pastEnd_ = true;
      return kEndOfText;
    }
    auto c = static_cast<uint8_t>(text_[position_++]);
    if (c == kCarriageReturn && position_ < text_.size() &&
        static_cast<uint8_t>(text_[position_]) == kLineFeed) {
      ++position_;
      c = kLineFeed;
    }
    if (c == kLineFeed) lineEnded_ = true;
    return c;
  }

  // Up to `count` characters that Next() has not given yet, as they stand in
  // the text; Skip() then takes the ones a caller used. Only for a caller
  // that knows they hold no CR or LF, which Next() would treat apart.
  std::string_view Ahead(size_t count) const { return text_.substr(position_, count); }
  void Skip(size_t count) {
    if (lineEnded_) {
      ++line_;
      lineEnded_ = false;
    }
    position_ += count;
  }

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
