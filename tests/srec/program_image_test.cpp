/*
 * Checks how ReadProgramImage turns S-record text into one contiguous image, which facts it
 * reports with it, and which message it gives when it refuses a file. The tests read through
 * Decode, which also counts the pump calls, and pick a profile that sets the capacity, S2 support
 * and address folding. Accepted files run in four line-end variants that must decode alike.
 * Refused files run as written, since their messages name a line. Further tests cover truncated
 * files and the limit that image and tail share.
 */
#include "srec/program_image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/srec_lines.h"

namespace tavo {
namespace {

using ::tavo::testing::PrintTo;  // case names, not byte dumps

using srec_lines::Concat;
using srec_lines::Header;
using srec_lines::Lines;
using srec_lines::Record;
using srec_lines::Sequence;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Bytes the storage must still hold behind the image, so the largest image is the profile's
// capacity less this.
constexpr uint32_t kTail = 128;

SRecordProfile Common() { return {}; }

// The writer that decodes no S2/S8 records.
SRecordProfile NoS2() {
  SRecordProfile p;
  p.decodesS2 = false;
  return p;
}

// The writer whose S3 addresses above 0x1F000000 fold.
SRecordProfile Folding() {
  SRecordProfile p;
  p.imageCapacity = 2097152;
  p.foldS3Addresses = true;
  // Replaces only the message for an S8 end; a file that ends in S7 still gets the default text
  // under this profile.
  p.endMessageS8 = "S2ファイル解析完了2006.10.7";
  return p;
}

// Small capacities let short texts reach the limit.
SRecordProfile WithCapacity(uint32_t capacity) {
  SRecordProfile p;
  p.imageCapacity = capacity;
  return p;
}

struct Decoded {
  ProgramImageResult result;
  int pumps = 0;
};

Decoded Decode(std::string_view text, const SRecordProfile& profile = Common(),
               uint32_t tail = kTail) {
  Decoded d;
  d.result = ReadProgramImage(text, profile, tail, [&d] { ++d.pumps; });
  return d;
}

// Copies just the bytes that belong to the image. The storage is longer, as it also has room for
// the tail.
std::vector<uint8_t> Image(const ProgramImageResult& result) {
  return {result.image.Bytes().begin(), result.image.Bytes().end()};
}

// The value expected wherever the records leave a gap.
std::vector<uint8_t> Fill(size_t length) { return std::vector<uint8_t>(length, 0xFF); }

// Lower-case hex digits; the record marks stay.
std::string Lower(std::string text) {
  // The parameter is unsigned because std::tolower is undefined for negative values other than
  // EOF, which a plain char could hold.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return c == 'S' ? 'S' : static_cast<char>(std::tolower(c));
  });
  return text;
}

const std::string kS9 = Record('9', 0);
const std::string kS7 = Record('7', 0);

struct GoodCase {
  const char* name;
  // Written with LF line ends, which AsVariant swaps for those of each variant.
  std::string text;
  SRecordProfile profile;
  std::vector<uint8_t> image;
  std::string message;
  // Counts S1, S2 and S3 records, empty ones included; this is also the number of pumps expected.
  int dataRecords;
};

class ProgramImageGoodTest : public ::testing::TestWithParam<GoodCase> {};

// The same file as editors leave it: other line ends, a byte-order mark.
struct TextVariant {
  const char* name;
  const char* start;
  const char* lineEnd;
};
constexpr TextVariant kVariants[] = {{"LF", "", "\n"},
                                     {"CR LF", "", "\r\n"},
                                     {"CR", "", "\r"},
                                     {"byte-order mark, CR LF", "\xEF\xBB\xBF", "\r\n"}};

std::string AsVariant(const std::string& text, const TextVariant& v) {
  std::string out = v.start;
  // Only line feeds change. A text that already holds "\r\n" becomes "\r\r\n" in the CR LF variant
  // and "\r\r" in the CR variant, so the blank-line case also meets mixed line ends.
  for (char ch : text) out += ch == '\n' ? std::string(v.lineEnd) : std::string(1, ch);
  return out;
}

