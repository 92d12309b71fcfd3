#include "monitor/monitor_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavo {
namespace {

// A widget stand-in that does only what the listener tells it.
class Mirror : public MonitorText::Listener {
 public:
  void Appended(std::u16string_view text) override {
    text_ += text;
    largestAppend_ = std::max(largestAppend_, text.size());
  }
  void TrimmedFront(size_t count) override {
    text_.erase(0, count);
    ++trims_;
  }
  void Cleared() override { text_.clear(); }

  std::u16string text_;
  size_t largestAppend_ = 0;
  int trims_ = 0;
};

// One character a byte, as the monitor shows received bytes.
std::u16string U(std::string_view bytes) {
  std::u16string out;
  for (char c : bytes) out.push_back(static_cast<uint8_t>(c));
  return out;
}

struct TickCase {
  const char* name;
  std::vector<std::string> ticks;
  std::string linePerTick;  // the text after AddLine of every tick
  std::string running;      // the text after Append of every tick
};

void PrintTo(const TickCase& c, std::ostream* os) { *os << c.name; }

class MonitorTextTicks : public ::testing::TestWithParam<TickCase> {};

TEST_P(MonitorTextTicks, ShowsTicksAsLinesOrAsRunningText) {
  const TickCase& c = GetParam();
  MonitorText lines(1);
  MonitorText running(1);
  for (const std::string& tick : c.ticks) {
    lines.AddLine(tick);
    running.Append(tick);
  }
  EXPECT_EQ(lines.Text(), U(c.linePerTick));
  EXPECT_EQ(running.Text(), U(c.running));
}

// Text starts with one empty line. A line per tick keeps the memo's habit of
// ending every added line with a line end.
INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorTextTicks,
    ::testing::Values(
        TickCase{"TwoLettersThenCrLf", {"AB", "\r\n"}, "\nAB\n\n\n", "\nAB\n"},
        TickCase{"NoLineEndsAcrossTicks", {"AB", "CD", "EF"}, "\nAB\nCD\nEF\n", "\nABCDEF"},
        TickCase{"LineEndsInsideATick", {"A\r\nB\rC\nD"}, "\nA\nB\nC\nD\n", "\nA\nB\nC\nD"},
        TickCase{"LfCrIsTwoLineEnds", {"A\n\rB"}, "\nA\n\nB\n", "\nA\n\nB"},
        // Each tick is normalised as it arrives, like setting the whole text
        // again: a CR at the end of one tick and an LF at the start of the
        // next are two line ends.
        TickCase{"CrLfSplitAcrossTicks", {"A\r", "\nB"}, "\nA\n\n\nB\n", "\nA\n\nB"},
        TickCase{"EmptyTextAddsAnEmptyLine", {""}, "\n\n", "\n"},
        TickCase{
            "OtherBytesOneCharacterEach", {"\x01\xB1\xFE"}, "\n\x01\xB1\xFE\n", "\n\x01\xB1\xFE"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MonitorText, ClearLeavesNoLineAndTheNextLineStartsAtTheTop) {
  MonitorText memo(1);
  Mirror mirror;
  mirror.text_ = memo.Text();
  memo.SetListener(&mirror);
  memo.AddLine("AB");
  memo.Clear();
  EXPECT_EQ(memo.Text(), u"");
  memo.AddLine("CD");
  EXPECT_EQ(memo.Text(), u"CD\n");
  EXPECT_EQ(mirror.text_, memo.Text());
}

TEST(MonitorText, AddedLineAfterTypedTextGetsItsOwnLineEnd) {
  MonitorText memo(1);
  memo.AddLine("AB");
  memo.Edited(4, 0, u"xy");  // typed on the empty last line
  memo.AddLine("CD");
  EXPECT_EQ(memo.Text(), u"\nAB\nxy\nCD");
  memo.AddLine("EF");
  EXPECT_EQ(memo.Text(), u"\nAB\nxy\nCD\nEF");
}

TEST(MonitorText, StaysWithinItsCapacityKeepingTheNewestTextAndTicksCheap) {
  constexpr size_t kCapacity = 1000;
  MonitorText memo(1, kCapacity);
  Mirror mirror;
  mirror.text_ = memo.Text();
  memo.SetListener(&mirror);
  std::string last;
  for (int tick = 0; tick < 5000; ++tick) {
    last = "line " + std::to_string(tick);
    memo.AddLine(last);
    ASSERT_LE(memo.Text().size(), kCapacity);
  }
  EXPECT_EQ(mirror.text_, memo.Text());
  const std::u16string tail = U(last + "\n");
  EXPECT_EQ(memo.Text().substr(memo.Text().size() - tail.size()), tail);
  // The widget only ever gets the new text, never the whole text again, and a
  // trim takes a quarter at a time so that trims stay rare.
  EXPECT_LE(mirror.largestAppend_, tail.size());
  EXPECT_GE(memo.Text().size(), kCapacity / 2);
  EXPECT_LT(mirror.trims_, 5000 * 11 / static_cast<int>(kCapacity / 4) + 1);
}

TEST(MonitorText, RunningTextWithoutLineEndsIsTrimmedToo) {
  constexpr size_t kCapacity = 400;
  MonitorText memo(1, kCapacity);
  Mirror mirror;
  mirror.text_ = memo.Text();
  memo.SetListener(&mirror);
  for (int tick = 0; tick < 100; ++tick)
    memo.Append(std::string(80, static_cast<char>('a' + tick % 26)));
  EXPECT_LE(memo.Text().size(), kCapacity);
  EXPECT_EQ(memo.Text().back(), u'a' + 99 % 26);
  EXPECT_EQ(mirror.text_, memo.Text());
}

TEST(MonitorText, EndlessTextRunsOnIntoNewLinesAtTheLineLength) {
  constexpr size_t kLineLength = 100;
  MonitorText memo(1, kMemo1Capacity, kLineLength);
  for (int tick = 0; tick < 3; ++tick) memo.Append(std::string(80, 'a'));
  memo.Append("\r\n" + std::string(30, 'b'));
  const std::u16string full(kLineLength, u'a');
  EXPECT_EQ(memo.Text(), u"\n" + full + u"\n" + full + u"\n" + std::u16string(40, u'a') + u"\n" +
                             std::u16string(30, u'b'));
}

TEST(MonitorText, TrimsInStepWithTypedTextAndNeverSplitsACharacter) {
  constexpr size_t kCapacity = 40;
  MonitorText memo(0, kCapacity);
  Mirror mirror;
  memo.SetListener(&mirror);
  // Typed text goes into the widget first and the model is told of it: here
  // twenty characters of two halves each, filling the capacity.
  std::u16string typed;
  for (int i = 0; i < 20; ++i) typed += u"\U0001F600";
  mirror.text_ = typed;
  memo.Edited(0, 0, typed);
  // 43 characters trim to 30 would cut between the halves of the seventh
  // pair: its low half goes with the cut.
  memo.Append("abc");
  EXPECT_EQ(mirror.text_, memo.Text());
  EXPECT_EQ(memo.Text().size(), 29u);
  EXPECT_EQ(memo.Text().substr(0, 2), u"\U0001F600");
}

TEST(MonitorText, EditsOutsideTheTextAreClamped) {
  MonitorText memo(1);
  memo.Edited(50, 10, u"x");
  EXPECT_EQ(memo.Text(), u"\nx");
  memo.Edited(1, 99, u"");
  EXPECT_EQ(memo.Text(), u"\n");
}

}  // namespace
}  // namespace tavo
