/*
 * Checks the bytes that the pass-through mode sends for a given S-record text, and how it groups
 * them. The table cases collect the whole output through Sent and compare it as one string, with
 * the profile's S7 switch on or off. The last test calls StreamPassThrough directly to see the
 * single sends and the pump call that follows each.
 */
#include "srec/pass_through.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/srec_lines.h"

namespace tavo {
namespace {

using ::tavo::testing::PrintTo;  // case names, not byte dumps

using srec_lines::Header;
using srec_lines::Lines;
using srec_lines::Record;

SRecordProfile StopsAtS7(bool stops) {
  SRecordProfile p;
  p.passThroughStopsAtS7 = stops;
  return p;
}

std::string Sent(std::string_view text, bool stops) {
  const std::vector<uint8_t> bytes = PassThroughBytes(text, StopsAtS7(stops));
  return {bytes.begin(), bytes.end()};
}

// Record adds no line end, so the expected strings below spell out each kCrLf themselves.
const std::string kS1 = Record('1', 0x1000, {1, 2, 3});
const std::string kS7 = Record('7', 0x1000);
const std::string kS8 = Record('8', 0x1000);
const std::string kS9 = Record('9', 0x1000);
const std::string kCrLf = "\r\n";
// Closes every expected stream except the one that stops at S7, which ends with "S7" and a
// carriage return.
const std::string kEnd = "\xFF";

struct StreamCase {
  const char* name;
  std::string text;  // LF line ends; every case also runs with CR LF
  bool stopsAtS7;
  std::string sent;
};

class PassThroughTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(PassThroughTest, SendsTheStream) {
  const StreamCase& c = GetParam();
  EXPECT_EQ(Sent(c.text, c.stopsAtS7), c.sent);
  std::string crLfText;
  // Only line feeds are replaced; a lone carriage return stays. The expected output is the same
  // for both runs, so either line end must go out as CR LF.
  for (char ch : c.text) crLfText += ch == '\n' ? kCrLf : std::string(1, ch);
  EXPECT_EQ(Sent(crLfText, c.stopsAtS7), c.sent) << "with CR LF line ends";
}

// A header is dropped together with what follows it up to the next 'S', so a header with no later
// mark leaves only kEnd. The S7 stop is not applied to the first record after a header:
// HeaderThenS7SentInFull expects that S7 whole, although the switch is on.
INSTANTIATE_TEST_SUITE_P(
    Cases, PassThroughTest,
    ::testing::Values(
        StreamCase{"NoHeaderSentWhole", Lines({kS1, kS9}), false, kS1 + kCrLf + kS9 + kCrLf + kEnd},
        StreamCase{"NoHeaderSentWholeStopping", Lines({kS1, kS9}), true,
                   kS1 + kCrLf + kS9 + kCrLf + kEnd},
        StreamCase{"HeaderDropped", Lines({Header(), kS1, kS9}), true,
                   kS1 + kCrLf + kS9 + kCrLf + kEnd},
        StreamCase{"StopsAtS7", Lines({Header(), kS1, kS7, kS1, "trailing"}), true,
                   kS1 + kCrLf + "S7\r"},
        StreamCase{"S7SentInFull", Lines({Header(), kS1, kS7, kS1}), false,
                   kS1 + kCrLf + kS7 + kCrLf + kS1 + kCrLf + kEnd},
        StreamCase{"S8EndSentToTheEnd", Lines({kS1, kS8}), true, kS1 + kCrLf + kS8 + kCrLf + kEnd},
        StreamCase{"HeaderThenS7SentInFull", Lines({Header(), kS7, kS1}), true,
                   kS7 + kCrLf + kS1 + kCrLf + kEnd},
        StreamCase{"HeaderWithoutFurtherRecord", Lines({kS1, Header(), "no mark here"}), true,
                   kS1 + kCrLf + kEnd},
        StreamCase{"HeaderAtTheVeryEnd", "S0", false, kEnd}, StreamCase{"Empty", "", true, kEnd},
        StreamCase{"MarkAtTheEnd", kS1 + "\nS", true, kS1 + kCrLf + "S" + kEnd},
        StreamCase{"LoneCrSentAsItIs", "A\rB", false, "A\rB" + kEnd},
        StreamCase{"ByteOrderMarkNotSent", "\xEF\xBB\xBF" + Lines({kS1, kS9}), false,
                   kS1 + kCrLf + kS9 + kCrLf + kEnd},
        StreamCase{"InvalidTextGoesOutUnchanged", Lines({"hello", "S?x"}), true,
                   "hello" + kCrLf + "S?x" + kCrLf + kEnd}),
    [](const auto& info) { return info.param.name; });

TEST(PassThrough, SendsUnitsOfAtMostThreeBytesAndPumpsAfterEach) {
  std::vector<std::vector<uint8_t>> groups;
  int pumps = 0;
  StreamPassThrough(
      Lines({Header(), "S1", "S7"}), StopsAtS7(true),
      [&](std::span<const uint8_t> g) {
        // The span only borrows its bytes, so they are copied for the comparison after the call.
        groups.emplace_back(g.begin(), g.end());
        // The current group is already stored while its pump is still to come, so the count must
        // lag by exactly one. The total of 4 below covers the pump after the last send.
        EXPECT_EQ(pumps + 1, static_cast<int>(groups.size())) << "a send without its pump";
      },
      [&] { ++pumps; });
  const std::vector<std::vector<uint8_t>> expected = {{'S'}, {'1'}, {0x0D, 0x0A}, {'S', '7', 0x0D}};
  EXPECT_EQ(groups, expected);
  EXPECT_EQ(pumps, 4);
  for (const auto& g : groups) EXPECT_LE(g.size(), kPassThroughMaxGroup);
}

}  // namespace
}  // namespace tavo