TEST_P(ProgramImageGoodTest, Decodes) {
  const GoodCase& c = GetParam();
  for (const TextVariant& variant : kVariants) {
    SCOPED_TRACE(variant.name);
    const Decoded d = Decode(AsVariant(c.text, variant), c.profile);
    // Ends the test at the first variant that is refused, since the checks below need a decoded
    // image.
    ASSERT_TRUE(d.result.ok) << d.result.message;
    EXPECT_EQ(d.result.message, c.message);
    EXPECT_EQ(Image(d.result), c.image);
    // The tail must have room behind the image without the storage growing past the capacity, so
    // both bounds are checked.
    EXPECT_GE(d.result.image.storage.size(), d.result.image.count + kTail);
    EXPECT_LE(d.result.image.storage.size(), c.profile.imageCapacity);
    EXPECT_EQ(d.pumps, c.dataRecords);
  }
}

// The first data record's address becomes byte zero: four bytes at 0x4000 and one at 0x4006 give
// seven bytes, two of them 0xFF. An empty record also sets the start, except at address 0, and a
// later one extends the image up to its own address. The message follows the end record and not
// the data: S3 data closed by S9 reports the S1 text. With folding, 0x20000000 counts as 0, so a
// record at 6 comes two bytes after the first four.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramImageGoodTest,
    ::testing::Values(
        GoodCase{"Contiguous",
                 Lines({Record('1', 0x0000, Sequence(16, 0)), Record('1', 0x0010, Sequence(16, 16)),
                        kS9}),
                 Common(), Sequence(32, 0), "S1ファイル解析完了", 2},
        GoodCase{"GapFilledWithFf",
                 Lines({Record('1', 0x0000, Sequence(16, 0)), Record('1', 0x0020, Sequence(16, 16)),
                        kS9}),
                 Common(), Concat({Sequence(16, 0), Fill(16), Sequence(16, 16)}),
                 "S1ファイル解析完了", 2},
        GoodCase{"GapLongerThanTheTextKeepsWhatCameBefore",
                 Lines({Record('1', 0x0000, {1, 2}), Record('1', 0x1000, {3}), kS9}), Common(),
                 Concat({{1, 2}, Fill(0x1000 - 2), {3}}), "S1ファイル解析完了", 2},
        GoodCase{"FirstRecordIsByteZero",
                 Lines({Record('1', 0x4000, Sequence(4, 0xA0)), Record('1', 0x4006, {0x11}), kS9}),
                 Common(), Concat({Sequence(4, 0xA0), Fill(2), {0x11}}), "S1ファイル解析完了", 2},
        GoodCase{"HeaderSkipped", Lines({Header(), Record('1', 0x0100, Sequence(8, 1)), kS9}),
                 Common(), Sequence(8, 1), "S1ファイル解析完了", 1},
        GoodCase{"HeaderThenOwnTypeS3",
                 Lines({Header(), Record('3', 0x10, {1, 2}), kS7}),
                 Common(),
                 {1, 2},
                 "S3ファイル解析完了",
                 1},
        // Where the records end is 0 until a record puts it elsewhere: an
        // empty record at 0 starts nothing.
        GoodCase{"EmptyRecordAtZeroStartsNothing",
                 Lines({Record('1', 0x0000), Record('1', 0x1000, Sequence(16, 1)), kS9}), Common(),
                 Sequence(16, 1), "S1ファイル解析完了", 2},
        GoodCase{
            "EmptyRecordBelowPreviousPlacesNothing",
            Lines({Record('1', 0x0010, {1}), Record('1', 0x0000), Record('1', 0x0011, {2}), kS9}),
            Common(),
            {1, 2},
            "S1ファイル解析完了",
            3},
        GoodCase{"S2WithS8",
                 Lines({Record('2', 0x012345, {9, 8, 7}), Record('8', 0x012345)}),
                 Common(),
                 {9, 8, 7},
                 "S2ファイル解析完了",
                 1},
        GoodCase{"S3WithS7",
                 Lines({Record('3', 0x00012345, {5}), kS7}),
                 Common(),
                 {5},
                 "S3ファイル解析完了",
                 1},
        GoodCase{"S3AndS9WithoutS2",
                 Lines({Record('3', 0x1000, {5}), kS9}),
                 NoS2(),
                 {5},
                 "S1ファイル解析完了",
                 1},
        GoodCase{"OwnS8Message",
                 Lines({Record('2', 0x100, {1}), Record('8', 0)}),
                 Folding(),
                 {1},
                 "S2ファイル解析完了2006.10.7",
                 1},
        GoodCase{"LowerCaseHex",
                 Lower(Lines({Record('1', 0xABCD, {0xDE, 0xAD, 0xBE, 0xEF}), kS9})),
                 Common(),
                 {0xDE, 0xAD, 0xBE, 0xEF},
                 "S1ファイル解析完了",
                 1},
        GoodCase{
            "CountRecordsSkipped",
            Lines({Record('1', 0, {1}), Record('5', 1), Record('6', 1), Record('1', 1, {2}), kS9}),
            Common(),
            {1, 2},
            "S1ファイル解析完了",
            2},
        GoodCase{
            "BlankLinesAndTrailingBlanks",
            "\n" + Record('1', 0, {1}) + " \t\r\n\n  \t\n" + Record('1', 1, {2}) + "\r\r\n" + kS9,
            Common(),
            {1, 2},
            "S1ファイル解析完了",
            2},
        GoodCase{"NothingReadAfterTheEndRecord",
                 Lines({Record('1', 0, {1}), kS9 + "garbage", "S1ZZ", "not a record"}),
                 Common(),
                 {1},
                 "S1ファイル解析完了",
                 1},
        GoodCase{"EndRecordWithoutLineEnd",
                 Record('1', 0, {1}) + "\n" + kS9,
                 Common(),
                 {1},
                 "S1ファイル解析完了",
                 1},
        GoodCase{"EmptyDataRecordSetsTheStart",
                 Lines({"S1031000EC", Record('1', 0x1010, {1, 2, 3, 4}), kS9}), Common(),
                 Concat({Fill(16), {1, 2, 3, 4}}), "S1ファイル解析完了", 2},
        GoodCase{"EmptyDataRecordFillsUpToItself",
                 Lines({Record('1', 0, {1}), Record('1', 0x0003), kS9}),
                 Common(),
                 {1, 0xFF, 0xFF},
                 "S1ファイル解析完了",
                 2},
        GoodCase{"EmptyDataRecordAtTheNextAddress",
                 Lines({Record('1', 0, {1}), Record('1', 0x0001), Record('1', 0x0001, {2}), kS9}),
                 Common(),
                 {1, 2},
                 "S1ファイル解析完了",
                 3},
        GoodCase{
            "FoldAt20000000",
            Lines({Record('3', 0x20000000, Sequence(4, 0)), Record('3', 0x00000006, {9}), kS7}),
            Folding(), Concat({Sequence(4, 0), Fill(2), {9}}), "S3ファイル解析完了", 2},
        GoodCase{"TopOfAddressSpace",
                 Lines({Record('3', 0xFFFFFFFC, {1, 2, 3, 4}), kS7}),
                 Common(),
                 {1, 2, 3, 4},
                 "S3ファイル解析完了",
                 1}),
    [](const auto& info) { return info.param.name; });

