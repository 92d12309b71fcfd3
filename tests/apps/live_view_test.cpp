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

}  // namespace
}  // namespace tavo::testing
