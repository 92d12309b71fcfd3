// The program transfer to the running write kernel: whole blocks completed
// from the tail, the empty image, a reply read for the wrong block, the
// progress bar of a large image, the image buffer and tavo7206's address
// fold.
#include <gtest/gtest.h>

#include "tests/kernelwrite/kernel_write_rig.h"
#include "tests/support/case_name.h"

namespace tavo::testing {
namespace {

using ::tavo::testing::PrintTo;  // case names, not byte dumps

// An image of 128 x k bytes is k blocks with no tail; one byte more adds a
// block of that byte and 127 bytes of the tail.
class BlockCountTest : public ::testing::TestWithParam<size_t> {};

TEST_P(BlockCountTest, LastBlockIsCompletedFromTheTail) {
  const size_t n = GetParam();
  KernelWriteRig rig("tavo3672");
  rig.Simulate();
  const Program program = MakeProgram('1', {{0x0000, Pattern(n)}});
  rig.ChooseProgram(program.text);
  rig.Write();
  ASSERT_EQ(rig.desk.Status(), "書き込み正常終了") << rig.Log();

  Bytes expected = program.image;
  const Bytes tail = TailBlock("TAV070215");
  if (n % 128 != 0) expected.insert(expected.end(), tail.begin(), tail.begin() + (128 - n % 128));
  const std::vector<Bytes> blocks = rig.Blocks();
  ASSERT_EQ(blocks.size(), (n + 127) / 128);
  Bytes sent;
  for (const Bytes& b : blocks) {
    EXPECT_EQ(b.back(), Sum8(std::span(b).first(128)));
    sent.insert(sent.end(), b.begin(), b.end() - 1);
  }
  EXPECT_EQ(sent, expected);
  const std::vector<uint8_t>& flash = rig.board->Flash();
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), flash.begin()));
  EXPECT_TRUE(std::all_of(flash.begin() + static_cast<std::ptrdiff_t>(expected.size()), flash.end(),
                          [](uint8_t b) { return b == 0xFF; }));
}

INSTANTIATE_TEST_SUITE_P(Sizes, BlockCountTest, ::testing::Values(256, 257));

// With n = 0 the size frame is four zeros and its sum byte 0x00 is met by
// any short reply, whatever the kernel answers; no block follows. Another
// sum byte needs the right answer.
struct EmptyImage {
  const char* name;
  std::string program;
  Bytes frame;
  const char* status;
};

class SizeFrameTest : public ::testing::TestWithParam<EmptyImage> {};

TEST_P(SizeFrameTest, SumByteZeroTakesAnyShortReply) {
  KernelWriteRig rig("tavo3672");
  rig.Simulate({{"wrong-reply", "size:0x5A"}});
  rig.ChooseProgram(GetParam().program);
  rig.Write();

  EXPECT_EQ(rig.desk.Status(), GetParam().status) << rig.Log();
  const std::vector<Bytes> writes = rig.Writes();
  const auto frame =
      std::find_if(writes.begin(), writes.end(), [](const Bytes& w) { return w.size() == 4; });
  ASSERT_NE(frame, writes.end());
  EXPECT_EQ(*frame, GetParam().frame);
  EXPECT_EQ(frame + 1, writes.end()) << "nothing follows the size frame";
}