// The second record leaves a gap of 16 bytes, so the two images match only if both addresses fold
// by the same amount.
TEST(ProgramImage, FoldedFileDecodesLikeTheFileAtZero) {
  const std::string atTop = Lines(
      {Record('3', 0x20000000, Sequence(16, 0)), Record('3', 0x20000020, Sequence(8, 0x40)), kS7});
  const std::string atZero = Lines(
      {Record('3', 0x00000000, Sequence(16, 0)), Record('3', 0x00000020, Sequence(8, 0x40)), kS7});
  const Decoded top = Decode(atTop, Folding());
  const Decoded zero = Decode(atZero, Folding());
  ASSERT_TRUE(top.result.ok);
  ASSERT_TRUE(zero.result.ok);
  EXPECT_EQ(Image(top.result), Image(zero.result));
}

// Whether an address folds shows in how the record after it is placed.
TEST(ProgramImage, FoldOnlyAbove1F000000AndOnlyWhereTheProfileSaysSo) {
  // The second record sits at 4, right behind four bytes placed at 0. It is accepted only if the
  // first address folds to 0; otherwise the first record ends far above it.
  const auto fileAt = [](uint32_t first) {
    return Lines({Record('3', first, Sequence(4, 0)), Record('3', 0x00000004, {9}), kS7});
  };
  EXPECT_TRUE(Decode(fileAt(0x20000000), Folding()).result.ok);
  // The bound itself does not fold: the first record ends at 0x1F000004, and address 4 is below
  // that.
  EXPECT_EQ(Decode(fileAt(0x1F000000), Folding()).result.message,
            "Line 2: address below the end of the previous record");
  EXPECT_EQ(Decode(fileAt(0x20000000), Common()).result.message,
            "Line 2: address below the end of the previous record");
}

