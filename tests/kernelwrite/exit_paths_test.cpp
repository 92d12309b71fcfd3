// Every way a kernel-download write ends, for each of the four writers, as
// one table: what goes wrong on the simulated board (a fault switch, a
// missing or wrong kernel file, the file dialog), and what the user is left
// with: the status line, the beeps, the last line changes and the port's
// rate, the busy flag cleared.
#include <gtest/gtest.h>

#include "tests/kernelwrite/kernel_write_rig.h"
#include "tests/support/case_name.h"

namespace tavo::testing {
namespace {

using ::tavo::testing::PrintTo;  // case names, not byte dumps

using Options = std::vector<std::pair<std::string, std::string>>;
using Trace = std::vector<std::string>;

enum class Kernel : uint8_t { kSimulation, kMissing, kHeaderFirst };
enum class Choice : uint8_t { kProgram, kNothing, kMissingFile };  // what the dialog gives

struct ExitRow {
  const char* deliverable;
  const char* condition;
  Options faults;
  Kernel kernel;
  Choice choice;
  const char* status;
  int beeps;
  Trace tail;          // the last line changes and rates
  uint32_t rateAfter;  // 0: the port could not be opened, the process ends
};

// tavo3672 before the kernel is accepted: the lines stay as the boot reset
// left them (RTS clear, DTR set), at the entry rate.
const Trace kLinesLeft3672 = {"open", "@19200", "RTS-", "DTR-", "DTR+", "RTS-"};
// tavo3672 after the program transfer: the program rate, then the run reset.
const Trace kRunReset3672 = {"@38400", "RTS-", "RTS+", "DTR-", "DTR+", "RTS+"};
// tavo3052 and tavo3048 before the program rate (the end of an entry
// pulse), and after it; both reopen at 38400 and run the reset.
const Trace kEntryExitH8 = {"DTR+", "RTS-", "close", "open", "@38400", "RTS+", "DTR-", "DTR+"};
const Trace kProgramExitH8 = {"@115200", "RTS-", "close", "open", "@38400", "RTS+", "DTR-", "DTR+"};
// tavo7206: the loader reset, the rate switch after the kernel text, RTS
// cleared on leaving the transfer, reopening and the run reset.
const Trace kCheckExit7206 = {"DTR-",   "RTS+", "DTR+", "RTS+", "close", "open",
                              "@38400", "DTR-", "RTS-", "DTR+", "RTS-"};
const Trace kNoKernelExit7206 = {"DTR+",   "RTS+", "RTS-", "close", "open",
                                 "@38400", "DTR-", "RTS-", "DTR+",  "RTS-"};
const Trace kKernelExit7206 = {"@115200", "RTS-", "RTS-", "close", "open",
                               "@38400",  "DTR-", "RTS-", "DTR+",  "RTS-"};
// A COM button with no port behind it: only the closing of the port open
// since start-up (tavo3672 has none).
const Trace kUntouched = {};
const Trace kClosedOnly = {"close"};
const Trace kPulseThenClosed3052 = {"DTR-", "RTS-", "DTR+", "RTS-", "close"};

constexpr const char* kNoMatch = "ＣＰＵボードから応答がありません";
constexpr const char* kNo55 = "ERR 0x55 応答ありません";
constexpr const char* kNotS3 = "S3ファイルではありません";
constexpr const char* kErr2 = "Err 2:Trans File Trans";
// A file that cannot be read is named with the reason.
constexpr const char* kUnreadable = "Cannot read gone.mot: No such file or directory";
constexpr const char* kSizeNg = "File Size SUM CK NG";
constexpr const char* kTimeOut = "TIME OUT Err1";
constexpr const char* kWriteErr = "TRANS or WRITE ERR";
constexpr const char* kDone = "書き込み正常終了";
constexpr const char* kCannotOpen = "ＣＯＭポートオープンできません。終了します。";

const Options kNone = {};
Options Silent(const char* steps) { return {{"silent-step", steps}}; }
const Options kRefuseFirst = {{"refuse-block", "1"}};

using enum Kernel;
using enum Choice;

// Beeps count the write's start beep (tavo3672's boot reset, the others'
// entry), the kernel accepted, and then each writer's end rule.
const ExitRow kRows[] = {
    // tavo3672
    {"tavo3672", "NoMatch", Silent("match"), kSimulation, kProgram, kNoMatch, 1, kLinesLeft3672,
     19200},
    {"tavo3672", "No0xAA", Silent("handshake"), kSimulation, kProgram, kNo55, 2, kLinesLeft3672,
     19200},
    {"tavo3672", "KernelMissing", kNone, kMissing, kProgram, "転送ファイルがありません", 1,
     kLinesLeft3672, 19200},
    {"tavo3672", "KernelNotS3", kNone, kHeaderFirst, kProgram, kNotS3, 1, kLinesLeft3672, 19200},
    {"tavo3672", "EchoStops", Silent("kernel-echo"), kSimulation, kProgram, kErr2, 2,
     kLinesLeft3672, 19200},
    {"tavo3672", "NotErased", Silent("erase"), kSimulation, kProgram, kErr2, 2, kLinesLeft3672,
     19200},
    {"tavo3672", "NoFileChosen", kNone, kSimulation, kNothing, "FROM Write File Select", 2,
     kRunReset3672, 38400},
    {"tavo3672", "FileUnreadable", kNone, kSimulation, kMissingFile, kUnreadable, 2, kRunReset3672,
     38400},
    {"tavo3672", "NoSizeSum", Silent("size"), kSimulation, kProgram, kSizeNg, 2, kRunReset3672,
     38400},
    {"tavo3672", "NoBlockReply", Silent("block"), kSimulation, kProgram, kTimeOut, 2, kRunReset3672,
     38400},
    {"tavo3672", "BlockRefused", kRefuseFirst, kSimulation, kProgram, kWriteErr, 2, kRunReset3672,
     38400},
    {"tavo3672", "Written", kNone, kSimulation, kProgram, kDone, 3, kRunReset3672, 38400},
    {"tavo3672", "PortMissing", kNone, kSimulation, kProgram, kCannotOpen, 1, kUntouched, 0},
    // tavo3052
    {"tavo3052", "NoMatch", Silent("match"), kSimulation, kProgram, kNoMatch, 1, kEntryExitH8,
     38400},
    {"tavo3052", "No0xAA", Silent("handshake"), kSimulation, kProgram, kNo55, 2, kEntryExitH8,
     38400},
    {"tavo3052", "KernelMissing", kNone, kMissing, kProgram, "wknnnnファイルがありません", 1,
     kEntryExitH8, 38400},
    {"tavo3052", "KernelNotS3", kNone, kHeaderFirst, kProgram, kNotS3, 1, kEntryExitH8, 38400},
    {"tavo3052", "EchoStops", Silent("kernel-echo"), kSimulation, kProgram, kErr2, 2, kEntryExitH8,
     38400},
    {"tavo3052", "NotErased", Silent("erase"), kSimulation, kProgram, kErr2, 2, kEntryExitH8,
     38400},
    {"tavo3052", "NoFileChosen", kNone, kSimulation, kNothing, "FROM Write File Select", 2,
     kProgramExitH8, 38400},
    {"tavo3052", "FileUnreadable", kNone, kSimulation, kMissingFile, kUnreadable, 2, kProgramExitH8,
     38400},
    {"tavo3052", "NoSizeSum", Silent("size"), kSimulation, kProgram, kSizeNg, 2, kProgramExitH8,
     38400},
    {"tavo3052", "NoBlockReply", Silent("block"), kSimulation, kProgram, kTimeOut, 2,
     kProgramExitH8, 38400},
    {"tavo3052", "BlockRefused", kRefuseFirst, kSimulation, kProgram, kWriteErr, 2, kProgramExitH8,
     38400},
    {"tavo3052", "Written", kNone, kSimulation, kProgram, kDone, 3, kProgramExitH8, 38400},
    {"tavo3052", "PortMissing", kNone, kSimulation, kProgram, kCannotOpen, 1, kPulseThenClosed3052,
     0},
    // tavo3048
    {"tavo3048", "NoMatch", Silent("match"), kSimulation, kProgram, kNoMatch, 1, kEntryExitH8,
     38400},
    {"tavo3048", "No0xAA", Silent("handshake"), kSimulation, kProgram, kNo55, 2, kEntryExitH8,
     38400},
    {"tavo3048", "KernelMissing", kNone, kMissing, kProgram, "転送ファイルがありません", 1,
     kEntryExitH8, 38400},
    {"tavo3048", "KernelNotS3", kNone, kHeaderFirst, kProgram, kNotS3, 1, kEntryExitH8, 38400},
    {"tavo3048", "EchoStops", Silent("kernel-echo"), kSimulation, kProgram, kErr2, 2, kEntryExitH8,
     38400},
    {"tavo3048", "NotErased", Silent("erase"), kSimulation, kProgram, kErr2, 2, kEntryExitH8,
     38400},
    {"tavo3048", "NoFileChosen", kNone, kSimulation, kNothing, "FROM Write File Select", 2,
     kProgramExitH8, 38400},
    {"tavo3048", "FileUnreadable", kNone, kSimulation, kMissingFile, kUnreadable, 2, kProgramExitH8,
     38400},
    {"tavo3048", "NoSizeSum", Silent("size"), kSimulation, kProgram, kSizeNg, 2, kProgramExitH8,
     38400},
    {"tavo3048", "NoBlockReply", Silent("block"), kSimulation, kProgram, kTimeOut, 2,
     kProgramExitH8, 38400},
    {"tavo3048", "BlockRefused", kRefuseFirst, kSimulation, kProgram, kWriteErr, 2, kProgramExitH8,
     38400},
    {"tavo3048", "Written", kNone, kSimulation, kProgram, kDone, 3, kProgramExitH8, 38400},
    {"tavo3048", "PortMissing", kNone, kSimulation, kProgram, kCannotOpen, 1, kPulseThenClosed3052,
     0},
    // tavo7206: it also beeps on every failure of the program transfer and
    // on a cancelled dialog.
    {"tavo7206", "NoConnection", Silent("connect"), kSimulation, kProgram, "CPUの応答ありません", 2,
     kCheckExit7206, 38400},
    {"tavo7206", "KernelMissing", kNone, kMissing, kProgram, "wk7206xファイルがありません", 1,
     kNoKernelExit7206, 38400},
    {"tavo7206", "NotErased", Silent("erase"), kSimulation, kProgram, "ファイルトランスエラー", 2,
     kKernelExit7206, 38400},
    {"tavo7206", "NoFileChosen", kNone, kSimulation, kNothing, "書き込みファイル選択", 3,
     kKernelExit7206, 38400},
    {"tavo7206", "FileUnreadable", kNone, kSimulation, kMissingFile, kUnreadable, 2,
     kKernelExit7206, 38400},
    {"tavo7206", "NoSizeSum", Silent("size"), kSimulation, kProgram, kSizeNg, 3, kKernelExit7206,
     38400},
    {"tavo7206", "NoBlockReply", Silent("block"), kSimulation, kProgram, kTimeOut, 3,
     kKernelExit7206, 38400},
    {"tavo7206", "BlockRefused", kRefuseFirst, kSimulation, kProgram, kWriteErr, 3, kKernelExit7206,
     38400},
    {"tavo7206", "Written", kNone, kSimulation, kProgram, kDone, 3, kKernelExit7206, 38400},
    {"tavo7206", "PortMissing", kNone, kSimulation, kProgram, kCannotOpen, 2, kClosedOnly, 0},
};

class ExitPathTest : public ::testing::TestWithParam<ExitRow> {};

TEST_P(ExitPathTest, LeavesStatusBeepsLinesAndRate) {
  const ExitRow& row = GetParam();
  KernelWriteRig rig(row.deliverable);
  rig.Simulate(row.faults);
  rig.StartUp();
  if (row.kernel == kMissing) rig.session->kernelPath = (rig.dir / "none" / "wk.s").string();
  if (row.kernel == kHeaderFirst) {
    rig.UseKernel(Line('0', 0, Bytes{'w', 'k'}) + KernelText(Pattern(64)));
  }
  const Program program = MakeProgram('3', {{0x1000, Pattern(300)}});
  if (row.choice == kProgram) rig.ChooseProgram(program.text);
  if (row.choice == kNothing) rig.Choose(std::nullopt);
  if (row.choice == kMissingFile) rig.Choose((rig.dir / "gone.mot").string());
  if (row.rateAfter == 0) rig.desk.SetCheckedCom(2);  // no port behind COM2

  if (row.rateAfter == 0) {
    try {
      rig.Write();
      ADD_FAILURE() << "the process did not end";
    } catch (const ProcessEnded& end) {
      EXPECT_EQ(end.status, 0);
      // The message stays for the profile's wait before the process ends.
      const RecordingDesk::Shown* shown = rig.desk.First(kCannotOpen);
      ASSERT_NE(shown, nullptr);
      EXPECT_EQ(rig.desk.Ticks() - shown->ticks,
                static_cast<int>(rig.profile.link.openFailureWaitTicks));
    }
  } else {
    rig.Write();
    EXPECT_FALSE(rig.session->state.WriteInProgress);
    EXPECT_FALSE(rig.session->state.WriteHandlerActive);
    EXPECT_EQ(rig.com1.HostSettings().BaudRate, row.rateAfter);
  }

  EXPECT_EQ(rig.desk.Status(), row.status) << rig.Log();
  EXPECT_EQ(rig.desk.Beeps(), row.beeps);
  // Where the port cannot be opened the tail is the whole trace.
  EXPECT_EQ(row.rateAfter == 0 ? rig.Trace() : rig.TraceTail(row.tail.size()), row.tail);
  if (row.status == std::string_view(kDone)) {
    EXPECT_TRUE(std::equal(program.image.begin(), program.image.end(), rig.board->Flash().begin()));
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, ExitPathTest, ::testing::ValuesIn(kRows), [](const auto& info) {
  return std::string(info.param.deliverable) + "_" + info.param.condition;
});

}  // namespace
}  // namespace tavo::testing
