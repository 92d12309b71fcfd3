// Whole writes of the four kernel-download writers into their simulated
// boards: the flash holds the image and its tail, and the line changes,
// rates, messages and beeps are those of a good write.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/kernelwrite/kernel_write_rig.h"
#include "tests/support/case_name.h"

namespace tavo::testing {
namespace {

using ::tavo::testing::PrintTo;  // case names, not byte dumps

using ::testing::ElementsAreArray;

struct WholeWrite {
  const char* deliverable;
  char recordType;  // of the program file
  std::vector<std::string> trace;
  std::vector<std::string> statuses;
  const char* tag;  // of the block behind the image
  uint32_t rateAfter;
};

// 304 bytes, a gap of 16, 19 bytes: n = 339, three blocks, the last with 45
// bytes of tail.
Program GapProgram(char type) {
  return MakeProgram(type, {{0x0000, Pattern(304, 3)}, {0x0140, Pattern(19, 9)}});
}

std::vector<std::string> H8Statuses(const char* endMessage) {
  return {"ビットレート合わせ", "応答ありました1",        "ビットレート調整終了",
          "応答ありました２",   "転送ファイル解析完了",   "ファイル転送－＞ＣＰＵボード",
          "FROM消去中",         "FROM Write File Select", "ファイル転送中です",
          endMessage,           "File Size SUM CK OK",    "ファイル転送－＞ＣＰＵボード",
          "TRANS and WRITE OK", "書き込み正常終了"};
}

const WholeWrite kWholeWrites[] = {
    {"tavo3672",
     '1',
     // Boot reset, the program rate, the run reset; the port stays at 38400.
     {"open", "@19200", "RTS-", "DTR-", "DTR+", "RTS-", "@38400", "RTS-", "RTS+", "DTR-", "DTR+",
      "RTS+"},
     H8Statuses("S1ファイル解析完了"),
     "TAV070215",
     38400},
    {"tavo3052",
     '2',
     // Entry pulse on the port open since start-up, the opening, the pulse at
     // the restart point (the boot program matches at its second 0x00), the
     // program rate; then the reopening at 38400 and the run reset.
     {"DTR-", "RTS-", "DTR+",    "RTS-", "close", "open", "@19200", "RTS-", "DTR-", "RTS-",
      "DTR+", "RTS-", "@115200", "RTS-", "close", "open", "@38400", "RTS+", "DTR-", "DTR+"},
     H8Statuses("S2ファイル解析完了"),
     "TAV070210",
     38400},
    {"tavo3048",
     '3',
     // No pulse at the restart point: the opening started the program in
     // flash, four 0x00 go unanswered, and the pulse counter's pulse brings
     // up the boot program.
     {"DTR-", "RTS-", "DTR+",    "RTS-", "close", "open", "@19200", "RTS-", "DTR-", "RTS-",
      "DTR+", "RTS-", "@115200", "RTS-", "close", "open", "@38400", "RTS+", "DTR-", "DTR+"},
     H8Statuses("S3ファイル解析完了"),
     "TAV070215",
     38400},
    {"tavo7206",
     '2',
     // Loader reset, the program rate after the kernel text, RTS cleared
     // there and on leaving the transfer; reopening and the run reset.
     {"close", "open", "@38400", "DTR-", "RTS+", "DTR+", "RTS+", "@115200", "RTS-", "RTS-", "close",
      "open", "@38400", "DTR-", "RTS-", "DTR+", "RTS-"},
     {"CPU接続確認", "応答ありました", "ファイル転送－＞ＣＰＵボード", "FROM消去中",
      "書き込みファイル選択", "ファイル転送中です", "S2ファイル解析完了2006.10.7",
      "File Size SUM CK OK", "ファイル転送－＞ＣＰＵボード", "TRANS and WRITE OK",
      "書き込み正常終了"},
     "TAV070220",
     38400},
};

class WholeWriteTest : public ::testing::TestWithParam<WholeWrite> {};

TEST_P(WholeWriteTest, FlashHoldsTheImageAndTheTailBehindIt) {
  const WholeWrite& c = GetParam();
  KernelWriteRig rig(c.deliverable);
  rig.Simulate({{"match-count", "2"}});
  rig.StartUp();
  const Program program = GapProgram(c.recordType);
  rig.ChooseProgram(program.text);

  rig.Write();

  EXPECT_EQ(rig.desk.Status(), "書き込み正常終了") << rig.Log();
  const std::vector<uint8_t>& flash = rig.board->Flash();
  ASSERT_EQ(program.image.size(), 339u);
  EXPECT_TRUE(std::equal(program.image.begin(), program.image.end(), flash.begin()));
  // The last block is whole: 45 bytes of the tail behind the image, and
  // nothing written past the block.
  const Bytes tail = TailBlock(c.tag);
  EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 45, flash.begin() + 339));
  EXPECT_TRUE(
      std::all_of(flash.begin() + 384, flash.begin() + 1024, [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(rig.Blocks().size(), 3u);

  EXPECT_THAT(rig.Trace(), ElementsAreArray(c.trace));
  EXPECT_THAT(rig.desk.Statuses(), ElementsAreArray(c.statuses));
  EXPECT_EQ(rig.desk.Beeps(), 3);  // the start, the kernel accepted, the end
  EXPECT_EQ(rig.com1.HostSettings().BaudRate, c.rateAfter);
  EXPECT_FALSE(rig.session->state.WriteInProgress);
  EXPECT_TRUE(rig.session->state.MonitorPortReady);
}

// Sampled: the write-kernel boards of the first release, each trace written
// out by hand as the write's record; a board added since is written whole by
// the fault soak, the adapter-latency test and tavo-sim's loopback suite.
INSTANTIATE_TEST_SUITE_P(SampledWriters, WholeWriteTest, ::testing::ValuesIn(kWholeWrites),
                         [](const auto& info) { return std::string(info.param.deliverable); });

// The write button pumps messages while it waits, so it can be pressed again
// inside its own write; that press is refused and the write goes on.
TEST(SecondPressTest, IsRefusedWhileTheWriteRuns) {
  KernelWriteRig rig("tavo3052");
  rig.Simulate();
  rig.StartUp();
  const Program program = GapProgram('1');
  rig.ChooseProgram(program.text);
  int pressesSeen = 0;
  for (int ms : {150, 600, 2500, 4050}) {  // matching, kernel, erase, blocks
    rig.desk.At(std::chrono::milliseconds(ms), [&] {
      const size_t before = rig.com1.Events().size();
      rig.Write();
      EXPECT_EQ(rig.com1.Events().size(), before) << "the refused press touched the port";
      ++pressesSeen;
    });
  }

  rig.Write();

  EXPECT_EQ(pressesSeen, 4);
  EXPECT_EQ(rig.desk.Status(), "書き込み正常終了") << rig.Log();
  EXPECT_TRUE(std::equal(program.image.begin(), program.image.end(), rig.board->Flash().begin()));
  const std::vector<std::string> trace = rig.Trace();
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "open"), 2);
  EXPECT_FALSE(rig.session->state.WriteHandlerActive);

  // Once the write has ended the button works again.
  rig.Write();
  EXPECT_EQ(rig.desk.Status(), "書き込み正常終了") << rig.Log();
}

}  // namespace
}  // namespace tavo::testing
