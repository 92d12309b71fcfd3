// The negotiation with the boot program where its replies are unusual: where
// the device code stands, which clock mode is selected, which answer to the
// new bit rate counts, and how the erase is awaited.
#include <gtest/gtest.h>

#include "tests/bootproto/inquiry_bench.h"

namespace tavo::testing {
namespace {

class ChipTest : public ::testing::TestWithParam<std::string> {};

// One byte of the 17-byte supported-device reply (15 for tavo7211) lost: the
// 16 (14) that come are never read, and the step ends by its time-out.
TEST_P(ChipTest, DeviceReplyOneByteShortIsNeverRead) {
  Bench b(GetParam());
  b.SetOption("drop-tx", "10");
  b.Choose(b.WriteFile("p.mot", SRecordFile('1', {{0, Pattern(40)}})));
  b.Press();
  EXPECT_EQ(b.desk.Status(), "ERR1 応答ありません") << b.Log();
  EXPECT_EQ(b.com1.HostQueuedCount(), b.chip.deviceReplyMin);
  EXPECT_EQ(LastWrite(b.com1)->bytes, Bytes{0x20});
}

// Only tavo1657 needs 0x06 after the new-bit-rate frame; the others take any byte.
TEST_P(ChipTest, NewBitRateAnswerIsJudgedByTheChip) {
  Bench b(GetParam());
  b.SetOption("wrong-reply", "new-rate:0x15");
  b.Choose(b.WriteFile("p.mot", SRecordFile('1', {{0, Pattern(40)}})));
  b.Press();
  if (GetParam() == "tavo1657") {
    EXPECT_EQ(b.desk.Status(), "新ビットレートERR9") << b.Log();
    EXPECT_EQ(LastWrite(b.com1)->bytes, b.chip.newRateFrame);
  } else {
    EXPECT_EQ(b.desk.Status(), "書き込み正常終了") << b.Log();
  }
}

INSTANTIATE_TEST_SUITE_P(Chips, ChipTest, ::testing::ValuesIn(ChipNames()));

// Three other bytes before the 0x30: the device code is taken from positions
// 7 to 10 of the read, not from 4 to 7.
TEST(NegotiationTest, DeviceCodeStandsFourPlacesAfterThe0x30) {
  Bench b("tavo1653", Bench::Peer::kNone);
  ScriptedBoard board(b.com1);
  Bytes reply = {0x41, 0x42, 0x43};
  const Bytes& plain = board.answers[0x20];
  reply.insert(reply.end(), plain.begin(), plain.end());
  board.answers[0x20] = reply;
  b.Choose(b.WriteFile("p.mot", SRecordFile('1', {{0, Pattern(40)}})));
  b.Press();
  EXPECT_EQ(b.desk.Status(), "書き込み正常終了");
  EXPECT_NE(FindWrite(b.com1, {0x10, 0x04, 'S', 'I', 'M', 0x03, 0x00}), nullptr);
}

// tavo1657 selects the clock mode that its chip reports two places after the
// 0x31; the others select their own whatever the chip reports.
TEST(NegotiationTest, ClockModeComesFromTheReplyOnlyForTavo1657) {
  struct Case {
    const char* deliverable;
    Bytes deviceReply;
    Bytes clockSelect;
  };
  const std::vector<Case> cases = {
      {"tavo1657",
       WithCheck(
           {0x30, 0x0E, 0x01, 0x0C, 'S', 'I', 'M', 0x18, 'H', '8', 'S', 'X', '1', '6', '5', '7'}),
       {0x11, 0x01, 0x05, 0xE9}},
      {"tavo1653", {}, {0x11, 0x01, 0x00, 0xEE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deliverable);
    Bench b(c.deliverable, Bench::Peer::kNone);
    ScriptedBoard board(b.com1);
    if (!c.deviceReply.empty()) board.answers[0x20] = c.deviceReply;
    board.answers[0x21] = WithCheck({0x31, 0x01, 0x05});
    // Long enough for the longest minimum count of the 0x22 inquiry.
    board.answers[0x22] =
        WithCheck({0x32, 0x09, 0x02, 0x03, 0x04, 0x02, 0x01, 0x02, 0x02, 0x01, 0x00});
    b.Choose(b.WriteFile("p.mot", SRecordFile('1', {{0, Pattern(40)}})));
    b.Press();
    EXPECT_EQ(b.desk.Status(), "書き込み正常終了");
    EXPECT_NE(FindWrite(b.com1, c.clockSelect), nullptr);
  }
}

// The erase is awaited for up to 30 s, with its message shown all along.
TEST(EraseTest, EraseOf29SecondsIsAwaited) {
  Bench b("tavo1653");
  b.SetOption("slow-erase", "29s");
  b.Choose(b.WriteFile("p.mot", SRecordFile('1', {{0, Pattern(40)}})));
  b.Press();
  EXPECT_EQ(b.desk.Status(), "書き込み正常終了") << b.Log();
  const LineEvent* erase = FindWrite(b.com1, {0x40});
  const LineEvent* select = FindWrite(b.com1, {0x43});
  ASSERT_NE(erase, nullptr);
  ASSERT_NE(select, nullptr);
  EXPECT_GE(select->time - erase->time, 29s);
  EXPECT_LT(select->time - erase->time, 29s + 10ms);
  const auto& h = b.desk.StatusHistory();
  const auto erasing = std::find(h.begin(), h.end(), "内部ＲＯＭ消去中");
  ASSERT_NE(erasing, h.end());
  ASSERT_NE(erasing + 1, h.end());
  EXPECT_EQ(erasing[1], "内部ＲＯＭ消去しました");
  EXPECT_LE(b.desk.TimeOf("内部ＲＯＭ消去中"), erase->time);
  EXPECT_GE(b.desk.TimeOf("内部ＲＯＭ消去しました"), erase->time + 29s);
}

// Each step discards what came before its command: a 0x06 left over does not
// cut the erase short.
TEST(EraseTest, ByteLeftBeforeTheEraseIsDiscarded) {
  Bench b("tavo1653");
  b.desk.onStatus = [&](std::string_view text) {
    if (text == "内部ＲＯＭ消去中") b.com1.BoardSend({0x06});
  };
  b.Choose(b.WriteFile("p.mot", SRecordFile('1', {{0, Pattern(40)}})));
  b.Press();
  EXPECT_EQ(b.desk.Status(), "書き込み正常終了") << b.Log();
  const LineEvent* erase = FindWrite(b.com1, {0x40});
  const LineEvent* select = FindWrite(b.com1, {0x43});
  ASSERT_NE(erase, nullptr);
  ASSERT_NE(select, nullptr);
  EXPECT_GE(select->time - erase->time, 3s);  // the board's erase time
}

// The erase's 0x06 counts among other bytes of one read up to position 19.
TEST(EraseTest, AcknowledgementIsSearchedInTheFirstTwentyBytes) {
  struct Case {
    size_t before;  // other bytes ahead of the 0x06 in the read
    const char* status;
  };
  for (const Case& c : {Case{19, "書き込み正常終了"}, Case{20, "消去ERR11"}}) {
    SCOPED_TRACE(c.before);
    Bench b("tavo1653");
    b.SetOption("erase-time", "2s");
    b.SetOption("silent-step", "erase");  // the board erases but leaves the answer to the test
    b.desk.onStatus = [&](std::string_view text) {
      if (text != "内部ＲＯＭ消去中") return;
      b.desk.At(b.desk.Now() + 2500ms, [&] {
        Bytes answer(c.before, 0x15);
        answer.push_back(0x06);
        b.com1.BoardSend(answer);
      });
    };
    b.Choose(b.WriteFile("p.mot", SRecordFile('1', {{0, Pattern(40)}})));
    b.Press();
    EXPECT_EQ(b.desk.Status(), c.status) << b.Log();
  }
}

}  // namespace
}  // namespace tavo::testing
