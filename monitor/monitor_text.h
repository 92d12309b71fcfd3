// The text of Memo1 without the widget: what the board sent, as the monitor
// window shows it. The widget mirrors it through a listener that only ever
// appends at the end, trims from the front or clears, so that a tick costs the
// same however much has been received.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavo {

// The most characters Memo1 holds: more than a minute of a board sending
// without a pause at 38400 bit/s, far more of a board that talks as boards do.
inline constexpr size_t kMemo1Capacity = 256 * 1024;
// The longest line received text makes; a board that sends no line ends runs
// on into a new line past it. A widget lays out a whole line again whenever
// text is added to it, so an endless line would make every tick slower.
inline constexpr size_t kMemo1LineLength = 1024;

class MonitorText {
 public:
  // What the widget does to stay equal to the text.
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void Appended(std::u16string_view text) = 0;
    virtual void TrimmedFront(size_t count) = 0;
    virtual void Cleared() = 0;
  };

  // One line break ("\n") a line; `initialEmptyLines` of them to start with.
  explicit MonitorText(int initialEmptyLines, size_t capacity = kMemo1Capacity,
                       size_t lineLength = kMemo1LineLength);

  void SetListener(Listener* listener) { listener_ = listener; }

  // Received bytes as a line of their own after the existing text. Line ends
  // inside them stay where they are.
  void AddLine(std::string_view received);
  // Received bytes run on at the end of the text.
  void Append(std::string_view received);
  // MON.CLR: no text at all, not even an empty line.
  void Clear();
  // What the user typed into the widget (where it is not read-only), in the
  // widget's own characters and positions, so that later trims stay in step.
  void Edited(size_t position, size_t removed, std::u16string_view added);

  const std::u16string& Text() const { return text_; }
  size_t Capacity() const { return capacity_; }

 private:
  void AppendText(const std::u16string& received);
  // Characters after the last line break, counted no further than a line's length.
  size_t LastLineLength() const;

  size_t capacity_;
  size_t lineLength_;
  size_t lowWater_;  // a trim leaves at most this much, so trims are rare
  std::u16string text_;
  Listener* listener_ = nullptr;
};

}  // namespace tavo
