// Every write of every deliverable ends with an outcome that says how it
// ended, whatever its status line shows: the caller decides on that value.
#include "serial/write_outcome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "platform/comm/memory_port.h"
#include "shell/writer_profile.h"
#include "shell/writer_session.h"
#include "sim/board.h"
#include "sim/memory_attachment.h"
#include "tests/support/deliverables.h"
#include "tests/support/test_desk.h"

namespace tavo::testing {
namespace {

// The constructor chooses this file for every rig, so a test that wants another choice calls
// Choose again before Write.
const std::string kSample = std::string(TAVO_EXAMPLES_DIR) + "/hello_s1.mot";

// One writer session wired to a simulated board over an in-memory line. Desk, line and board
// attachment share one virtual clock, so an erase of 1 s is counted in simulated time.
class OutcomeRig {
 public:
  explicit OutcomeRig(const WriterProfile& profile)
      : desk_(clock_), session_(profile, desk_, opener_) {
    std::string error;
    // The first four characters of the name are dropped: "tavo3672" asks for board "3672".
    board_ = sim::MakeBoard(profile.deliverable.substr(4), error);
    wire_ = std::make_unique<sim::MemoryAttachment>(*board_, com1_, clock_);
    board_->SetOption("erase-time", "1s");
    opener_.Add("COM1", com1_);
    session_.kernelPath = std::string(TAVO_SIM_KERNELS_DIR) + "/" + profile.kernel.kernelFileName;
    // Must match the "COM1" added to the opener above.
    desk_.SetCheckedCom(1);
    desk_.SetTickHandler([this] { TimerStep(session_.state, {}); });
    Choose(kSample);
  }

  // Gives the same answer to every dialog, whatever its filter; nullopt stands for a cancelled
  // one. The handler holds its own copy of the path.
  void Choose(std::optional<std::string> file) {
    desk_.SetChooser([file](const FileFilter&, bool) { return file; });
  }
  WriteOutcome Write() { return WriteButtonClick(session_); }

