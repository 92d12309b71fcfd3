// Whole writes of the four boot-program chips against their simulated boards:
// what lands in flash, what the host sent, the statuses, the progress, the
// line sequences with their holds, and the write button's own rules.
#include <gtest/gtest.h>

#include <regex>

#include "tests/bootproto/inquiry_bench.h"

namespace tavo::testing {
namespace {

// The bench's chip table has a row for every inquiry deliverable, so that
// none is left out of the writes below.
TEST(ChipTable, HasEveryInquiryDeliverable) {
  std::vector<std::string> inquiry;
  for (const WriterProfile& p : AllProfiles()) {
    if (p.family == ProtocolFamily::kInquiry) inquiry.push_back(p.deliverable);
  }
  EXPECT_EQ(ChipNames(), inquiry);
}

class WholeWriteTest : public ::testing::TestWithParam<std::string> {};

std::vector<std::string> SuccessStatuses(const Chip& chip, size_t blocks) {
  std::vector<std::string> s = {
      "ビットレート合わせ", "応答ありました1",        "ビットレート調整終了", "応答ありました２",
      "応答ありました３",   "応答ありました4",        "応答ありました5",      "応答ありました6",
      chip.inquiry22Ok,     "応答ありました8",        "応答ありました9",      "応答ありました10",
      "内部ＲＯＭ消去中",   "内部ＲＯＭ消去しました", "ブートマット選択"};
  if (chip.fileSelectShown) s.push_back("書き込みファイル選択");
  s.insert(s.end(), {"ファイル転送中です", "S1ファイル解析完了", "ファイル転送－＞ＣＰＵボード"});
  s.insert(s.end(), blocks, "レスポンスＯＫ");
  s.push_back("書き込み正常終了");
  return s;
}

TEST_P(WholeWriteTest, FlashHoldsTheImageAndItsTail) {
  Bench b(GetParam());
  const Chip& chip = b.chip;
  // The first record at 0x1000 and a gap of 0x200 addresses: the image is
  // programmed from chip address 0 and the gap goes as 0xFF like any data.
  const Bytes first = Pattern(100, 1);
  const Bytes second = Pattern(100, 2);
  b.Choose(b.WriteFile("prog.mot", SRecordFile('1', {{0x1000, first}, {0x1264, second}})));
  b.Press();
  ASSERT_EQ(b.desk.Status(), "書き込み正常終了") << b.Log();

  Bytes image = first;
  image.resize(100 + 0x200, 0xFF);
  image.insert(image.end(), second.begin(), second.end());
  const uint32_t block = chip.blockSize;
  const size_t blocks = (image.size() + block - 1) / block;
  const std::string& tag = b.profile.boot.imageTailTag;
  EXPECT_TRUE(std::regex_match(tag, std::regex("[A-Z]{3}[0-9]{6}"))) << tag;
  const Bytes tail = TailBlock(tag, block);
  Bytes sent = image;
  sent.insert(sent.end(), tail.begin(), tail.begin() + (blocks * block - image.size()));
  Bytes flash = sent;
  flash.resize(b.board->Flash().size(), 0xFF);
  EXPECT_TRUE(SameBytes(b.board->Flash(), flash));

  // The exchanges in order, after the matching bytes.
  std::vector<Bytes> writes = Writes(b.com1);
  size_t zeros = 0;
  while (zeros < writes.size() && writes[zeros] == Bytes{0x00}) ++zeros;
  EXPECT_GE(zeros, 1u);
  writes.erase(writes.begin(), writes.begin() + static_cast<std::ptrdiff_t>(zeros));
  std::vector<Bytes> expected = {{0x55}, {0x20}, chip.deviceSelect, {0x21}, chip.clockSelect,
                                 {0x22}, {0x23}, chip.newRateFrame, {0x06}, {0x40},
                                 {0x43}};
  for (size_t i = 0; i < blocks; ++i) {
    const uint32_t address = static_cast<uint32_t>(i * block);
    Bytes frame = {0x50, static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
                   static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    frame.insert(frame.end(), sent.begin() + address, sent.begin() + address + block);
    expected.push_back(WithCheck(frame));
  }
  expected.push_back(kEndFrame);
  EXPECT_EQ(writes, expected);

  EXPECT_EQ(b.desk.StatusHistory(), SuccessStatuses(chip, blocks));
  EXPECT_EQ(b.desk.ProgressMax(), static_cast<int32_t>(image.size()));
  std::vector<int32_t> positions = {0, 0};  // the file step, then the transfer's start
  for (size_t i = 1; i <= blocks; ++i) positions.push_back(static_cast<int32_t>(i * block));
  EXPECT_EQ(b.desk.positions, positions);
  EXPECT_EQ(b.desk.Beeps(), 2);  // the start of the write and its success

  // Opened at 19200 bit/s 8N1; after the new-bit-rate frame (and the pause
  // where the chip needs one) the port only changes its rate, then RTS is
  // cleared and the rate is confirmed.
  const auto& events = b.com1.Events();
  const auto settings = std::find_if(events.begin(), events.end(), [](const LineEvent& e) {
    return e.kind == LineEvent::Kind::kSettings;
  });
  ASSERT_NE(settings, events.end());
  EXPECT_EQ(settings->settings.BaudRate, kEntryRate);
  EXPECT_EQ(settings->settings.ByteSize, 8);
  EXPECT_EQ(settings->settings.Parity, kNoParity);
  EXPECT_EQ(settings->settings.StopBits, kOneStopBit);
  const LineEvent* newRate = FindWrite(b.com1, chip.newRateFrame);
  ASSERT_NE(newRate, nullptr);
  const auto after = events.begin() + (newRate - events.data()) + 1;
  ASSERT_GE(events.end() - after, 4);
  EXPECT_EQ(after[0].kind, LineEvent::Kind::kSettings);
  EXPECT_EQ(after[0].settings.BaudRate, kProgrammingRate);
  EXPECT_EQ(after[1].kind, LineEvent::Kind::kRts);
  EXPECT_FALSE(after[1].level);
  EXPECT_EQ(after[2].kind, LineEvent::Kind::kPurge);
  EXPECT_EQ(after[3].bytes, Bytes{0x06});
  const Micros toSwitch = after[0].time - newRate->time;
  if (chip.pauseTicks > 0) {
    EXPECT_TRUE(LastsTicks(toSwitch, chip.pauseTicks));
  } else {
    EXPECT_LT(toSwitch, 20ms);  // the 0x06 is taken as soon as it is there
  }

  // The entry pulse holds DTR clear for one tick, the closing pulse for two.
  const std::vector<TimedLine> trace = TimedLineTrace(b.com1);
  EXPECT_EQ(LineTrace(b.com1), Concat(kEntryTrace, kRateSwitchTrace, kClosingTrace));
  ASSERT_EQ(trace.size(), 10u);
  EXPECT_GT(trace[4].at - trace[2].at, 0us);
  EXPECT_TRUE(LastsTicks(trace[4].at - trace[2].at, 1));
  EXPECT_TRUE(LastsTicks(trace[9].at - trace[8].at, 2));
  EXPECT_EQ(b.com1.HostSettings().BaudRate, kProgrammingRate);
  EXPECT_FALSE(b.session->state.WriteInProgress);
  EXPECT_TRUE(b.session->state.MonitorPortReady);
}

INSTANTIATE_TEST_SUITE_P(Chips, WholeWriteTest, ::testing::ValuesIn(ChipNames()));

// The first pulse goes to whatever port is open; the write then opens the
// checked COM button's port.
TEST(WriteButtonTest, PulsesTheOpenPortThenWritesThroughTheCheckedOne) {
  Bench b("tavo1653", Bench::Peer::kNone);
  MemoryLine com6{b.clock};
  b.opener.Add("COM6", com6);
  std::string error;
  auto board = sim::MakeBoard("1653", error);
  ASSERT_TRUE(board) << error;
  sim::MemoryAttachment wire(*board, com6, b.clock);
  OpenPort(b.session->link, "COM1", kEntryRate);  // as at start-up
  b.desk.SetCheckedCom(6);
  b.Choose(b.WriteFile("p.mot", SRecordFile('1', {{0, Pattern(40)}})));
  b.Press();
  EXPECT_EQ(b.desk.Status(), "書き込み正常終了") << board->LogText();
  EXPECT_EQ(LineTrace(b.com1),
            (std::vector<std::string>{"open", "DTR-", "RTS-", "DTR+", "RTS-", "close"}));
  EXPECT_TRUE(Writes(b.com1).empty());
  EXPECT_EQ(LineTrace(com6), Concat(kEntryTrace, kRateSwitchTrace, kClosingTrace));
  EXPECT_EQ(com6.Events()[1].settings.BaudRate, kEntryRate);
}

// FWRITE pressed again while the erase is awaited: the press is refused and
// the running write goes on untouched.
TEST(WriteButtonTest, SecondPressDuringTheEraseIsRefused) {
  Bench b("tavo1653");
  b.SetOption("erase-time", "5s");
  bool pressed = false;  // the second press is due
  bool refused = false;  // and came back at once
  b.desk.onStatus = [&](std::string_view text) {
    if (text != "内部ＲＯＭ消去中" || pressed) return;
    pressed = true;
    b.desk.At(b.desk.Now() + 2s, [&] {
      const size_t events = b.com1.Events().size();
      const size_t statuses = b.desk.StatusHistory().size();
      const int beeps = b.desk.Beeps();
      const Micros before = b.desk.Now();
      b.Press();
      refused = true;
      EXPECT_EQ(b.desk.Now(), before);
      EXPECT_EQ(b.com1.Events().size(), events);
      EXPECT_EQ(b.desk.StatusHistory().size(), statuses);
      EXPECT_EQ(b.desk.Beeps(), beeps);
      EXPECT_TRUE(b.session->state.WriteInProgress);
    });
  };
  b.Choose(b.WriteFile("p.mot", SRecordFile('1', {{0, Pattern(300)}})));
  b.Press();
  EXPECT_TRUE(refused);
  EXPECT_EQ(b.desk.Status(), "書き込み正常終了") << b.Log();
  EXPECT_EQ(LineTrace(b.com1), Concat(kEntryTrace, kRateSwitchTrace, kClosingTrace));
  EXPECT_EQ(b.desk.Beeps(), 2);
  EXPECT_FALSE(b.session->state.WriteInProgress);
  // A press after the write has ended is a new write.
  b.Press();
  EXPECT_EQ(b.desk.Status(), "書き込み正常終了") << b.Log();
  EXPECT_EQ(DataFrames(b.com1).size(), 6u);
}

// Any single byte answers the matching: the positions behind it read as 0x00.
TEST(WriteButtonTest, AnySingleByteEndsTheMatching) {
  Bench b("tavo1657");
  b.SetOption("match-count", "1");
  b.SetOption("corrupt-tx", "1");  // the board's 0x00 arrives as 0xFF
  b.Choose(b.WriteFile("p.mot", SRecordFile('1', {{0, Pattern(40)}})));
  b.Press();
  EXPECT_EQ(b.desk.Status(), "書き込み正常終了") << b.Log();
  const std::vector<Bytes> writes = Writes(b.com1);
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes[0], Bytes{0x00});
  EXPECT_EQ(writes[1], Bytes{0x55});
  ASSERT_GE(b.desk.StatusHistory().size(), 2u);
  EXPECT_EQ(b.desk.StatusHistory()[1], "応答ありました1");
}

// No purge before 0x55: an answer already queued when it is sent counts.
TEST(WriteButtonTest, HandshakeAnswerQueuedBeforeThe0x55Counts) {
  Bench b("tavo1653");
  b.SetOption("silent-step", "handshake");
  b.desk.onStatus = [&](std::string_view text) {
    if (text == "ビットレート調整終了") b.com1.BoardSend({0xE6});
  };
  b.Choose(b.WriteFile("p.mot", SRecordFile('1', {{0, Pattern(40)}})));
  b.Press();
  EXPECT_EQ(b.desk.Status(), "書き込み正常終了") << b.Log();
}

}  // namespace
}  // namespace tavo::testing
