// The user program: its banner after the delay, its echo, and the
// pass-through loads it takes on four boards.
#include <gtest/gtest.h>

#include "tests/sim/sim_host.h"

namespace tavo::sim::testing {
namespace {

// These tests drive a simulated board through SimHost, mostly on exact virtual time, and compare
// the text that comes back. Crc32 computes the checksum independently, bit by bit from the
// reflected polynomial, so the banner is checked against the test's own figure. The load tests
// send a record stream, await the board's summary line, then inspect LastLoad(). They set a long
// banner delay first, which keeps the banner out of that output.
uint32_t Crc32(const std::vector<uint8_t>& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : data) {
    crc ^= b;
    // The subtraction turns the low bit into a mask: 1 gives 0xFFFFFFFF and applies the
    // polynomial, 0 gives 0 and leaves a plain shift.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string AsText(const Bytes& b) { return {b.begin(), b.end()}; }

TEST(SimUserProgram, PrintsItsBannerWithTheFlashCountAndCrcAfterTheDelay) {
  SimHost host("1653");
  host.board->LoadFlash(Bytes(300, 0x5A));
  host.Open(38400);
  const Micros reset = host.Now();
  auto first = host.AwaitArrival(1);
  ASSERT_TRUE(first.has_value());
  // The first byte is complete only after its ten bit times: 10 / 38400 s is 260.4 us, on top of
  // the 500 ms delay.
  EXPECT_EQ(*first - reset, 500ms + 260us);
  char expected[80];
  std::snprintf(expected, sizeof expected,
                "TAVO-SIM H8SX/1653: 300 BYTES PROGRAMMED, CRC32 %08X\r\n",
                Crc32(host.board->Flash()));
  EXPECT_EQ(AsText(host.Await(1)), expected);
}

TEST(SimUserProgram, WithoutDelayTalksAtOnce) {
  SimHost host("3048");
  host.Set("banner-delay", "0");
  host.Open(38400);
  auto first = host.AwaitArrival(1);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, 260us);
}

TEST(SimUserProgram, EchoesWhatItReceives) {
  SimHost host("7211");
  host.Open(38400);
  // The wait outlasts the banner, and Take() clears it so that the exchange sees only the echo.
  host.Wait(1s);
  host.Take();
  host.Exchange(Text("AB\r"), Text("AB\r"));
}

// A header-less stream as the hosts send it: CR LF line ends, then either a
// bare "S7" CR or the full end record and the end-of-file byte.
const char kTwoRecords[] =
    "S1130000000102030405060708090A0B0C0D0E0F74\r\n"
    "S1130010101112131415161718191A1B1C1D1E1F64\r\n";

TEST(SimPassThroughLoad, TheLoaderReportsWhenABareS7EndsTheStream) {
  SimHost host("1622");
  host.Set("banner-delay", "3600s");
  host.Open(38400);
  host.Send(std::string(kTwoRecords) + "S7\r");
  // The end record counts too: two S1 records of 16 data bytes plus the S7 make 3 records and 32
  // bytes.
  EXPECT_EQ(AsText(host.Await(10)), "\r\nLOADED 3 RECORDS, 32 BYTES\r\n");
  EXPECT_EQ(host.board->LastLoad().endedBy, "S7");
  EXPECT_EQ(host.board->LastLoad().Data().size(), 32u);
}

TEST(SimPassThroughLoad, AFullEndRecordEndsTheLoadAndTheEndByteAddsNothing) {
  SimHost host("3052");
  host.Set("banner-delay", "3600s");
  host.Open(38400);
  host.Send(std::string(kTwoRecords) + "S70500000000FA\r\n\xFF");
  EXPECT_EQ(AsText(host.Await(10)), "\r\nLOADED 3 RECORDS, 32 BYTES\r\n");
  const LoadRecord& load = host.board->LastLoad();
  Bytes expected(32);
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(load.Data(), expected);
  EXPECT_EQ(load.badLines, 0u);
}

TEST(SimPassThroughLoad, TheEndByteEndsALoadWithoutEndRecordAndBadLinesAreCounted) {
  SimHost host("3048");
  host.Set("banner-delay", "3600s");
  host.Open(38400);
  host.Send(
      "S1130000000102030405060708090A0B0C0D0E0F00\r\n"  // wrong checksum
      "S1130010101112131415161718191A1B1C1D1E1F64\n"    // LF without CR
      "\xFF");
  // Both lines count as records and as bad, but only 16 of their 32 data bytes are taken. No end
  // record adds to the count.
  EXPECT_EQ(AsText(host.Await(10)), "\r\nLOADED 2 RECORDS, 16 BYTES, 2 BAD LINES\r\n");
  EXPECT_EQ(host.board->LastLoad().endedBy, "0xFF");
}

TEST(SimPassThroughLoad, ABoardWithoutLoaderEchoesTheText) {
  SimHost host("3672");
  host.Set("banner-delay", "3600s");
  host.Open(38400);
  // Even a valid end record comes back unchanged here, with no summary line.
  host.Exchange(Text("S9030000FC\r\n"), Text("S9030000FC\r\n"));
}

}  // namespace
}  // namespace tavo::sim::testing
