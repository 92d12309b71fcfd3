// The live view's frames on a small terminal: the redrawn block never takes
// more rows than there are, and a finished board's line is printed once.
#include "apps/tavo/live_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/text_files.h"

namespace tavo::testing {
namespace {

TEST(LiveView, OnFewRowsFinishedLinesArePrintedOnceAboveABlockThatFits) {
  constexpr size_t kRows = 6;
  std::vector<LiveBoard> boards(10);
  for (size_t i = 0; i < boards.size(); ++i) {
    boards[i].port = "P" + std::to_string(i);
    boards[i].percent = static_cast<int>(90 - i);  // P9 is the slowest
  }
  LiveView view(2);
  const std::string first = view.Frame(boards, kRows, 80);
  // The counts and kRows - 2 boards, the slowest first; the cursor row free.
  EXPECT_EQ(Count(first, "\n"), kRows - 2 + 1) << first;
  EXPECT_NE(first.find("10 writing, 0 written, 0 failed, 0 stopped of 10 boards"),
            std::string::npos);
  EXPECT_LT(first.find("P9 "), first.find("P8 "));
  EXPECT_EQ(first.find("P0 "), std::string::npos);

  boards[0].state = LiveBoard::State::kWritten;
  boards[1].state = LiveBoard::State::kFailed;
  boards[2].retries = 1;  // retrying boards come before the slowest
  const std::string second = view.Frame(boards, kRows, 80);
  EXPECT_TRUE(second.starts_with("\033[5A")) << "back over the block drawn last";
  EXPECT_EQ(Count(second, "P0 "), 1u);
  EXPECT_EQ(Count(second, "P1 "), 1u);
  EXPECT_LT(second.find("P2 "), second.find("P9 "));
  EXPECT_NE(second.find("retry 1: "), std::string::npos);

  const std::string third = view.Frame(boards, kRows, 80);
  EXPECT_EQ(third.find("P0 "), std::string::npos) << "a finished line is printed once";
  EXPECT_EQ(view.End(), "\033[5A\033[J");
}

TEST(LiveView, WhereEveryBoardFitsEachHasItsLineRedrawnInPlace) {
  std::vector<LiveBoard> boards(3);
  for (size_t i = 0; i < boards.size(); ++i) boards[i].port = "P" + std::to_string(i);
  LiveView view(2);
  EXPECT_EQ(Count(view.Frame(boards, 24, 80), "\n"), 3u);
  boards[0].state = LiveBoard::State::kWritten;
  const std::string again = view.Frame(boards, 24, 80);
  EXPECT_TRUE(again.starts_with("\033[3A"));
  EXPECT_EQ(Count(again, "\n"), 3u);
  EXPECT_EQ(view.End(), "") << "the table of every board stays";
}

// A terminal of exactly as many rows as boards: a table of every board would
// leave no row for the cursor and scroll at every redraw, so the block of
// counts is drawn. One row more and the table fits.
TEST(LiveView, ATableNeedsARowMoreThanItsBoards) {
  std::vector<LiveBoard> boards(5);
  for (size_t i = 0; i < boards.size(); ++i) boards[i].port = "P" + std::to_string(i);
  for (const size_t rows : {boards.size(), boards.size() + 1}) {
    LiveView view(2);
    const std::string frame = view.Frame(boards, rows, 80);
    EXPECT_LT(Count(frame, "\n"), rows) << rows << " rows:\n" << frame;
    EXPECT_EQ(frame.find(" boards") != std::string::npos, rows == boards.size()) << frame;
  }
}

// A line as long as the terminal is wide, or longer: each drawn line stays a
// column short of the width, so that no terminal wraps it.
TEST(LiveView, NoLineFillsTheWidth) {
  constexpr size_t kColumns = 40;
  std::vector<LiveBoard> boards(3);
  boards[0].text = std::string(kColumns, 'x');
  boards[1].text = "\xE6\x9B\xB8\xE3\x81\x8D\xE8\xBE\xBC\xE3\x81\xBF" + std::string(kColumns, 'y');
  boards[2].port = std::string(kColumns, 'p');
  for (size_t i = 0; i < boards.size(); ++i) boards[i].port += std::to_string(i);
  for (const size_t rows : {size_t{24}, size_t{3}}) {
    LiveView view(kColumns);
    const std::string frame = view.Frame(boards, rows, kColumns);
    size_t start = 0;
    for (size_t end = frame.find('\n'); end != std::string::npos;
         start = end + 1, end = frame.find('\n', start)) {
      std::string line = frame.substr(start, end - start);
      // What the terminal shows: without the cursor moves and the clearing.
      for (size_t esc; (esc = line.find('\033')) != std::string::npos;) {
        const size_t stop = line.find_first_of("AJK", esc);
        line.erase(esc, stop - esc + 1);
      }
      if (!line.empty() && line[0] == '\r') line.erase(0, 1);
      EXPECT_LT(Columns(line), kColumns) << rows << " rows: " << line;
    }
  }
}

}  // namespace
}  // namespace tavo::testing