struct BadCase {
  const char* name;
  std::string text;
  SRecordProfile profile;
  std::string message;
};

class ProgramImageBadTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(ProgramImageBadTest, RefusesTheFile) {
  const BadCase& c = GetParam();
  const Decoded d = Decode(c.text, c.profile);
  EXPECT_FALSE(d.result.ok);
  EXPECT_EQ(d.result.message, c.message);
  // Records decoded before the refusal must not show: a refused file reports an empty image, even
  // when its first line was good.
  EXPECT_EQ(d.result.image.count, 0u);
}

// Overwrites the last two characters, so the record must come without a line end and the checksum
// must have two digits. Record('1', 0, {1, 2}) is S10500000102F7, and with "00" it becomes
// S1050000010200.
std::string WithChecksum(std::string record, const char* checksum) {
  record.replace(record.size() - 2, 2, checksum);
  return record;
}

// Line numbers start at 1 and include blank lines. CR, LF, CR LF and CR CR LF each end one line,
// while two lone CRs end two. The smallest count is the address width plus one for the checksum,
// so 2 is refused for S1 and 4 for S3. A record that starts below the previous end is refused even
// by one byte: 16 bytes at 0 end at 0x10, and 0x0F is too low. A file without data gets a message
// with no line number.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramImageBadTest,
    ::testing::Values(
        BadCase{"BadChecksum", Lines({Header(), WithChecksum(Record('1', 0, {1, 2}), "00"), kS9}),
                Common(), "Line 2: bad checksum"},
        BadCase{"BadChecksumInCountRecord",
                Lines({Record('1', 0, {1}), WithChecksum(Record('5', 1), "00"), kS9}), Common(),
                "Line 2: bad checksum"},
        BadCase{"BadChecksumInEndRecord", Lines({Record('1', 0, {1}), "S9030000FB"}), Common(),
                "Line 2: bad checksum"},
        BadCase{"LineNumbersCountBlankLinesAndCrLf",
                "\r\n" + Record('1', 0, {1}) + "\r\n\r\n\n" +
                    WithChecksum(Record('1', 1, {2}), "11") + "\r\n" + kS9,
                Common(), "Line 5: bad checksum"},
        BadCase{"NotHexInData", Lines({Record('1', 0, {1}), "S1050001G1FF00", kS9}), Common(),
                "Line 2: not a hex digit"},
        BadCase{"NotHexInCount", Lines({"S1 40000AA", kS9}), Common(), "Line 1: not a hex digit"},
        BadCase{"LineEndInsideRecord", Lines({"S1050000", kS9}), Common(),
                "Line 1: not a hex digit"},
        BadCase{"CountTooSmallS1", Lines({"S1020000FD", kS9}), Common(),
                "Line 1: count too small for its address"},
        BadCase{"CountTooSmallS3", Lines({Header(), "S30400000000FB", kS7}), Common(),
                "Line 2: count too small for its address"},
        BadCase{"AddressBelowPrevious",
                Lines({Record('1', 0x0010, {1}), Record('1', 0x0000, {2}), kS9}), Common(),
                "Line 2: address below the end of the previous record"},
        // Nothing to write: refused rather than erasing the chip for nothing.
        BadCase{"HeaderThenEndHasNoData", Lines({Header(), kS9}), Common(),
                std::string(kNoDataText)},
        BadCase{"OnlyEmptyRecordsHaveNoData",
                Lines({Record('1', 0x0000), Record('1', 0x0100), kS9}), Common(),
                std::string(kNoDataText)},
        // A record that ends at the top of the address space does not leave
        // the image looking unstarted: what follows is below its end.
        BadCase{
            "RecordAfterTheTopOfTheAddressSpace",
            Lines({Record('3', 0xFFFFFFF0, Sequence(16, 1)), Record('3', 0x00000000, {2}), kS7}),
            Common(), "Line 2: address below the end of the previous record"},
        BadCase{"LineNumbersWithCrOnlyLineEnds",
                "\r" + Record('1', 0, {1}) + "\r\r" + WithChecksum(Record('1', 1, {2}), "11") +
                    "\r" + kS9,
                Common(), "Line 4: bad checksum"},
        BadCase{
            "CrCrLfIsOneLineEnd",
            Record('1', 0, {1}) + "\r\r\n" + WithChecksum(Record('1', 1, {2}), "11") + "\n" + kS9,
            Common(), "Line 2: bad checksum"},
        BadCase{"Overlapping",
                Lines({Record('1', 0x0000, Sequence(16, 0)), Record('1', 0x000F, {2}), kS9}),
                Common(), "Line 2: address below the end of the previous record"},
        BadCase{"TextAfterRecord", Lines({Record('1', 0, {1}) + "00", kS9}), Common(),
                "Line 1: unexpected text after the record"},
        BadCase{"TextAfterBlank", Lines({Record('1', 0, {1}) + " ;comment", kS9}), Common(),
                "Line 1: unexpected text after the record"},
        BadCase{"NotAnSRecord", Lines({Record('1', 0, {1}), ":10000000", kS9}), Common(),
                "Line 2: not an S-record"},
        BadCase{"S4", Lines({Record('1', 0, {1}), "S4030000FC", kS9}), Common(),
                "Line 2: unsupported record type S4"},
        BadCase{"S2WithoutS2", Lines({Record('2', 0, {1}), kS9}), NoS2(),
                "Line 1: unsupported record type S2"},
        BadCase{"S8WithoutS2", Lines({Record('1', 0, {1}), Record('8', 0)}), NoS2(),
                "Line 2: unsupported record type S8"},
        BadCase{"UnknownType", Lines({"SX030000FC"}), Common(), "Line 1: unknown record type"},
        BadCase{"MarkAlone", Lines({"S", kS9}), Common(), "Line 1: unknown record type"}),
    [](const auto& info) { return info.param.name; });

