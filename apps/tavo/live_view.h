// The live view of a run with many boards on a terminal. Where every board
// fits, one line a board is redrawn in place. Where the terminal has fewer
// rows, a finished board's line is printed once above a block that is
// redrawn in place: a line of counts and the boards still writing, those
// retrying first, then the slowest. The scrollback thus holds only finished
// lines, and the block never takes more rows than the terminal has.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavo {

struct LiveBoard {
  enum class State { kWriting, kWritten, kFailed, kStopped };
  std::string port;
  State state = State::kWriting;
  int percent = 0;
  double bytesPerSecond = 0;
  std::string text;      // the status message, or how the board ended
  unsigned retries = 0;  // writes after the first so far
};

// Columns a UTF-8 text takes on a terminal: the status messages are ASCII or
// full-width Japanese.
size_t Columns(std::string_view text);
// `text` cut to at most `width` columns, never inside a character.
std::string Clip(std::string_view text, size_t width);
std::string PadTo(std::string_view text, size_t width);

class LiveView {
 public:
  explicit LiveView(size_t portWidth) : portWidth_(portWidth) {}

  // What to send to the terminal to show `boards` (the same boards, in the
  // same order, every time) on `rows` x `columns`.
  std::string Frame(const std::vector<LiveBoard>& boards, size_t rows, size_t columns);
  // What ends the view once every board has finished: the block of counts
  // goes, so that only finished lines stay; a table of every board stays.
  std::string End() const;

 private:
  std::string Line(const LiveBoard& b, size_t columns) const;
  std::string CountsLine(const std::vector<LiveBoard>& boards, size_t columns) const;
  std::string CompactFrame(const std::vector<LiveBoard>& boards, size_t rows, size_t columns);

  size_t portWidth_;
  size_t drawnRows_ = 0;       // the rows of the block drawn last, to go back over
  bool compact_ = false;       // the last frame was the block of counts
  std::vector<bool> printed_;  // finished lines already printed above the block
};

}  // namespace tavo