INSTANTIATE_TEST_SUITE_P(Images, SizeFrameTest,
                         ::testing::Values(EmptyImage{"SixteenBytes",
                                                      MakeProgram('1', {{0, Pattern(16)}}).text,
                                                      {0, 0, 16, 16},
                                                      "File Size SUM CK NG"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file with no data would erase the chip and end in success: after the
// erase (the file is read then) the write says so, and sends no size frame.
TEST(NoDataTest, FileWithoutDataIsToldAfterTheEraseAndNothingIsSent) {
  KernelWriteRig rig("tavo3672");
  rig.Simulate({});
  rig.ChooseProgram(Line('9', 0));
  rig.Write();
  EXPECT_EQ(rig.desk.Status(), kNoDataText) << rig.Log();
  for (const Bytes& w : rig.Writes()) EXPECT_NE(w.size(), 4u) << "no size frame";
}

// The count of queued bytes is taken before a block is sent, so a byte that
// comes after the send is that block's reply, even when it answered the block
// before. Here the kernel answers block 1 twice; the second 0x77 arrives once
// block 2 has gone out and is taken as its reply, so the write ends as done
// before the kernel has answered the last block.
TEST(LateReplyTest, IsTakenAsTheNextBlocksReply) {
  KernelWriteRig rig("tavo3672");
  ScriptedH8Board board(rig.com1, rig.desk);
  board.onBlock = [&board](uint32_t number) {
    if (number == 1) {
      board.Send({0x77});
      board.SendAfter(std::chrono::milliseconds(2), {0x77});  // the same answer again, late
    } else {
      board.SendAfter(std::chrono::milliseconds(500), {0x77});  // after a long write
    }
  };
  const Program program = MakeProgram('1', {{0, Pattern(3 * 128)}});
  rig.ChooseProgram(program.text);
  rig.Write();

  EXPECT_EQ(rig.desk.Status(), "書き込み正常終了");
  EXPECT_EQ(board.blocks.size(), 3u);
  // Done at the kernel's answer to block 2, before its answer to block 3.
  const RecordingDesk::Shown* done = rig.desk.First("書き込み正常終了");
  const RecordingDesk::Shown* transfer = rig.desk.First("File Size SUM CK OK");
  ASSERT_NE(done, nullptr);
  ASSERT_NE(transfer, nullptr);
  EXPECT_LT(done->time - transfer->time, std::chrono::milliseconds(600));
}

// A byte left on the line when the kernel confirms the size (noise, or a
// 0x77 of the kernel's) is not a block's reply: the input is purged before
// the blocks. Read as one, noise fails the first block and a 0x77 shows
// success before the kernel has written the last block.
struct StrayByte {
  const char* deliverable;
  const char* name;
  uint8_t byte;
};

class StrayByteTest : public ::testing::TestWithParam<StrayByte> {};

TEST_P(StrayByteTest, AtTheSizeConfirmationIsPurgedBeforeTheBlocks) {
  const StrayByte& c = GetParam();
  KernelWriteRig rig(c.deliverable);
  rig.Simulate();
  rig.desk.onStatus = [&](std::string_view text) {
    if (text == rig.profile.kernel.sizeOkMessage) rig.com1.BoardSend({c.byte});
  };
  const Program program = MakeProgram('1', {{0, Pattern(3 * 128)}});
  rig.ChooseProgram(program.text);
  rig.Write();

  ASSERT_EQ(rig.desk.Status(), "書き込み正常終了") << rig.Log();
  EXPECT_EQ(rig.Blocks().size(), 3u);
  const std::vector<uint8_t>& flash = rig.board->Flash();
  EXPECT_TRUE(std::equal(program.image.begin(), program.image.end(), flash.begin()))
      << "the last block was not written when the write ended";
}

// Every write-kernel board of deliverables.txt, with noise and with a stray
// block-written byte.
std::vector<StrayByte> StrayBytes() {
  std::vector<StrayByte> out;
  for (const WriterProfile& p : AllProfiles()) {
    if (p.family != ProtocolFamily::kKernelDownload) continue;
    out.push_back({p.deliverable.c_str(), "Noise", 0x13});
    out.push_back({p.deliverable.c_str(), "BlockWritten", kernel::kBlockWritten});
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(KernelChips, StrayByteTest, ::testing::ValuesIn(StrayBytes()),
                         [](const auto& info) {
                           return std::string(info.param.deliverable) + info.param.name;
                         });

// More than 65535 bytes scale the bar: n = 131072 gives d = 2, so each block
// adds 64, and the bar stops advancing once it has reached 65407.
TEST(ProgressTest, LargeImageScalesTheBarByTwo) {
  KernelWriteRig rig("tavo3052");
  rig.Simulate({{"program-time", "1ms"}});
  const Program program = MakeProgram('2', {{0x10000, Pattern(131072)}}, 32);
  rig.ChooseProgram(program.text);
  rig.Write();
  ASSERT_EQ(rig.desk.Status(), "書き込み正常終了") << rig.Log();
  EXPECT_EQ(rig.Blocks().size(), 1024u);
  EXPECT_TRUE(std::equal(program.image.begin(), program.image.end(), rig.board->Flash().begin()));

  EXPECT_EQ(rig.desk.ProgressMax(), 65535);
  // The positions set by the block loop: the reset to 0, then one a block.
  const std::vector<int32_t>& all = rig.desk.positions;
  const auto start = std::find(all.rbegin(), all.rend(), 0).base();
  const std::vector<int32_t> blocks(start, all.end());
  ASSERT_EQ(blocks.size(), 1022u);  // after 1022 steps the bar is at 65408
  for (size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(blocks[i], 64 * static_cast<int32_t>(i + 1));
  EXPECT_EQ(rig.desk.ProgressPosition(), 65408);
}

// Images that leave no room for the tail in the image buffer, or that are
// larger than the chip's flash, are refused before the size frame.
struct Capacity {
  const char* deliverable;
  uint32_t n;
  const char* refusal;  // a part of the status; nullptr: taken
  int beeps;
};

class CapacityTest : public ::testing::TestWithParam<Capacity> {};

TEST_P(CapacityTest, TailMustFitBehindTheImage) {
  const Capacity& c = GetParam();
  KernelWriteRig rig(c.deliverable);
  rig.Simulate({{"silent-step", "size"}});  // the size frame is all this needs to see
  rig.ChooseProgram(MakeProgram('3', {{0, Pattern(c.n)}}, 64).text);
  rig.Write();

  const std::vector<Bytes> writes = rig.Writes();
  const auto frame =
      std::find_if(writes.begin(), writes.end(), [](const Bytes& w) { return w.size() == 4; });
  if (c.refusal != nullptr) {
    EXPECT_NE(rig.desk.Status().find(c.refusal), std::string::npos) << rig.desk.Status();
    EXPECT_EQ(frame, writes.end());
  } else {
    EXPECT_EQ(rig.desk.Status(), "File Size SUM CK NG");
    ASSERT_NE(frame, writes.end());
    EXPECT_EQ(*frame, (Bytes{static_cast<uint8_t>(c.n >> 16), static_cast<uint8_t>(c.n >> 8),
                             static_cast<uint8_t>(c.n),
                             static_cast<uint8_t>((c.n >> 16) + (c.n >> 8) + c.n)}));
  }
  EXPECT_EQ(rig.desk.Beeps(), c.beeps);
}

// Two boards sampled for the image's two limits: one whose flash is smaller
// than the image buffer (tavo3052), one whose flash is the buffer (tavo7206).
INSTANTIATE_TEST_SUITE_P(
    SampledLimits, CapacityTest,
    ::testing::Values(Capacity{"tavo3052", 512 * 1024, nullptr, 2},
                      Capacity{"tavo3052", 512 * 1024 + 1, "Too large: 524289 bytes, flash 524288",
                               2},
                      Capacity{"tavo3052", 983040 - 127, "program too large", 2},
                      Capacity{"tavo7206", 2097152 - 128, nullptr, 3},
                      Capacity{"tavo7206", 2097152 - 127, "program too large", 3}),
    [](const auto& info) {
      return std::string(info.param.deliverable) + "_" + std::to_string(info.param.n) +
             (info.param.refusal != nullptr ? "_Refused" : "_Taken");
    });

// tavo7206 takes an S3 address above 0x1F000000 by its low 24 bits, so the
// records at 0 and 0x20000010 lie side by side; tavo3052 sees a gap of half
// a gigabyte and refuses the file.
TEST(AddressFoldTest, Tavo7206FoldsHighS3Addresses) {
  const Bytes first = Pattern(16, 5);
  const Bytes second = Pattern(16, 77);
  const std::string text =
      Line('3', 0x00000000, first) + Line('3', 0x20000010, second) + Line('7', 0);
  {
    KernelWriteRig rig("tavo7206");
    rig.Simulate();
    rig.StartUp();
    rig.ChooseProgram(text);
    rig.Write();
    ASSERT_EQ(rig.desk.Status(), "書き込み正常終了") << rig.Log();
    Bytes image = first;
    image.insert(image.end(), second.begin(), second.end());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), rig.board->Flash().begin()));
    EXPECT_EQ(rig.CountWrites({0x00, 0x00, 0x20, 0x20}), 1u);  // n = 32 and its sum
  }
  {
    KernelWriteRig rig("tavo3052");
    rig.Simulate();
    rig.StartUp();
    rig.ChooseProgram(text);
    rig.Write();
    EXPECT_NE(rig.desk.Status().find("program too large"), std::string::npos) << rig.desk.Status();
  }
}

}  // namespace
}  // namespace tavo::testing