struct FactsCase {
  const char* name;
  std::string text;
  SRecordProfile profile;
  // The address after folding, taken from the record that starts the image.
  std::optional<uint32_t> firstAddress;
  // Does not make the file fail: two joined files are still accepted and only the first one is
  // decoded.
  bool recordsAfterEnd;
};

class ProgramImageFactsTest : public ::testing::TestWithParam<FactsCase> {};

// What the callers warn about: where the file puts the image, and records
// that the end record leaves unread.
TEST_P(ProgramImageFactsTest, ReportsWhereTheImageStartsAndWhatFollowsTheEnd) {
  const FactsCase& c = GetParam();
  const Decoded d = Decode(c.text, c.profile);
  ASSERT_TRUE(d.result.ok) << d.result.message;
  EXPECT_EQ(d.result.firstAddress, c.firstAddress);
  EXPECT_EQ(d.result.recordsAfterEnd, c.recordsAfterEnd);
}

// Ends with a line end, so a second copy can be appended and its header starts on a new line.
const std::string kAt1000 = Lines({Header(), Record('1', 0x1000, {1}), kS9});

// An empty record at 0x8000 fixes the first address, but one at 0 leaves that to the next record.
// After the end record, a line counts as a record if it starts with 'S' and a digit, even behind
// blanks or a byte-order mark. Text on the end record's own line does not count, nor does "SX".
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramImageFactsTest,
    ::testing::Values(
        FactsCase{"AtZero", Lines({Record('1', 0, {1}), kS9}), Common(), 0u, false},
        FactsCase{"At1000", kAt1000, Common(), 0x1000u, false},
        FactsCase{"EmptyFirstRecord", Lines({Record('3', 0x8000), Record('3', 0x8010, {1}), kS7}),
                  Common(), 0x8000u, false},
        FactsCase{"AfterTheFold", Lines({Record('3', 0x20001000, {1}), kS7}), Folding(), 0x1000u,
                  false},
        FactsCase{"EmptyRecordAtZero", Lines({Record('1', 0), Record('1', 0x1000, {1}), kS9}),
                  Common(), 0x1000u, false},
        FactsCase{"TwoFilesJoined", kAt1000 + kAt1000, Common(), 0x1000u, true},
        FactsCase{"JoinedWithByteOrderMarkAndCr",
                  Record('1', 0, {1}) + "\r" + kS9 + "\r\xEF\xBB\xBF" + Record('1', 8, {1}),
                  Common(), 0u, true},
        FactsCase{"RecordIndented", Lines({Record('1', 0, {1}), kS9, "", "  \tS5030000FC"}),
                  Common(), 0u, true},
        FactsCase{"OtherTextAfterTheEnd",
                  Lines({Record('1', 0, {1}), kS9 + "S1", "", "end of file", "SX", "\x1A"}),
                  Common(), 0u, false}),
    [](const auto& info) { return info.param.name; });

