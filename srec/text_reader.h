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

// What some editors put at the start of a UTF-8 file.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// How the reader takes line ends and the start of the text.
enum class TextForm : uint8_t {
  // Exactly as text mode reads a file: CR LF is one LF, a lone CR stays a CR.
  kTextMode,
  // As people's editors leave a text file: a byte-order mark at the start is
  // skipped, and a CR that ends a line without an LF (old Mac line ends)
  // reads as an LF. CRs in front of an LF stay CRs, so a CR CR LF line end is
  // still one line.
  kEditorText,
};

// The text behind a byte-order mark at its start, else the text itself.
constexpr std::string_view WithoutByteOrderMark(std::string_view text) {
  return text.starts_with(kByteOrderMark) ? text.substr(kByteOrderMark.size()) : text;
}

class TextReader {
 public:
  explicit TextReader(std::string_view text, TextForm form = TextForm::kTextMode)
      : text_(form == TextForm::kEditorText ? WithoutByteOrderMark(text) : text), form_(form) {}

  // The next character: a CR LF pair arrives as one LF, a lone CR stays a CR
  // (or, as editor text, ends its line as an LF), and past the end of the
  // text every read gives kEndOfText.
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
    if (c == kCarriageReturn) {
      if (position_ < text_.size() && static_cast<uint8_t>(text_[position_]) == kLineFeed) {
        ++position_;
        c = kLineFeed;
      } else if (form_ == TextForm::kEditorText && !CarriageReturnsEndInLineFeed()) {
        c = kLineFeed;
      }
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

  // Every character that Next() has not given yet, as it stands in the text.
  std::string_view Rest() const { return text_.substr(position_); }

  // True once a read has gone past the end of the text. A 0xFF byte inside
  // the text reads like the end but leaves this false.
  bool PastEnd() const { return pastEnd_; }

  // The line (from 1) of the character read last; an LF belongs to the line
  // it ends.
  uint32_t Line() const { return line_; }

 private:
  // Whether the run of CRs that goes on at the read position ends in an LF.
  // The run's end is kept, so a long run is looked through once.
  bool CarriageReturnsEndInLineFeed() {
    if (position_ >= runEnd_) {
      runEnd_ = position_;
      while (runEnd_ < text_.size() && static_cast<uint8_t>(text_[runEnd_]) == kCarriageReturn) {
        ++runEnd_;
      }
      runEndsInLineFeed_ =
          runEnd_ < text_.size() && static_cast<uint8_t>(text_[runEnd_]) == kLineFeed;
    }
    return runEndsInLineFeed_;
  }

  std::string_view text_;
  TextForm form_;
  size_t position_ = 0;
  uint32_t line_ = 1;
  bool lineEnded_ = false;
  bool pastEnd_ = false;
  size_t runEnd_ = 0;
  bool runEndsInLineFeed_ = false;
};

}  // namespace tavo
