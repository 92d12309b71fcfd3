/*
 * Runs S-record text through ReadKernelImage and checks the ok flag, the message, the bytes and
 * how often the pump callback ran. The table cases share one test body, which reads each text
 * through Decode. A separate test uses KernelOf to build texts long enough to reach the storage
 * limit, and the last one pins the digit arithmetic behind the expected byte of the lower-case
 * row.
 */
#include "srec/kernel_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "srec/hex_digit.h"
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

struct Decoded {
  KernelImageResult result;
  int pumps = 0;
};

Decoded Decode(std::string_view text) {
  Decoded d;
  d.result = ReadKernelImage(text, [&d] { ++d.pumps; });
  return d;
}

const std::string kS7 = Record('7', 0);

struct KernelCase {
  const char* name;
  std::string text;
  bool ok;
  std::vector<uint8_t> bytes;  // when ok
  int pumps;
};

class KernelImageTest : public ::testing::TestWithParam<KernelCase> {};

TEST_P(KernelImageTest, Decodes) {
  const KernelCase& c = GetParam();
  const Decoded d = Decode(c.text);
  EXPECT_EQ(d.result.ok, c.ok);
  // The message is derived from ok, so a refused row can only stand for the not-S3 refusal. The
  // too-large refusal has its own test below.
  EXPECT_EQ(d.result.message, c.ok ? kKernelDecodedMessage : kKernelNotS3Message);
  if (c.ok) {
    EXPECT_EQ(d.result.bytes, c.bytes);
  }
  // Checked for refused files too: S1Refused expects 1, because the S3 record before the S1 was
  // already pumped.
  EXPECT_EQ(d.pumps, c.pumps);
}

// Data is expected in file order, whatever the addresses say. In the lower-case row 'a' counts as
// 0x2A and 'b' as 0x2B, so 0x2A * 16 + 0x2B = 0x2CB, which leaves 0xCB in a byte. CutInsideData
// announces four data bytes and brings one, yet that record still counts as a pump.
INSTANTIATE_TEST_SUITE_P(
    Cases, KernelImageTest,
    ::testing::Values(
        KernelCase{"AddressesIgnored",
                   Lines({Record('3', 0xFFFF8000, Sequence(4, 0)), Record('3', 0x00001000, {9}),
                          Record('3', 0xFFFF8000, {8}), kS7}),
                   true, Concat({Sequence(4, 0), {9, 8}}), 3},
        KernelCase{"CrLf",
                   Lines({Record('3', 0, {1, 2}), Record('3', 2, {3}), kS7}, "\r\n"),
                   true,
                   {1, 2, 3},
                   2},
        KernelCase{"ChecksumNotChecked", Lines({"S30600000000AB00", kS7}), true, {0xAB}, 1},
        // Kernel files were always read with the upper-case-only digit rule.
        KernelCase{"LowerCaseByTheOldRule", Lines({"S30600000000ab00", kS7}), true, {0xCB}, 1},
        KernelCase{"OnlyEnd", Lines({kS7}), true, {}, 0},
        KernelCase{"ByteOrderMarkAndCrLineEnds",
                   "\xEF\xBB\xBF" + Record('3', 0, {1}) + "\r" + Record('3', 1, {2}) + "\r" + kS7,
                   true,
                   {1, 2},
                   2},
        KernelCase{"HeaderRefused", Lines({Header(), Record('3', 0, {1}), kS7}), false, {}, 0},
        KernelCase{
            "S1Refused", Lines({Record('3', 0, {1}), Record('1', 0, {1}), kS7}), false, {}, 1},
        KernelCase{"S9Refused", Lines({Record('3', 0, {1}), Record('9', 0)}), false, {}, 1},
        KernelCase{"Empty", "", false, {}, 0},
        KernelCase{"NoEndRecord", Lines({Record('3', 0, {1}), Record('3', 1, {2})}), false, {}, 2},
        KernelCase{"CutInsideData", Lines({Record('3', 0, {1})}) + "S3090000000001", false, {}, 2},
        // A count below 5 reads as a record of some 65535 bytes; the end still comes.
        KernelCase{"CountBelowFiveThenEnd", Lines({"S30400000000FB", kS7}), false, {}, 1}),
    [](const auto& info) { return info.param.name; });

// The last record takes the remainder: 300 bytes become records of 128, 128 and 44. The text ends
// with kS7 and one line feed, which the truncating callers below count on.
std::string KernelOf(size_t length) {
  std::string text;
  constexpr size_t kPerRecord = 128;
  for (size_t offset = 0; offset < length; offset += kPerRecord) {
    const size_t n = std::min(kPerRecord, length - offset);
    text += Record('3', static_cast<uint32_t>(offset), std::vector<uint8_t>(n, 0x5A)) + "\n";
  }
  return text + kS7 + "\n";
}

TEST(KernelImage, FillsItsStorageButNeverPassesIt) {
  const Decoded full = Decode(KernelOf(kKernelImageCapacity));
  EXPECT_TRUE(full.result.ok);
  EXPECT_EQ(full.result.bytes.size(), kKernelImageCapacity);

  const Decoded over = Decode(KernelOf(kKernelImageCapacity + 1));
  EXPECT_FALSE(over.result.ok);
  EXPECT_EQ(over.result.message, kKernelTooLargeMessage);

  // Cut short in a record of a count below 5: what the end owes decides.
  std::string nearlyFull = KernelOf(kKernelImageCapacity - 70000);
  // Cuts off the end record and its line feed, so the appended record starts on a line of its own.
  nearlyFull.resize(nearlyFull.size() - kS7.size() - 1);
  // 70000 bytes are free and the short count claims 65535, so the claim fits and the missing end
  // is what gets reported.
  const Decoded fits = Decode(nearlyFull + "S30400000000");
  EXPECT_EQ(fits.result.message, kKernelNotS3Message);
  EXPECT_TRUE(fits.result.bytes.empty());
  std::string fuller = KernelOf(kKernelImageCapacity - 60000);
  fuller.resize(fuller.size() - kS7.size() - 1);
  // Here only 60000 bytes are free, so the same claim passes the capacity by 5535 bytes and the
  // size is reported instead.
  const Decoded overflows = Decode(fuller + "S30400000000");
  EXPECT_EQ(overflows.result.message, kKernelTooLargeMessage);
  EXPECT_TRUE(overflows.result.bytes.empty());
}

// Digits lose 0x30 and letters 0x37, with no range check: 'c' gives 0x63 - 0x37 = 0x2C, and a
// space gives 0x20 - 0x30, which is 0xF0 in eight bits.
TEST(HexDigitValue, KeepsItsArithmeticForEveryCharacter) {
  EXPECT_EQ(HexDigitValue('7'), 7);
  EXPECT_EQ(HexDigitValue('C'), 12);
  EXPECT_EQ(HexDigitValue('c'), 0x2C);
  EXPECT_EQ(HexDigitValue(' '), 0xF0);
}

}  // namespace
}  // namespace tavo
