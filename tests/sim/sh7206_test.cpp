// The SH7206 board: its resident loader's greeting, the kernel text at
// 38400 bit/s, the erase and 0xAA at 115200 bit/s, the write kernel; and a
// RAM_WRITE load, which the loader reports instead of running.
#include <gtest/gtest.h>

#include "tests/sim/sim_host.h"

namespace tavo::sim::testing {
namespace {

std::string WithCrLf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

class SimSh7206 : public ::testing::Test {
 protected:
  // Opens the port and gives the loader reset; returns when 0x56 came.
  void StartLoader() {
    host.Open(38400);
    host.ResetInto(true);
    const Micros reset = host.Now();
    host.Expect({0x56});
    EXPECT_LE(host.Now() - reset, 1s);
    host.Rts(true);
  }

  SimHost host{"7206"};
};

TEST_F(SimSh7206, LoadsTheKernelTextThenWritesTheImageAt115200) {
  StartLoader();
  const std::string text = ReadFile(KernelDir() / "wk7206.s");
  host.Send(WithCrLf(text));
  host.SetRate(115200);
  host.Rts(false);
  const Micros sent = host.Now();
  host.Expect({0xAA}, 20s);
  EXPECT_GE(host.Now() - sent, 3s) << "the default erase takes 3 s";
  EXPECT_EQ(host.board->LastLoad().Data(), KernelBytes("7206"));

  const Bytes image = Image(256);
  host.Exchange({0x00, 0x01, 0x00, 0x01}, {0x01});
  for (size_t off = 0; off < image.size(); off += 128) {
    Bytes block(image.begin() + static_cast<std::ptrdiff_t>(off),
                image.begin() + static_cast<std::ptrdiff_t>(off + 128));
    block.push_back(Sum8(block));
    host.Exchange(block, {0x77}, 3s);
  }
  EXPECT_TRUE(std::equal(image.begin(), image.end(), host.board->Flash().begin()));
}

TEST_F(SimSh7206, AKernelTextWithBareLineFeedsIsNotRun) {
  StartLoader();
  host.Send(ReadFile(KernelDir() / "wk7206.s"));
  host.SetRate(115200);
  EXPECT_TRUE(host.Await(1, 20s).empty());
  EXPECT_NE(host.board->LogText().find("LF without CR"), std::string::npos);
}

// Another chip's simulation kernel loads cleanly but does not run here:
// nothing answers and the flash keeps its program.
TEST_F(SimSh7206, AnotherChipsKernelIsNotRun) {
  host.board->LoadFlash(Bytes(64, 0x12));
  StartLoader();
  host.Send(WithCrLf(ReadFile(KernelDir() / "wk3052.s")));
  host.SetRate(115200);
  host.Rts(false);
  EXPECT_TRUE(host.Await(1, 20s).empty());
  EXPECT_EQ(host.board->Flash()[0], 0x12);
  EXPECT_NE(host.board->LogText().find("the simulation kernel for H8/3052, not for SH7206"),
            std::string::npos)
      << host.board->LogText();
}

TEST_F(SimSh7206, ReportsARamLoadAndKeepsItsRecords) {
  StartLoader();
  host.Send(
      "S00600004844521B\r\n"
      "S1130000000102030405060708090A0B0C0D0E0F74\r\n"
      "S1130010101112131415161718191A1B1C1D1E1F64\r\n"
      "S9030000FC\r\n\xFF");
  EXPECT_EQ(host.Await(30), Text("LOADED 4 RECORDS, 32 BYTES\r\n"));
  const LoadRecord& load = host.board->LastLoad();
  ASSERT_EQ(load.dataRecords.size(), 2u);
  EXPECT_EQ(load.dataRecords[1].address, 0x10u);
  EXPECT_EQ(load.endedBy, "S9");
  EXPECT_EQ(host.board->ProgrammedBytes(), 0u) << "a RAM load leaves the flash alone";
}

}  // namespace
}  // namespace tavo::sim::testing