  // Declaration order matters: the clock comes before the desk and line built from it, the desk
  // and opener before the session. The attachment, built on board and line, is last and so is
  // destroyed first.
  VirtualClock clock_;
  TestDesk desk_;
  MemoryLine com1_{clock_};
  MemoryPortOpener opener_;
  WriterSession session_;
  std::unique_ptr<sim::Board> board_;
  std::unique_ptr<sim::MemoryAttachment> wire_;
};

// By the deliverable's name, so that a case prints as its name.
class WriteOutcomeTest : public ::testing::TestWithParam<std::string> {
 protected:
  // The result is dereferenced at once, so each parameter must name a known profile.
  static const WriterProfile& Profile() { return *FindProfile(GetParam()); }
};

// The board's own count is checked too, so a success reported with nothing programmed fails.
TEST_P(WriteOutcomeTest, SuccessOnlyForAFinishedWrite) {
  OutcomeRig rig(Profile());
  const WriteOutcome o = rig.Write();
  EXPECT_TRUE(o.Ok()) << DescribeOutcome(o) << " / " << rig.desk_.Status();
  EXPECT_GT(rig.board_->ProgrammedBytes(), 0u);
}

TEST_P(WriteOutcomeTest, ASilentEraseIsATimeOutAtTheErase) {
  OutcomeRig rig(Profile());
  rig.board_->SetOption("silent-step", "erase");
  const WriteOutcome o = rig.Write();
  EXPECT_EQ(o.kind, OutcomeKind::kTimeout) << DescribeOutcome(o);
  EXPECT_EQ(o.step, WriteStep::kErase) << DescribeOutcome(o);
}

// The sample must fill at least two blocks, and the outcome counts blocks as the board's option
// does.
TEST_P(WriteOutcomeTest, ARefusedBlockIsRefusedAtThatBlock) {
  OutcomeRig rig(Profile());
  rig.board_->SetOption("refuse-block", "2");
  const WriteOutcome o = rig.Write();
  EXPECT_EQ(o.kind, OutcomeKind::kRefused) << DescribeOutcome(o);
  EXPECT_EQ(o.step, WriteStep::kDataBlocks);
  EXPECT_EQ(o.block, 2u);
}

TEST_P(WriteOutcomeTest, ACutCableIsAPortLostWithItsReason) {
  OutcomeRig rig(Profile());
  // The erase is set to 1 s, so a cut at 300 ms comes before the write can finish. The step
  // reached by then is left open below.
  rig.desk_.At(std::chrono::milliseconds(300), [&rig] { rig.com1_.Cut("cable pulled"); });
  const WriteOutcome o = rig.Write();
  EXPECT_EQ(o.kind, OutcomeKind::kPortLost) << DescribeOutcome(o);
  EXPECT_EQ(o.reason, "cable pulled");
  EXPECT_NE(o.step, WriteStep::kNone);
}

TEST_P(WriteOutcomeTest, NoFileChosenIsCancelledAndAnUnreadableOneAFileFailure) {
  {
    OutcomeRig rig(Profile());
    rig.Choose(std::nullopt);
    const WriteOutcome o = rig.Write();
    // Compared as a whole: a cancel carries no block and no reason.
    EXPECT_EQ(o, (WriteOutcome{OutcomeKind::kCancelled, WriteStep::kProgramFile, 0, {}}));
  }
  {
    OutcomeRig rig(Profile());
    rig.Choose("/nonexistent/prog.mot");
    const WriteOutcome o = rig.Write();
    EXPECT_EQ(o.kind, OutcomeKind::kFile) << DescribeOutcome(o);
    EXPECT_EQ(o.step, WriteStep::kProgramFile);
    EXPECT_EQ(o.reason, "No such file or directory");
  }
}

TEST_P(WriteOutcomeTest, APortThatNeverOpenedIsToldAsSuch) {
  if (Profile().link.openFailureAlwaysFatal) GTEST_SKIP() << "its opening failure ends the process";
  OutcomeRig rig(Profile());
  rig.desk_.SetCheckedCom(2);  // no line behind COM2
  const WriteOutcome o = rig.Write();
  EXPECT_EQ(o.kind, OutcomeKind::kNotOpened) << DescribeOutcome(o);
  EXPECT_FALSE(o.reason.empty());
}

TEST_P(WriteOutcomeTest, APreparedImageIsWrittenWithoutTheFileDialog) {
  OutcomeRig rig(Profile());
  std::ifstream in(kSample, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const ProgramImageResult prepared = PrepareProgramImage(Profile(), text);
  ASSERT_TRUE(prepared.ok) << prepared.message;
  // The session keeps only a pointer, so the prepared image must live until Write returns.
  rig.session_.preparedImage = &prepared;
  rig.Choose(std::nullopt);  // a dialog would cancel the write
  const WriteOutcome o = rig.Write();
  ASSERT_TRUE(o.Ok()) << DescribeOutcome(o);
  for (uint32_t i = 0; i < prepared.image.count; ++i) {
    ASSERT_EQ(rig.board_->Flash()[i], prepared.image.storage[i]) << "at " << i;
  }
}

// The name doubles as the case name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Chips, WriteOutcomeTest, ::testing::ValuesIn(DeliverableNames()),
                         [](const auto& info) { return info.param; });

// A part that is not set leaves no trace: block 0 prints no number, and an empty reason drops the
// colon as well.
TEST(DescribeOutcome, NamesKindStepBlockAndReason) {
  EXPECT_EQ(DescribeOutcome({}), "success");
  EXPECT_EQ(DescribeOutcome({OutcomeKind::kPortLost, WriteStep::kDataBlocks, 12, "gone"}),
            "port lost at data block 12: gone");
  EXPECT_EQ(DescribeOutcome({OutcomeKind::kTimeout, WriteStep::kHandshake, 0, {}}),
            "time-out at handshake");
}

}  // namespace
}  // namespace tavo::testing
