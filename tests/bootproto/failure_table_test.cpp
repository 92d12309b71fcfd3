// Every way a write of the four boot-program chips can end, each brought about
// by a fault of the simulated board (or the user's file choice), and what the
// user and the board see afterwards: the status, the beeps, the line
// sequence, the flags and the port's rate, the last thing sent and how long
// the writer waited for it.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "tests/bootproto/inquiry_bench.h"

namespace tavo::testing {
namespace {

enum class Choice { kFile, kCancel, kMissingFile };

// How long the writer waits between its last write and the end.
enum class Wait {
  kNone,       // it ends as soon as the answer is there (well within a tick)
  kStep,       // the 10-tick limit of an exchange
  kErase,      // the 300-tick limit of the erase
  kMatchByte,  // the chip's wait per matching byte
  kNewRate,    // the chip's pause, then the 10-tick limit
};

// The last write: the command byte it starts with, and the byte after it
// (0xFF for the end frame, 0x00 for a programming frame), or nothing.
struct LastSent {
  uint8_t command;
  std::optional<uint8_t> second = std::nullopt;
};

struct Row {
  const char* name;
  std::vector<std::pair<std::string, std::string>> options;
  Choice choice;
  // The status, unless `byChip` takes the chip's own from its pinned row.
  std::string status;
  std::string (*byChip)(const InquiryRow&);
  int beeps;  // SOUND ticked: 1 is the beep at the start of every write
  bool rateSwitched;
  bool closes;  // the closing line sequence ran
  LastSent last;
  int lastRepeats;  // how often that last write was sent: nothing is retried
  Wait wait;
  int dataFrames;  // -1: all of the file
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// Columns: the fault or choice; the status (unless the chip has its own);
// beeps; rate switched; closing sequence; last write, how often it went;
// the wait before the end; programming frames sent.
const std::vector<Row>& Rows() {
  const auto file = Choice::kFile;
  const auto same = nullptr;
  // clang-format off
  static const std::vector<Row> rows = {
      // Boot-mode entry and negotiation at 19200 bit/s.
      {"NoMatchAnswer", {{"silent-step", "match"}}, file, "ＣＰＵボード応答ありません", same,
       1, false, false, {0x00}, 10, Wait::kMatchByte, 0},
      {"NoHandshakeAnswer", {{"silent-step", "handshake"}}, file, "ＣＰＵ応答ありません", same,
       2, false, false, {0x55}, 1, Wait::kStep, 0},
      {"NoDeviceInquiryAnswer", {{"silent-step", "device-inquiry"}}, file, "ERR1 応答ありません", same,
       2, false, false, {0x20}, 1, Wait::kStep, 0},
      // One byte of the reply lost: one byte short of being read.
      {"ShortDeviceInquiryAnswer", {{"drop-tx", "10"}}, file, "ERR1 応答ありません", same,
       2, false, false, {0x20}, 1, Wait::kStep, 0},
      // Stops before any selection frame is sent.
      {"WrongDevice", {{"wrong-device-code", "on"}}, file, "",
       [](const InquiryRow& r) { return r.wrongDeviceMessage; },
       1, false, false, {0x20}, 1, Wait::kNone, 0},
      {"NoDeviceSelectionAnswer", {{"silent-step", "device-select"}}, file, "ERR 応答ありません4", same,
       2, false, false, {0x10}, 1, Wait::kStep, 0},
      // A refusal is no answer: the step ends by its time-out.
      {"DeviceSelectionRefused", {{"wrong-reply", "device-select:0x15"}}, file, "ERR 応答ありません4", same,
       2, false, false, {0x10}, 1, Wait::kStep, 0},
      {"NoClockInquiryAnswer", {{"silent-step", "clock-inquiry"}}, file, "ERR 応答ありません5", same,
       2, false, false, {0x21}, 1, Wait::kStep, 0},
      {"NoClockSelectionAnswer", {{"silent-step", "clock-select"}}, file, "クロックモードＥＲＲ６", same,
       2, false, false, {0x11}, 1, Wait::kStep, 0},
      {"NoInquiry22Answer", {{"silent-step", "multiplier-inquiry"}}, file, "ERR 応答ありません7",
       [](const InquiryRow& r) { return r.inquiry22Fail; },
       2, false, false, {0x22}, 1, Wait::kStep, 0},
      {"NoInquiry23Answer", {{"silent-step", "frequency-inquiry"}}, file, "ERR 応答ありません8", same,
       2, false, false, {0x23}, 1, Wait::kStep, 0},
      {"NoNewBitRateAnswer", {{"silent-step", "new-rate"}}, file, "新ビットレートERR9", same,
       2, false, false, {0x3F}, 1, Wait::kNewRate, 0},
      // At 38400 bit/s from here on.
      {"NoBitRateConfirmation", {{"silent-step", "rate-confirm"}}, file, "新ビットレートERR10", same,
       2, true, false, {0x06}, 1, Wait::kStep, 0},
      {"EraseOf31Seconds", {{"slow-erase", "31s"}}, file, "消去ERR11", same,
       2, true, false, {0x40}, 1, Wait::kErase, 0},
      {"NoProgrammingSelectionAnswer", {{"silent-step", "program-select"}}, file, "書き込み選択ERR12", same,
       2, true, false, {0x43}, 1, Wait::kStep, 0},
      // Programming: every way out closes with the reset, only success beeps.
      {"DialogCancelled", {}, Choice::kCancel, "書き込みファイル選択", [](const InquiryRow& r) {
         return std::string(r.showFileSelectBeforeDialog ? "書き込みファイル選択" : "ブートマット選択");
       },
       1, true, true, {0x43}, 1, Wait::kNone, 0},
      {"FileCannotBeOpened", {}, Choice::kMissingFile,
       "Cannot read gone.mot: No such file or directory", same,
       1, true, true, {0x43}, 1, Wait::kNone, 0},
      {"NoFrameAnswer", {{"silent-step", "program"}}, file, "TIME OUT Err1", same,
       1, true, true, {0x50, 0x00}, 1, Wait::kStep, 1},
      {"FrameAnsweredWrong", {{"wrong-reply", "program:0x15"}}, file, "レスポンスERR", same,
       1, true, true, {0x50, 0x00}, 1, Wait::kNone, 1},
      {"SecondBlockRefused", {{"refuse-block", "2"}}, file, "レスポンスERR", same,
       1, true, true, {0x50, 0x00}, 1, Wait::kNone, 2},
      // The error byte alone is the answer: no wait for a code.
      {"FrameAnsweredALoneErrorByte", {{"wrong-reply", "program:0xD0"}}, file, "レスポンスERR", same,
       1, true, true, {0x50, 0x00}, 1, Wait::kNone, 1},
      {"NoEndFrameAnswer", {{"silent-step", "program-end"}}, file, "TIME OUT Err3", same,
       1, true, true, {0x50, 0xFF}, 1, Wait::kStep, -1},
      {"EndFrameAnsweredWrong", {{"wrong-reply", "program-end:0x15"}}, file, "書き込みERR", same,
       1, true, true, {0x50, 0xFF}, 1, Wait::kNone, -1},
      {"Written", {}, file, "書き込み正常終了", same,
       2, true, true, {0x50, 0xFF}, 1, Wait::kNone, -1},
  };
  // clang-format on
  return rows;
}

uint32_t LimitTicks(Wait wait, const Chip& chip) {
  switch (wait) {
    case Wait::kNone:
      return 0;
    case Wait::kStep:
      return 10;
    case Wait::kErase:
      return 300;
    case Wait::kMatchByte:
      return chip.matchWaitTicks;
    case Wait::kNewRate:
      return chip.pauseTicks + 10;
  }
  return 0;
}

class FailureTableTest : public ::testing::TestWithParam<std::tuple<std::string, Row>> {};

TEST_P(FailureTableTest, EndsAsTheUserIsTold) {
  const auto& [deliverable, row] = GetParam();
  Bench b(deliverable);
  for (const auto& [name, value] : row.options) b.SetOption(name, value);
  const Bytes program = Pattern(300);
  const std::string path = b.WriteFile("p.mot", SRecordFile('1', {{0, program}}));
  switch (row.choice) {
    case Choice::kFile:
      b.Choose(path);
      break;
    case Choice::kCancel:
      break;  // the dialog answers nothing
    case Choice::kMissingFile:
      b.Choose((b.dir / "gone.mot").string());
      break;
  }
  b.Press();

  const std::string status = row.byChip != nullptr
                                 ? row.byChip(PinnedRow(kInquiryRows, deliverable, "inquiry"))
                                 : row.status;
  EXPECT_EQ(b.desk.Status(), status) << b.Log();
  EXPECT_EQ(b.desk.Beeps(), row.beeps);
  EXPECT_EQ(LineTrace(b.com1),
            Concat(kEntryTrace, row.rateSwitched ? kRateSwitchTrace : std::vector<std::string>{},
                   row.closes ? kClosingTrace : std::vector<std::string>{}));
  EXPECT_FALSE(b.session->state.WriteInProgress);
  EXPECT_FALSE(b.session->state.WriteHandlerActive);
  EXPECT_TRUE(b.session->state.MonitorPortReady);
  // One that stopped before its rate switch leaves the port where a finished
  // one does, so that VIEW shows the board's text.
  EXPECT_EQ(b.com1.HostSettings().BaudRate, kProgrammingRate);

  const LineEvent* last = LastWrite(b.com1);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->bytes[0], row.last.command);
  if (row.last.second) {
    ASSERT_GE(last->bytes.size(), 2u);
    EXPECT_EQ(last->bytes[1], *row.last.second);
  }
  const std::vector<Bytes> writes = Writes(b.com1);
  EXPECT_EQ(std::count(writes.begin(), writes.end(), last->bytes), row.lastRepeats);
  const int allFrames =
      static_cast<int>((program.size() + b.chip.blockSize - 1) / b.chip.blockSize);
  EXPECT_EQ(static_cast<int>(DataFrames(b.com1).size()),
            row.dataFrames < 0 ? allFrames : row.dataFrames);

  // The end of the wait: the closing sequence's first line change, or the
  // handler's return where there is none.
  const std::vector<TimedLine> trace = TimedLineTrace(b.com1);
  const Micros end = row.closes ? trace[trace.size() - kClosingTrace.size()].at : b.desk.Now();
  const uint32_t ticks = LimitTicks(row.wait, b.chip);
  if (ticks == 0) {
    EXPECT_LT(end - last->time, 100ms);
  } else {
    EXPECT_TRUE(LastsTicks(end - last->time, ticks));
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, FailureTableTest,
                         ::testing::Combine(::testing::ValuesIn(ChipNames()),
                                            ::testing::ValuesIn(Rows())),
                         [](const auto& info) {
                           return std::get<0>(info.param) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace tavo::testing
