#include "monitor/monitor_text.h"

#include <algorithm>

namespace tavo {

namespace {

constexpr char16_t kLineBreak = u'\n';
constexpr uint8_t kCarriageReturnByte = 0x0D;
constexpr uint8_t kLineFeedByte = 0x0A;

bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// One character a byte; every CR LF, lone CR and lone LF becomes one line break.
std::u16string Shown(std::string_view received) {
  std::u16string out;
  out.reserve(received.size());
  for (size_t i = 0; i < received.size(); ++i) {
    const auto c = static_cast<uint8_t>(received[i]);
    if (c == kCarriageReturnByte) {
      if (i + 1 < received.size() && static_cast<uint8_t>(received[i + 1]) == kLineFeedByte) ++i;
      out.push_back(kLineBreak);
    } else if (c == kLineFeedByte) {
      out.push_back(kLineBreak);
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

}  // namespace

MonitorText::MonitorText(int initialEmptyLines, size_t capacity, size_t lineLength)
    : capacity_(capacity),
      lineLength_(std::max<size_t>(lineLength, 1)),
      lowWater_(capacity - capacity / 4),
      text_(static_cast<size_t>(std::max(initialEmptyLines, 0)), kLineBreak) {}

void MonitorText::AddLine(std::string_view received) {
  // Like adding a line to a memo: it goes after the last line end, or gets
  // one of its own in front when the text does not end with one.
  std::u16string line = Shown(received);
  if (text_.empty() || text_.back() == kLineBreak) {
    line.push_back(kLineBreak);
  } else {
    line.insert(line.begin(), kLineBreak);
  }
  AppendText(line);
}

void MonitorText::Append(std::string_view received) { AppendText(Shown(received)); }

void MonitorText::Clear() {
  text_.clear();
  if (listener_) listener_->Cleared();
}

void MonitorText::Edited(size_t position, size_t removed, std::u16string_view added) {
  position = std::min(position, text_.size());
  removed = std::min(removed, text_.size() - position);
  text_.replace(position, removed, added);
}

size_t MonitorText::LastLineLength() const {
  size_t length = 0;
  for (auto c = text_.rbegin(); c != text_.rend() && *c != kLineBreak && length < lineLength_;
       ++c) {
    ++length;
  }
  return length;
}

void MonitorText::AppendText(const std::u16string& received) {
  if (received.empty()) return;
  std::u16string text;
  text.reserve(received.size());
  size_t lineLength = LastLineLength();
  for (char16_t c : received) {
    if (c == kLineBreak) {
      lineLength = 0;
    } else if (lineLength >= lineLength_) {
      text.push_back(kLineBreak);
      lineLength = 1;
    } else {
      ++lineLength;
    }
    text.push_back(c);
  }
  text_ += text;
  if (listener_) listener_->Appended(text);
  if (text_.size() <= capacity_) return;
  // The oldest text goes; a trim never splits a character in two.
  size_t cut = text_.size() - lowWater_;
  if (cut < text_.size() && IsLowSurrogate(text_[cut])) ++cut;
  text_.erase(0, cut);
  if (listener_) listener_->TrimmedFront(cut);
}

}  // namespace tavo
