// The boot program's checks a verified write relies on: the user-area
// inquiry before the erase, the sum check and the memory read after the end
// frame, what each refuses, and the two faults that make a write land wrong
// while every frame is acknowledged.
#include <gtest/gtest.h>

#include <numeric>

#include "tests/sim/sim_host.h"

namespace tavo::sim::testing {
namespace {

Bytes Number(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

Bytes Joined(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes ReadFrame(uint8_t area, uint32_t start, uint32_t size) {
  return Checked(Joined(Joined({0x52, 0x09, area}, Number(start)), Number(size)));
}

// Board 1653 (128-byte blocks) brought to the new rate, before the erase.
class SimChecks : public ::testing::Test {
 protected:
  SimChecks() : host("1653") { host.Set("erase-time", "10ms"); }

  void ToNewRate() {
    host.Open(19200);
    host.ResetInto(false);
    ASSERT_TRUE(host.Match());
    host.Exchange({0x55}, {0xE6});
    host.Exchange(Checked({0x10, 0x04, 'S', 'I', 'M', 0x03}), {0x06});
    host.Exchange(Checked({0x11, 0x01, 0x00}), {0x06});
    host.Exchange({0x3F, 0x07, 0x01, 0x80, 0x04, 0xE2, 0x02, 0x04, 0x02, 0x4B}, {0x06});
    host.SetRate(38400);
    host.Exchange({0x06}, {0x06});
  }

  // Erased, `block` programmed at `address`, programming ended.
  void Programmed(uint32_t address, const Bytes& block) {
    host.Exchange({0x40}, {0x06});
    host.Exchange({0x43}, {0x06});
    host.Exchange(Checked(Joined(Joined({0x50}, Number(address)), block)), {0x06});
    host.Exchange({0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4}, {0x06});
  }

  SimHost host;
};

TEST_F(SimChecks, UserAreaIsTheFlashAndIsAskedBeforeTheErase) {
  host.Set("flash-size", "262144");
  ToNewRate();
  host.Exchange({0x25}, Checked(Joined(Joined({0x35, 0x09, 0x01}, Number(0)), Number(0x3FFFF))));
  // The sum check belongs to the programming state: out of order before the erase.
  host.Exchange({0x4B}, {0xCB, 0x27});
  host.Exchange({0x40}, {0x06});
  host.Exchange({0x25}, {0xA5, 0x27});
}

TEST_F(SimChecks, SumAndReadAfterTheEndFrameSeeWhatLanded) {
  ToNewRate();
  const Bytes block = Image(128, 5);
  Programmed(0x80, block);
  const size_t flash = host.board->Flash().size();
  const uint32_t total = std::accumulate(block.begin(), block.end(), 0u) +
                         static_cast<uint32_t>(0xFF * (flash - block.size()));
  host.Exchange({0x4B}, Checked(Joined({0x5B, 0x04}, Number(total))));
  // Across the unit's start: erased bytes before it, then the block.
  Bytes expected = Joined(Bytes(4, 0xFF), Bytes(block.begin(), block.begin() + 12));
  host.Exchange(ReadFrame(0x01, 0x7C, 16), Checked(Joined(Joined({0x52}, Number(16)), expected)));
}

TEST_F(SimChecks, MemoryReadRefusesWhatIsNotInTheUserArea) {
  host.Set("flash-size", "4096");
  ToNewRate();
  Programmed(0, Image(128));
  Bytes badCheck = ReadFrame(0x01, 0, 16);
  ++badCheck.back();
  const struct {
    const char* what;
    Bytes frame;
    uint8_t code;
  } cases[] = {
      {"bad check byte", badCheck, 0x11},
      {"user boot area", ReadFrame(0x00, 0, 16), 0x2A},
      {"start past the end", ReadFrame(0x01, 4096, 1), 0x2A},
      {"size past the end", ReadFrame(0x01, 4000, 97), 0x2B},
  };
  for (const auto& c : cases) {
    host.Send(c.frame);
    EXPECT_EQ(host.Await(2), (Bytes{0xD2, c.code})) << c.what;
  }
  // The last byte of the area still reads.
  host.Exchange(ReadFrame(0x01, 4095, 1), Checked({0x52, 0, 0, 0, 1, 0xFF}));
}

// Both faults act on the block holding their address, which is acknowledged
// all the same: a flipped bit changes the sum, a swap only the order.
TEST_F(SimChecks, FaultsLandTheBlockWrongButAcknowledgeIt) {
  host.Set("flip-bit", "0x83:6");
  host.Set("swap-bytes", "0x90");
  ToNewRate();
  Bytes block = Image(128, 9);
  Programmed(0x80, block);
  block[3] ^= 0x40;
  std::swap(block[0x10], block[0x11]);
  const auto& flash = host.board->Flash();
  EXPECT_TRUE(std::equal(block.begin(), block.end(), flash.begin() + 0x80));
}

TEST(SimCheckOptions, FaultValuesAreChecked) {
  std::string error;
  auto board = MakeBoard("1653", error);
  ASSERT_TRUE(board) << error;
  EXPECT_EQ(board->SetOption("flip-bit", "0x10"), "");
  EXPECT_EQ(board->SetOption("swap-bytes", "126"), "");
  // The next byte of 127 is in the next block: that swap would change the sum.
  EXPECT_NE(board->SetOption("swap-bytes", "127"), "");
  EXPECT_NE(board->SetOption("flip-bit", "0x10:8"), "");
  auto kernelBoard = MakeBoard("3052", error);
  ASSERT_TRUE(kernelBoard) << error;
  EXPECT_NE(kernelBoard->SetOption("flip-bit", "0x10"), "");
}

}  // namespace
}  // namespace tavo::sim::testing
