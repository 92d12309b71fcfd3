// Programming of the user image: the frames for images of edge lengths with
// the tail filling the last block, the progress bar's range and steps, how
// replies are taken, and a file too large for the image buffer.
#include <gtest/gtest.h>

#include <tuple>

#include "tests/bootproto/inquiry_bench.h"

namespace tavo::testing {
namespace {

enum class Size { kHundredBytes, kTwoShortOfABlock, kOneBlock, kTwiceTheBarRange };

// An image length and what the progress bar does with it, for block size B.
struct Expected {
  uint32_t length;
  int32_t maximum;
  int32_t step;  // added per acknowledged block
  int32_t last;  // the position after the last block
};

Expected ExpectedFor(Size size, uint32_t block) {
  const auto b = static_cast<int32_t>(block);
  switch (size) {
    case Size::kHundredBytes:
      return {100, 100, b, b};
    case Size::kTwoShortOfABlock:
      return {block - 2, b - 2, b, b};
    case Size::kOneBlock:
      return {block, b, b, b};
    // The bar counts to 65535 in steps of B / 2 and stops moving once at 65407.
    case Size::kTwiceTheBarRange:
      return {2 * 65535, 65535, b / 2, 65408};
  }
  return {};
}

std::string SizeName(Size size) {
  switch (size) {
    case Size::kHundredBytes:
      return "HundredBytes";
    case Size::kTwoShortOfABlock:
      return "TwoShortOfABlock";
    case Size::kOneBlock:
      return "OneBlock";
    case Size::kTwiceTheBarRange:
      return "TwiceTheBarRange";
  }
  return "";
}

void PrintTo(Size size, std::ostream* os) { *os << SizeName(size); }

// A file with no data would erase the chip and end in success: after the
// erase (the file is read then) the write says so, and programs nothing.
TEST(NoDataTest, FileWithoutDataIsToldAfterTheEraseAndNothingIsProgrammed) {
  Bench b("tavo1653");
  b.Choose(b.WriteFile("empty.mot", SRecordFile('1', {})));
  b.Press();
  EXPECT_EQ(b.desk.Status(), kNoDataText) << b.Log();
  EXPECT_TRUE(DataFrames(b.com1).empty());
}

class ImageSizeTest : public ::testing::TestWithParam<std::tuple<std::string, Size>> {};

TEST_P(ImageSizeTest, FramesCarryTheImageThenTheTail) {
  const auto& [deliverable, size] = GetParam();
  Bench b(deliverable);
  // The bar as each block's acknowledgement is shown (before its step) and at the end.
  std::vector<int32_t> bar;
  b.desk.onStatus = [&](std::string_view text) {
    if (text == "レスポンスＯＫ" || text == "書き込み正常終了")
      bar.push_back(b.desk.ProgressPosition());
  };
  const uint32_t block = b.chip.blockSize;
  const Expected expected = ExpectedFor(size, block);
  const uint32_t length = expected.length;
  const Bytes image = Pattern(length, 3);
  b.Choose(b.WriteFile("p.mot", SRecordFile('2', {{0, image}})));
  b.Press();
  ASSERT_EQ(b.desk.Status(), "書き込み正常終了") << b.Log();

  const std::string& tag = b.profile.boot.imageTailTag;
  const Bytes tail = TailBlock(tag, block);
  Bytes sent = image;
  sent.insert(sent.end(), tail.begin(), tail.end());
  const std::vector<Bytes> frames = DataFrames(b.com1);
  ASSERT_EQ(frames.size(), (length + block - 1) / block);
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    const Bytes& f = frames[i];
    ASSERT_EQ(f.size(), block + 6);
    const uint32_t address =
        uint32_t(f[1]) << 24 | uint32_t(f[2]) << 16 | uint32_t(f[3]) << 8 | f[4];
    EXPECT_EQ(address, i * block);
    EXPECT_TRUE(SameBytes(Bytes(f.begin() + 5, f.end() - 1),
                          Bytes(sent.begin() + address, sent.begin() + address + block)));
    EXPECT_EQ(std::accumulate(f.begin(), f.end(), 0u) & 0xFF, 0u);
  }
  EXPECT_EQ(LastWrite(b.com1)->bytes, kEndFrame);
  EXPECT_EQ(Writes(b.com1).end()[-2 - static_cast<std::ptrdiff_t>(frames.size())], Bytes{0x43});

  const size_t programmed = frames.size() * block;
  Bytes flash(sent.begin(), sent.begin() + programmed);
  flash.resize(b.board->Flash().size(), 0xFF);
  EXPECT_TRUE(SameBytes(b.board->Flash(), flash));
  // The last frame holds the tag only where it fits whole behind five 0xFF.
  const bool tagWritten = programmed - length >= 14;
  const auto& f = b.board->Flash();
  EXPECT_EQ(std::search(f.begin(), f.end(), tag.begin(), tag.end()) != f.end(), tagWritten);
  if (length == 100 && block == 128) {
    Bytes data = image;
    data.insert(data.end(), 5, 0xFF);
    data.insert(data.end(), tag.begin(), tag.end());
    data.insert(data.end(), 14, 0xFF);
    EXPECT_EQ(Bytes(frames[0].begin() + 5, frames[0].end() - 1), data);
  }

