/*
 * Turns the state of the boards into one string of text and terminal escape sequences; sending it
 * is left to the caller. Frame picks a plain table or CompactFrame by the number of rows, and both
 * begin by moving the cursor up over the lines drawn last, counted in drawnRows_. That count holds
 * only if each frame is sent once, in order, with nothing else printed between.
 */
#include "apps/tavo/live_view.h"

#include <algorithm>
#include <cstdio>

namespace tavo {

namespace {

constexpr size_t kWideColumns = 2;
// A mask for the top two bits of a byte; in a continuation byte they are 10.
constexpr unsigned char kUtf8Continuation = 0xC0;
constexpr unsigned char kUtf8ContinuationBits = 0x80;
constexpr unsigned char kFirstNonAscii = 0x80;
// The counts line and a row kept free for the cursor below the block.
constexpr size_t kRowsBesideBoards = 2;
constexpr std::string_view kClearToEnd = "\033[K";
constexpr std::string_view kClearBelow = "\033[J";

// Zero needs its own case, since terminals commonly take a count of 0 in this sequence as 1.
std::string Up(size_t rows) { return rows == 0 ? "" : "\033[" + std::to_string(rows) + "A"; }

bool Finished(const LiveBoard& b) { return b.state != LiveBoard::State::kWriting; }

// Retrying boards first, then the slowest.
bool ShownBefore(const LiveBoard& a, const LiveBoard& b) {
  if ((a.retries > 0) != (b.retries > 0)) return a.retries > 0;
  return a.percent < b.percent;
}

}  // namespace

size_t Columns(std::string_view text) {
  size_t columns = 0;
  for (unsigned char c : text) {
    // Each character is counted at its first byte alone: "A" and one three-byte character give 1 +
    // 2 = 3.
    if ((c & kUtf8Continuation) == kUtf8ContinuationBits) continue;
    columns += c < kFirstNonAscii ? 1 : kWideColumns;
  }
  return columns;
}

std::string Clip(std::string_view text, size_t width) {
  size_t columns = 0;
  size_t end = 0;
  while (end < text.size()) {
    const auto c = static_cast<unsigned char>(text[end]);
    const size_t w = c < kFirstNonAscii ? 1 : kWideColumns;
    // At width 4, "A" and two wide characters stop at 3 columns, as the second wide one would
    // reach 5.
    if (columns + w > width) break;
    columns += w;
    ++end;
    while (end < text.size() &&
           (static_cast<unsigned char>(text[end]) & kUtf8Continuation) == kUtf8ContinuationBits) {
      ++end;
    }
  }
  return std::string(text.substr(0, end));
}

std::string PadTo(std::string_view text, size_t width) {
  std::string out(text);
  for (size_t c = Columns(text); c < width; ++c) out += ' ';
  return out;
}

// `columns` must be at least 1: it is unsigned and one is taken off it.
std::string LiveView::Line(const LiveBoard& b, size_t columns) const {
  char head[64];
  std::snprintf(head, sizeof head, " %3d%% %7.0f B/s  ", b.percent, b.bytesPerSecond);
  std::string line = PadTo(b.port, portWidth_) + head;
  switch (b.state) {
    case LiveBoard::State::kWriting:
      if (b.retries > 0) line += "retry " + std::to_string(b.retries) + ": ";
      break;
    case LiveBoard::State::kWritten:
      line += "done: ";
      break;
    case LiveBoard::State::kFailed:
      line += "FAILED: ";
      break;
    case LiveBoard::State::kStopped:
      break;
  }
  line += b.text;
  // One column short of the width: a full line would wrap on some terminals.
  return "\r" + Clip(line, columns - 1) + std::string(kClearToEnd) + "\n";
}

std::string LiveView::CountsLine(const std::vector<LiveBoard>& boards, size_t columns) const {
  size_t count[4] = {};
  // The enum's value is the index, so the order of the states must match the order of the words
  // below.
  for (const LiveBoard& b : boards) ++count[static_cast<size_t>(b.state)];
  char text[160];
  std::snprintf(text, sizeof text,
                "%zu writing, %zu written, %zu failed, %zu stopped of %zu boards", count[0],
                count[1], count[2], count[3], boards.size());
  return "\r" + Clip(text, columns - 1) + std::string(kClearToEnd) + "\n";
}

std::string LiveView::Frame(const std::vector<LiveBoard>& boards, size_t rows, size_t columns) {
  // The extra row is where the cursor rests after the last newline: 23 boards fit in 24 rows, 24
  // do not.
  compact_ = boards.size() + 1 > rows;
  if (compact_) return CompactFrame(boards, rows, columns);
  std::string out = Up(drawnRows_);
  for (const LiveBoard& b : boards) out += Line(b, columns);
  drawnRows_ = boards.size();
  return out;
}

std::string LiveView::End() const {
  return compact_ ? Up(drawnRows_) + std::string(kClearBelow) : "";
}

std::string LiveView::CompactFrame(const std::vector<LiveBoard>& boards, size_t rows,
                                   size_t columns) {
  std::string out = Up(drawnRows_);
  printed_.resize(boards.size(), false);
  for (size_t i = 0; i < boards.size(); ++i) {
    // A newly finished board's line overwrites the top of the old block and pushes the new block
    // down. Its flag keeps it from being printed again.
    if (printed_[i] || !Finished(boards[i])) continue;
    printed_[i] = true;
    out += Line(boards[i], columns);
  }
  std::vector<size_t> writing;
  for (size_t i = 0; i < boards.size(); ++i) {
    if (!Finished(boards[i])) writing.push_back(i);
  }
  // Stable, so boards that tie keep their given order and do not swap places between frames.
  std::stable_sort(writing.begin(), writing.end(),
                   [&](size_t a, size_t b) { return ShownBefore(boards[a], boards[b]); });
  // The test keeps the unsigned subtraction from wrapping on a tiny terminal; 10 rows leave room
  // for 8 boards.
  const size_t room = rows > kRowsBesideBoards ? rows - kRowsBesideBoards : 0;
  writing.resize(std::min(writing.size(), room));
  out += CountsLine(boards, columns);
  for (size_t i : writing) out += Line(boards[i], columns);
  // The new block may be shorter than the last, whose leftover rows would otherwise stay visible.
  out += kClearBelow;
  // Finished lines are left out of the count, so the next frame moves up only to the counts line
  // and never over them.
  drawnRows_ = 1 + writing.size();
  return out;
}

}  // namespace tavo
