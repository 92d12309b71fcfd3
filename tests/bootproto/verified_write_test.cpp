// Verified and shorter writes of the four boot-program chips against their
// simulated boards: the user-area inquiry before the erase, the sum check
// and the read-back after the end frame, blank units left out; each landing
// fault found by the check that can see it and missed by the one that
// cannot; and without the checks, none of their commands on the wire.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "bootproto/check_frames.h"
#include "tests/bootproto/inquiry_bench.h"

namespace tavo::testing {
namespace {

constexpr uint8_t kUserAreaInquiry = 0x25;
constexpr uint8_t kSumCheck = 0x4B;
constexpr uint8_t kMemoryRead = 0x52;
constexpr uint32_t kRunUnits = 16;   // units of data on each side of the gap
constexpr uint32_t kGapUnits = 48;   // all-0xFF units between them
constexpr uint32_t kShortTail = 10;  // the second run ends this short of a unit: the tail fills it

// Data, a large gap, data that ends inside its last unit; and what the
// flash holds after it is written: the image, the tail's first bytes, 0xFF.
struct GapImage {
  std::string file;
  Bytes flash;  // the bytes from address 0 up to the end of the last unit
};

GapImage MakeGapImage(const WriterProfile& profile) {
  const uint32_t unit = profile.boot.blockSize;
  const Bytes first = Pattern(kRunUnits * unit, 1);
  const Bytes second = Pattern(kRunUnits * unit - kShortTail, 2);
  const uint32_t secondAt = (kRunUnits + kGapUnits) * unit;
  GapImage g{SRecordFile('2', {{0, first}, {secondAt, second}}), first};
  g.flash.resize(secondAt, 0xFF);
  g.flash.insert(g.flash.end(), second.begin(), second.end());
  const Bytes tail = TailBlock(profile.boot.imageTailTag, unit);
  g.flash.insert(g.flash.end(), tail.begin(), tail.begin() + kShortTail);
  return g;
}

std::string Hex32(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

uint32_t AddressOf(const Bytes& frame) {
  return static_cast<uint32_t>(frame[1]) << 24 | static_cast<uint32_t>(frame[2]) << 16 |
         static_cast<uint32_t>(frame[3]) << 8 | frame[4];
}

// Where the first write starting with `command` stands among all writes; -1 when none.
long IndexOf(const std::vector<Bytes>& writes, const Bytes& write) {
  const auto it = std::find(writes.begin(), writes.end(), write);
  return it == writes.end() ? -1 : static_cast<long>(it - writes.begin());
}

size_t CountStarting(const std::vector<Bytes>& writes, uint8_t command) {
  return static_cast<size_t>(std::count_if(
      writes.begin(), writes.end(), [&](const Bytes& w) { return !w.empty() && w[0] == command; }));
}

class VerifiedWrite : public ::testing::TestWithParam<std::string> {
 protected:
  VerifiedWrite() : b(GetParam()), gap(MakeGapImage(b.profile)) {
    b.SetOption("erase-time", "200ms");
    b.Choose(b.WriteFile("gap.mot", gap.file));
  }

  WriteOutcome Write(WriteChecks checks) {
    b.com1.ClearEvents();
    b.session->checks = checks;
    return WriteButtonClick(*b.session);
  }

  ::testing::AssertionResult FlashExact() const {
    Bytes expected = gap.flash;
    expected.resize(b.board->Flash().size(), 0xFF);
    return SameBytes(b.board->Flash(), expected);
  }

  Bench b;
  GapImage gap;
};

TEST_P(VerifiedWrite, SkipsBlankUnitsThenChecksTheSumAndReadsBack) {
  const WriteOutcome outcome = Write({VerifyMode::kRead, true});
  ASSERT_TRUE(outcome.Ok()) << DescribeOutcome(outcome) << "\n" << b.Log();
  EXPECT_TRUE(FlashExact());
  EXPECT_EQ(b.desk.Status(), b.profile.boot.doneMessage);
  EXPECT_EQ(b.session->checked.verified, VerifyMode::kRead);
  EXPECT_EQ(b.session->checked.unitsSkipped, kGapUnits);
  EXPECT_EQ(b.session->checked.unitsSent, 2 * kRunUnits);

  // Only units with data, each at its own address, ascending.
  const uint32_t unit = b.chip.blockSize;
  const std::vector<Bytes> frames = DataFrames(b.com1);
  ASSERT_EQ(frames.size(), 2 * kRunUnits);
  for (size_t i = 0; i < frames.size(); ++i) {
    const uint32_t expected = (i < kRunUnits ? i : i + kGapUnits) * unit;
    EXPECT_EQ(AddressOf(frames[i]), expected) << "frame " << i;
  }

  // The inquiry between the rate's confirmation and the erase; the checks
  // after the end frame, the sum first.
  const std::vector<Bytes> writes = b.Writes();
  const long confirmed = IndexOf(writes, {0x06});
  const long inquiry = IndexOf(writes, {kUserAreaInquiry});
  const long erase = IndexOf(writes, {0x40});
  const long end = IndexOf(writes, kEndFrame);
  const long sum = IndexOf(writes, {kSumCheck});
  EXPECT_TRUE(confirmed >= 0 && confirmed < inquiry && inquiry < erase) << inquiry;
  EXPECT_TRUE(end >= 0 && end < sum) << sum;
  // The reads cover every byte sent and nothing else.
  uint64_t read = 0;
  for (size_t i = static_cast<size_t>(sum); i < writes.size(); ++i) {
    if (writes[i][0] == kMemoryRead)
      read = read + (writes[i][7] << 24 | writes[i][8] << 16 | writes[i][9] << 8 | writes[i][10]);
  }
  EXPECT_EQ(read, 2ull * kRunUnits * unit);
  EXPECT_NE(
      b.desk.First("read back " + std::to_string(read) + " programmed bytes: each is the image's"),
      nullptr);
  // The progress bar counts what was sent.
  EXPECT_EQ(b.desk.ProgressMax(), static_cast<int32_t>(2 * kRunUnits * unit));
}

TEST_P(VerifiedWrite, WithoutTheChecksEveryUnitGoesAndNoCheckCommand) {
  ASSERT_TRUE(Write({}).Ok()) << b.Log();
  EXPECT_TRUE(FlashExact());
  const std::vector<Bytes> writes = b.Writes();
  for (const uint8_t command : {kUserAreaInquiry, kSumCheck, kMemoryRead}) {
    EXPECT_EQ(CountStarting(writes, command), 0u) << int{command};
  }
  EXPECT_EQ(DataFrames(b.com1).size(), 2 * kRunUnits + kGapUnits);
  EXPECT_EQ(b.session->checked.verified, VerifyMode::kNone);
}

// Each fault against each check: a flipped bit changes the sum; two bytes
// swapped in one unit keep it, and only the read-back sees them.
TEST_P(VerifiedWrite, EachFaultIsFoundOnlyByTheCheckThatCanSeeIt) {
  const uint32_t unit = b.chip.blockSize;
  const uint32_t at = unit + 0x10;  // in the second unit of the first run
  const struct {
    const char* fault;
    std::string value;
    VerifyMode mode;
    OutcomeKind kind;
    WriteStep step;
  } cases[] = {
      {"flip-bit", std::to_string(at) + ":2", VerifyMode::kSum, OutcomeKind::kVerifyFailed,
       WriteStep::kSumCheck},
      {"flip-bit", std::to_string(at) + ":2", VerifyMode::kNone, OutcomeKind::kSuccess,
       WriteStep::kNone},
      {"swap-bytes", std::to_string(at), VerifyMode::kSum, OutcomeKind::kSuccess, WriteStep::kNone},
      {"swap-bytes", std::to_string(at), VerifyMode::kRead, OutcomeKind::kVerifyFailed,
       WriteStep::kReadBack},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + " with verify=" + std::string(VerifyModeName(c.mode)));
    b.Simulate({{"erase-time", "200ms"}, {c.fault, c.value}});
    b.desk.shown.clear();
    const WriteOutcome outcome = Write({c.mode, false});
    EXPECT_EQ(outcome.kind, c.kind) << DescribeOutcome(outcome);
    EXPECT_EQ(outcome.step, c.step) << DescribeOutcome(outcome);
    if (c.kind == OutcomeKind::kSuccess) continue;
    // Named, with no success line after it.
    EXPECT_EQ(b.desk.First(b.profile.boot.doneMessage), nullptr);
    EXPECT_EQ(b.desk.Status(), outcome.reason);
    EXPECT_EQ(b.session->checked.verified, VerifyMode::kNone);
    if (c.step == WriteStep::kReadBack) {
      char text[96];
      std::snprintf(text, sizeof text,
                    "verify failed: at %s the chip holds 0x%02X, the image 0x%02X",
                    Hex32(at).c_str(), gap.flash[at + 1], gap.flash[at]);
      EXPECT_EQ(outcome.reason, text);
    } else {
      EXPECT_TRUE(outcome.reason.starts_with("verify failed: the chip's sum is 0x"))
          << outcome.reason;
      EXPECT_NE(outcome.reason.find(", the writer's 0x"), std::string::npos) << outcome.reason;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Chips, VerifiedWrite, ::testing::ValuesIn(ChipNames()),
                         [](const auto& info) { return info.param; });

// A chip whose refusal code comes 300 ms after its error byte: tavo waits
// for it within the frame's time-out and names it; a desktop program stops
// at the error byte.
TEST(LateRefusalCode, IsWaitedForOnlyWhereItIsNamed) {
  for (const bool nameRefusals : {true, false}) {
    SCOPED_TRACE(nameRefusals ? "tavo" : "desktop");
    Bench b("tavo1653", Bench::Peer::kNone);
    ScriptedBoard board(b.com1);
    b.com1.SetObserver([&](const LineEvent& e) {
      if (e.kind != LineEvent::Kind::kWrite) return;
      const Bytes bytes = b.com1.BoardTakeReceived();
      if (bytes.empty()) return;
      if (bytes[0] != 0x50) {
        b.com1.BoardSend(board.answers.at(bytes[0]));
        return;
      }
      b.com1.BoardSend({0xD0});
      b.desk.At(b.desk.Now() + 300ms, [&] { b.com1.BoardSend({0x53}); });
    });
    b.Choose(b.WriteFile("p.mot", SRecordFile('2', {{0, Pattern(512)}})));
    b.session->checks.nameRefusals = nameRefusals;
    const WriteOutcome outcome = WriteButtonClick(*b.session);
    EXPECT_EQ(outcome.reason, nameRefusals ? "the chip reports a programming failure (0xD0 0x53)"
                                           : "the chip refused the frame (0xD0)");
    const Micros waited = b.desk.TimeOf(b.profile.boot.frameErrorMessage) - LastWrite(b.com1)->time;
    EXPECT_EQ(waited >= 300ms, nameRefusals) << waited.count() << " us";
  }
}

// What does not depend on the chip, on one of them.
class VerifiedWriteEdges : public ::testing::Test {
 protected:
  VerifiedWriteEdges() : b("tavo1653") {}

  WriteOutcome Write(const std::string& text, WriteChecks checks,
                     const std::vector<std::pair<std::string, std::string>>& options) {
    std::vector<std::pair<std::string, std::string>> all = {{"erase-time", "200ms"}};
    all.insert(all.end(), options.begin(), options.end());
    b.Simulate(all);
    b.com1.ClearEvents();
    b.desk.shown.clear();
    b.Choose(b.WriteFile("p.mot", text));
    b.session->checks = checks;
    return WriteButtonClick(*b.session);
  }

  Bench b;
};

// With nameRefusals the write waits for a refusal's code behind its error
// byte, up to the frame's time-out; without it (the desktop programs) a
// lone error byte ends the write at once.
TEST_F(VerifiedWriteEdges, ARefusedFrameNamesTheChipsCodeWhenAsked) {
  const std::string file = SRecordFile('2', {{0, Pattern(1024)}});
  const struct {
    const char* fault;
    std::string value;
    bool nameRefusals;
    const char* described;
    bool waitsOut;  // the frame's time-out passes before the end
  } cases[] = {
      {"refuse-block", "3", true,
       "refused at data block 3: the chip reports a programming failure (0xD0 0x53)", false},
      {"wrong-reply", "program:0xD0", true,
       "refused at data block 1: the chip refused the frame (0xD0)", true},
      {"wrong-reply", "program:0xD0", false,
       "refused at data block 1: the chip refused the frame (0xD0)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + " " + c.value + (c.nameRefusals ? " named" : ""));
    WriteChecks checks;
    checks.nameRefusals = c.nameRefusals;
    const WriteOutcome outcome = Write(file, checks, {{c.fault, c.value}});
    EXPECT_EQ(DescribeOutcome(outcome), c.described);
    // The status line keeps the program's own text.
    EXPECT_EQ(b.desk.Status(), b.profile.boot.frameErrorMessage);
    const LineEvent* last = LastWrite(b.com1);
    ASSERT_NE(last, nullptr);
    const Micros closing = TimedLineTrace(b.com1)[TimedLineTrace(b.com1).size() - 3].at;
    if (c.waitsOut) {
      EXPECT_TRUE(LastsTicks(closing - last->time, b.profile.boot.replyLimitTicks));
    } else {
      EXPECT_LT(closing - last->time, 100ms);
    }
  }
}

TEST_F(VerifiedWriteEdges, TheChipsUserAreaSizeIsUsedWhereItDiffers) {
  const std::string small = SRecordFile('2', {{0, Pattern(1024)}});
  ASSERT_TRUE(Write(small, {VerifyMode::kSum, false}, {{"flash-size", "65536"}}).Ok()) << b.Log();
  EXPECT_NE(b.desk.First("the chip's user area is 65536 bytes, not the profile's " +
                         std::to_string(b.profile.flashSize) + ": the chip's size is used"),
            nullptr);
  EXPECT_EQ(b.session->checked.verified, VerifyMode::kSum);

  // Larger than the chip's area, though within the profile's: refused before the erase.
  const std::string large = SRecordFile('2', {{0, Pattern(70000)}});
  const WriteOutcome outcome = Write(large, {VerifyMode::kSum, false}, {{"flash-size", "65536"}});
  EXPECT_EQ(outcome.kind, OutcomeKind::kFile) << DescribeOutcome(outcome);
  EXPECT_EQ(outcome.reason, "Too large: 70000 bytes, flash 65536; nothing was erased");
  EXPECT_EQ(b.desk.Status(), outcome.reason);
  EXPECT_EQ(b.CountWrites({0x40}), 0u);
  EXPECT_TRUE(DataFrames(b.com1).empty());
}

// At 9600 bit/s a reply of 1024 bytes takes 1.07 s on the wire, longer
// than the step's own limit: the read's time-out counts the reply's time.
TEST_F(VerifiedWriteEdges, ASlowReadBackIsWaitedForAsLongAsItsReplyTakes) {
  b.session->programmingRate = ProgrammingRate{9600, 9600};
  const std::string file = SRecordFile('2', {{0, Pattern(2048)}});
  const WriteOutcome outcome = Write(file, {VerifyMode::kRead, false}, {});
  EXPECT_TRUE(outcome.Ok()) << DescribeOutcome(outcome) << "\n" << b.Log();
  EXPECT_EQ(b.session->checked.verified, VerifyMode::kRead);
  EXPECT_EQ(b.com1.HostSettings().BaudRate, 9600u);
}

TEST_F(VerifiedWriteEdges, ASilentCheckEndsTheWriteAtItsStep) {
  const std::string file = SRecordFile('2', {{0, Pattern(512)}});
  const struct {
    const char* step;
    WriteStep at;
    bool erased;
  } cases[] = {
      {"user-area-inquiry", WriteStep::kUserAreaInquiry, false},
      {"sum-check", WriteStep::kSumCheck, true},
      {"memory-read", WriteStep::kReadBack, true},
  };
  for (const auto& c : cases) {
    const WriteOutcome outcome = Write(file, {VerifyMode::kRead, false}, {{"silent-step", c.step}});
    EXPECT_EQ(outcome.kind, OutcomeKind::kTimeout) << c.step << ": " << DescribeOutcome(outcome);
    EXPECT_EQ(outcome.step, c.at) << c.step;
    // Nothing is erased when the chip does not tell its user area.
    EXPECT_EQ(b.CountWrites({0x40}), c.erased ? 1u : 0u) << c.step;
    EXPECT_EQ(b.desk.First(b.profile.boot.doneMessage), nullptr) << c.step;
  }
}

// A chip that refuses a check command answers the command with its top bit
// set and one code byte, nothing more: the write names the refusal at once
// rather than waiting out the step for bytes that never come.
TEST(CheckRefusals, AreNamedAsSoonAsTheirTwoBytesAreIn) {
  const struct {
    uint8_t command;
    Bytes refusal;
    WriteStep step;
    const char* reason;
  } cases[] = {
      {kUserAreaInquiry,
       {0xA5, 0x29},
       WriteStep::kUserAreaInquiry,
       "user-area inquiry: the chip reports error 0x29 (0xA5 0x29); nothing was erased"},
      {kSumCheck,
       {0xCB, 0x27},
       WriteStep::kSumCheck,
       "sum check: the chip reports error 0x27 (0xCB 0x27)"},
      {kMemoryRead,
       {0xD2, 0x2A},
       WriteStep::kReadBack,
       "memory read at 0x00000000: the chip reports an address error (0xD2 0x2A)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    Bench b("tavo1653", Bench::Peer::kNone);
    const ProgramImageResult image =
        PrepareProgramImage(b.profile, SRecordFile('2', {{0, Pattern(512)}}));
    ASSERT_TRUE(image.ok) << image.message;
    b.session->preparedImage = &image;
    const std::vector<UserArea> area = {{0, 0x7FFFF}};
    const uint32_t unit = b.profile.boot.blockSize;
    const uint32_t sum = ExpectedUserAreaSum(
        image.image.storage, UnitsToSend(image.image.storage, image.image.count, unit, false), unit,
        area);
    ScriptedBoard board(b.com1);
    board.answers[kUserAreaInquiry] =
        WithCheck({0x35, 0x09, 0x01, 0, 0, 0, 0, 0x00, 0x07, 0xFF, 0xFF});
    board.answers[kSumCheck] =
        WithCheck({0x5B, 0x04, static_cast<uint8_t>(sum >> 24), static_cast<uint8_t>(sum >> 16),
                   static_cast<uint8_t>(sum >> 8), static_cast<uint8_t>(sum)});
    board.answers[c.command] = c.refusal;
    b.session->checks.verify = VerifyMode::kRead;
    const WriteOutcome outcome = WriteButtonClick(*b.session);
    EXPECT_EQ(outcome.kind, OutcomeKind::kRefused) << DescribeOutcome(outcome);
    EXPECT_EQ(outcome.step, c.step);
    EXPECT_EQ(outcome.reason, c.reason);
    const LineEvent* asked = nullptr;
    for (const LineEvent* e : WriteEvents(b.com1)) {
      if (e->bytes[0] == c.command) asked = e;
    }
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(b.desk.TimeOf(outcome.reason), asked->time);
  }
}

TEST(CheckFrames, RefusalsInWords) {
  const struct {
    Bytes reply;
    const char* text;
  } cases[] = {
      {{0xD0, 0x53}, "the chip reports a programming failure (0xD0 0x53)"},
      {{0xD0, 0x11}, "the chip reports a sum error (0xD0 0x11)"},
      {{0xD2, 0x2B}, "the chip reports a size beyond the area (0xD2 0x2B)"},
      {{0xD0, 0x77}, "the chip reports error 0x77 (0xD0 0x77)"},
      {{0xD0}, "the chip refused the frame (0xD0)"},
      {{0x15}, "the chip answered 0x15, not 0x06"},
  };
  for (const auto& c : cases) EXPECT_EQ(ChipRefusalText(c.reply), c.text);
}

TEST(CheckFrames, UserAreaReplyIsHeldToItsSizeAndCheck) {
  std::string why;
  const Bytes two =
      WithCheck({0x35, 0x11, 0x02, 0, 0, 0, 0, 0, 0, 0x0F, 0xFF, 0, 1, 0, 0, 0, 1, 0x0F, 0xFF});
  const auto areas = ParseUserAreaReply(two, why);
  ASSERT_TRUE(areas) << why;
  EXPECT_EQ(TotalSize(*areas), 2 * 4096u);
  Bytes badCheck = two;
  ++badCheck.back();
  EXPECT_FALSE(ParseUserAreaReply(badCheck, why));
  EXPECT_FALSE(ParseUserAreaReply(WithCheck({0x35, 0x09, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}), why));
  EXPECT_FALSE(ParseUserAreaReply(WithCheck({0x35, 0x01, 0x00}), why));
  // An area that ends before it starts.
  EXPECT_FALSE(ParseUserAreaReply(WithCheck({0x35, 0x09, 0x01, 0, 0, 1, 0, 0, 0, 0, 0}), why));
}

TEST(CheckFrames, ExpectedSumCountsOnlyTheAreasBytes) {
  const Bytes storage = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<UserArea> areas = {{0, 5}};
  // Units at 0 and 4 of 4 bytes; bytes 6 and 7 lie outside the area.
  const uint32_t offsets[] = {0, 4};
  EXPECT_EQ(ExpectedUserAreaSum(storage, offsets, 4, areas), 1u + 2 + 3 + 4 + 5 + 6);
  EXPECT_EQ(ExpectedUserAreaSum(storage, {}, 4, areas), 6u * 0xFF);
}

}  // namespace
}  // namespace tavo::testing