TEST(ProgramImage, PumpsOnceAfterEveryDataRecordUpToARefusal) {
  const Decoded d =
      Decode(Lines({Record('1', 0, {1}), Record('1', 1, {2}),
                    WithChecksum(Record('1', 2, {3}), "00"), Record('1', 3, {4}), kS9}));
  EXPECT_FALSE(d.result.ok);
  // The third record fails its checksum before its pump, and the fourth is not reached.
  EXPECT_EQ(d.pumps, 2);
}

// Every cut of a good file before its end record's checksum is complete.
TEST(ProgramImage, RefusesEveryTruncationAsIncomplete) {
  const std::string text =
      Lines({Header(), Record('1', 0, Sequence(16, 0)), Record('1', 0x20, {1, 2}), kS9});
  // Also the shortest length that is accepted, as the next line proves, so each cut in the loop is
  // a real truncation.
  const size_t whole = text.size() - 1;  // the S9 line's LF is not needed
  ASSERT_TRUE(Decode(text.substr(0, whole)).result.ok);
  // The cuts fall between lines, inside addresses and data, and between the two digits of a
  // checksum. Running out of text must be reported as an incomplete file, not as a bad digit or a
  // bad checksum.
  for (size_t cut = 0; cut < whole; ++cut) {
    SCOPED_TRACE(cut);
    const Decoded d = Decode(text.substr(0, cut));
    EXPECT_FALSE(d.result.ok);
    EXPECT_THAT(d.result.message, HasSubstr(kIncompleteText));
    EXPECT_THAT(d.result.message, StartsWith("Line "));
  }
}