  EXPECT_EQ(b.desk.ProgressMax(), expected.maximum);
  const auto& p = b.desk.positions;
  ASSERT_GE(p.size(), 2u);
  EXPECT_EQ(p[0], 0);  // when the file is read
  EXPECT_EQ(p[1], 0);  // when the transfer starts
  ASSERT_EQ(bar.size(), frames.size() + 1);
  EXPECT_EQ(bar[0], 0);
  for (size_t i = 1; i < bar.size(); ++i) {
    const int32_t next = bar[i - 1] < 65407 ? bar[i - 1] + expected.step : bar[i - 1];
    ASSERT_EQ(bar[i], next) << "after block " << i;
  }
  EXPECT_EQ(bar.back(), expected.last);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ImageSizeTest,
    ::testing::Combine(::testing::Values("tavo1622", "tavo7211"),
                       ::testing::Values(Size::kHundredBytes, Size::kTwoShortOfABlock,
                                         Size::kOneBlock, Size::kTwiceTheBarRange)),
    [](const auto& info) {
      return std::get<0>(info.param) + "_" + SizeName(std::get<1>(info.param));
    });

// The receive queue is discarded once, before the first frame: a byte that
// came during the file dialog is gone.
TEST(ReplyTest, ByteQueuedBeforeTheFirstFrameIsDiscarded) {
  Bench b("tavo1653");
  const std::string path = b.WriteFile("p.mot", SRecordFile('1', {{0, Pattern(300)}}));
  b.desk.SetChooser([&](const FileFilter&, bool) {
    b.com1.BoardSend({0x15});
    return std::optional<std::string>(path);
  });
  b.Press();
  EXPECT_EQ(b.desk.Status(), "書き込み正常終了") << b.Log();
}

// Not again later: a byte that comes after one frame's answer is the next
// frame's answer, read at once.
TEST(ReplyTest, StaleByteIsTakenAsTheNextFramesAnswer) {
  Bench b("tavo1653");
  bool sent = false;
  b.desk.onStatus = [&](std::string_view text) {
    if (text == "レスポンスＯＫ" && !sent) {
      sent = true;
      b.com1.BoardSend({0x15});
    }
  };
  b.Choose(b.WriteFile("p.mot", SRecordFile('1', {{0, Pattern(300)}})));
  b.Press();
  EXPECT_EQ(b.desk.Status(), "レスポンスERR") << b.Log();
  const std::vector<Bytes> frames = DataFrames(b.com1);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(b.desk.TimeOf("レスポンスERR"), LastWrite(b.com1)->time);
}

// Only the first byte of an answer is judged.
TEST(ReplyTest, FirstByteOfTheAnswerDecides) {
  struct Case {
    Bytes answer;
    const char* status;
    size_t frames;
  };
  for (const Case& c :
       {Case{{0x06, 0x15}, "書き込み正常終了", 3}, Case{{0x15, 0x06}, "レスポンスERR", 1}}) {
    SCOPED_TRACE(c.status);
    Bench b("tavo1653", Bench::Peer::kNone);
    ScriptedBoard board(b.com1);
    board.answers[0x50] = c.answer;
    b.Choose(b.WriteFile("p.mot", SRecordFile('1', {{0, Pattern(300)}})));
    b.Press();
    EXPECT_EQ(b.desk.Status(), c.status);
    EXPECT_EQ(DataFrames(b.com1).size(), c.frames);
  }
}

// A program that leaves no room for the tail in the image buffer is refused
// before anything of it is sent; the write still closes with its reset.
TEST(ReplyTest, ProgramTooLargeForTheBufferSendsNothing) {
  Bench b("tavo1653");
  b.Choose(b.WriteFile("big.mot", SRecordFile('3', {{0, Pattern(32)}, {0xEFFE0, Pattern(32)}})));
  b.Press();
  EXPECT_NE(b.desk.Status().find("program too large"), std::string::npos) << b.desk.Status();
  EXPECT_TRUE(DataFrames(b.com1).empty());
  EXPECT_EQ(LastWrite(b.com1)->bytes, Bytes{0x43});
  EXPECT_EQ(LineTrace(b.com1), Concat(kEntryTrace, kRateSwitchTrace, kClosingTrace));
  EXPECT_EQ(b.desk.Beeps(), 1);
}

// The same for a program the buffer holds but the chip's flash does not: a
// byte past the flash's 512 KB is refused with both sizes, a full flash is
// written.
TEST(ReplyTest, ProgramLargerThanTheFlashSendsNothing) {
  struct Case {
    uint32_t end;  // one past the last data byte
    const char* status;
  };
  for (const Case& c : {Case{512 * 1024 + 1, "Too large: 524289 bytes, flash 524288"},
                        Case{512 * 1024, "書き込み正常終了"}}) {
    SCOPED_TRACE(c.status);
    Bench b("tavo1653");
    b.Choose(
        b.WriteFile("big.mot", SRecordFile('3', {{0, Pattern(32)}, {c.end - 32, Pattern(32)}})));
    b.Press();
    EXPECT_EQ(b.desk.Status(), c.status);
    EXPECT_EQ(DataFrames(b.com1).empty(), c.end > 512 * 1024);
  }
}

}  // namespace
}  // namespace tavo::testing
