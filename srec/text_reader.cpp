/*
 * Gives the text a character at a time, a CR LF pair as one LF; the line number moves on only at
 * the next read.
 */
#include "srec/text_reader.h"

namespace tavo {

uint8_t TextReader::Next() {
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

}  // namespace tavo