TEST(ProgramImage, IncompleteNamesTheLineWhereTheFileEnds) {
  EXPECT_EQ(Decode(Lines({Header(), Record('1', 0, {1})})).result.message,
            "Line 3: file ends before its end record");
  EXPECT_EQ(Decode(Header()).result.message, "Line 1: file ends before its end record");
  EXPECT_EQ(Decode("").result.message, "Line 1: file ends before its end record");
}

struct CapacityCase {
  const char* name;
  uint32_t capacity;
  uint32_t tail;
  std::string text;
  bool ok;
};

class ProgramImageCapacityTest : public ::testing::TestWithParam<CapacityCase> {};

TEST_P(ProgramImageCapacityTest, ImageAndTailMustFit) {
  const CapacityCase& c = GetParam();
  const Decoded d = Decode(c.text, WithCapacity(c.capacity), c.tail);
  EXPECT_EQ(d.result.ok, c.ok) << d.result.message;
  if (!c.ok) {
    // The limit in the message is what remains for the image, not the full capacity. Both values
    // are unsigned, so a refused row needs a capacity no smaller than its tail.
    EXPECT_EQ(d.result.message, "Line 2: program too large (limit " +
                                    std::to_string(c.capacity - c.tail) + " bytes)");
  }
}

// Two records of 64 bytes, which exactly fill what a capacity of 256 leaves beside a tail of 128.
const std::string k128Bytes =
    Lines({Record('1', 0x0000, Sequence(64, 0)), Record('1', 0x0040, Sequence(64, 64)), kS9});
// One byte more in the second record, so the first still fits and the second does not.
const std::string k129Bytes =
    Lines({Record('1', 0x0000, Sequence(64, 0)), Record('1', 0x0040, Sequence(65, 64)), kS9});
// Two data bytes with 255 bytes of filler between them. The gap counts towards the size: the image
// is 257 bytes long, which fits a capacity of 385 with a tail of 128 but not one of 384.
const std::string kGapTo257 = Lines({Record('1', 0x0000, {1}), Record('1', 0x0100, {2}), kS9});

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramImageCapacityTest,
    ::testing::Values(CapacityCase{"ExactFitWith128", 256, 128, k128Bytes, true},
                      CapacityCase{"OneOverWith128", 256, 128, k129Bytes, false},
                      CapacityCase{"ExactFitWith256", 384, 256, k128Bytes, true},
                      CapacityCase{"OneOverWith256", 384, 256, k129Bytes, false},
                      CapacityCase{"GapPassesCapacity", 384, 128, kGapTo257, false},
                      CapacityCase{"GapJustFits", 385, 128, kGapTo257, true}),
    [](const auto& info) { return info.param.name; });

// A far address is refused from its distance, without filling towards it.
TEST(ProgramImage, RefusesAHugeGapAtOnce) {
  const Decoded d =
      Decode(Lines({Record('3', 0x00000000, {1}), Record('3', 0xFFFFFF00, {2}), kS7}));
  EXPECT_FALSE(d.result.ok);
  // The default capacity of 983040 bytes less the tail of 128.
  EXPECT_EQ(d.result.message, "Line 2: program too large (limit 982912 bytes)");
}

TEST(ProgramImage, RefusesAnyImageWhenTheTailAloneDoesNotFit) {
  const Decoded d = Decode(Lines({Record('1', 0, {1}), kS9}), WithCapacity(100), 128);
  EXPECT_FALSE(d.result.ok);
  EXPECT_EQ(d.result.message, "Line 1: program too large (limit 0 bytes)");
}

}  // namespace
}  // namespace tavo
