#include "shell/pass_through_load.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/comm/memory_port.h"
#include "srec/pass_through.h"
#include "tests/support/case_name.h"
#include "tests/support/test_desk.h"

namespace tavo::testing {
namespace {

using ::tavo::testing::PrintTo;  // case names, not byte dumps

namespace fs = std::filesystem;
using Trace = std::vector<std::string>;

// An S7 record stands before the S9 one, so that the file also exercises profiles whose stream
// stops at S7.
const std::string kProgram =
    "S00600004844521B\r\n"
    "S1070000010203F2\r\n"
    "S70500000000FA\r\n"
    "S9030000FC\r\n";

class PassThroughLoadTest : public ::testing::Test {
 protected:
  // Called by the test and not from SetUp(), because the deliverable differs from test to test.
  void Start(const char* deliverable) {
    profile = FindProfile(deliverable);
    session.emplace(*profile, desk, opener);
    // Ticks drive the session's countdown; the empty second argument means no monitor step runs.
    desk.SetTickHandler([this] { TimerStep(session->state, {}); });
    opener.Add("COM1", com1);
    OpenPort(session->link, "COM1", 38400);
    // Opening the port leaves events of its own. Dropping them lets Lines() and WriteSizes()
    // report only what the load does.
    com1.ClearEvents();
    file = fs::temp_directory_path() / ("tavo-load-" + std::to_string(getpid()) + ".mot");
    std::ofstream(file, std::ios::binary) << kProgram;
    // Reads `chosen` when the dialog is shown, so a test can change it after Start(). It also
    // notes the filter and read-only state that the loader offered.
    desk.SetChooser([this](const FileFilter& filter, bool readOnly) -> std::optional<std::string> {
      offeredPatterns = filter.patterns;
      offeredReadOnly = readOnly;
      return chosen;
    });
    chosen = file.string();
    loader.emplace(*session);
  }
  ~PassThroughLoadTest() override { fs::remove(file); }

  // Keeps the order of the DTR and RTS changes, as the order decides whether and how the board is
  // reset. Other events are skipped.
  Trace Lines() const {
    Trace out;
    for (const LineEvent& e : com1.Events()) {
      if (e.kind == LineEvent::Kind::kDtr) out.push_back(e.level ? "DTR+" : "DTR-");
      if (e.kind == LineEvent::Kind::kRts) out.push_back(e.level ? "RTS+" : "RTS-");
    }
    return out;
  }
  std::vector<size_t> WriteSizes() const {
    std::vector<size_t> out;
    for (const LineEvent& e : com1.Events()) {
      if (e.kind == LineEvent::Kind::kWrite) out.push_back(e.bytes.size());
    }
    return out;
  }

  VirtualClock clock;
  TestDesk desk{clock};
  MemoryLine com1{clock};
  MemoryPortOpener opener;
  const WriterProfile* profile = nullptr;
  // Optional because the profile is known only in Start(). The loader is built on the session and
  // must be declared after it, so that it is destroyed first.
  std::optional<WriterSession> session;
  std::optional<PassThroughLoader> loader;
  fs::path file;
  std::optional<std::string> chosen;
  std::string offeredPatterns;
  bool offeredReadOnly = false;
};

struct LoadCase {
  const char* deliverable;
  Trace reset;
  bool clearsBusyFlag;
};

class PassThroughLoadByDeliverable : public PassThroughLoadTest,
                                     public ::testing::WithParamInterface<LoadCase> {};

TEST_P(PassThroughLoadByDeliverable, ResetsThenStreamsTheChosenFileAndReportsItsEnd) {
  const LoadCase& c = GetParam();
  Start(c.deliverable);
  session->state.WriteInProgress = true;
  loader->LoadProgram();

  EXPECT_EQ(Lines(), c.reset);
  EXPECT_EQ(session->state.WriteInProgress, !c.clearsBusyFlag);
  EXPECT_EQ(offeredPatterns, ParseFileFilter(profile->window.openDialog.filter).patterns);
  EXPECT_EQ(offeredReadOnly, profile->window.openDialog.readOnlyChecked);
  EXPECT_EQ(com1.BoardTakeReceived(), PassThroughBytes(kProgram, profile->srec));
  for (size_t size : WriteSizes()) EXPECT_LE(size, kPassThroughMaxGroup);
  EXPECT_EQ(desk.StatusHistory(), (Trace{"ファイル転送中です", "ファイル転送終了しました"}));
  EXPECT_EQ(desk.Beeps(), 1);
  EXPECT_FALSE(loader->Running());
  EXPECT_TRUE(com1.HostOpen()) << "the port stays open afterwards";
}

// Sampled: a board of each load reset (the H8 boards' and the SH7206 board's
// loader reset), with the load's own lines written out.
INSTANTIATE_TEST_SUITE_P(
    SampledResets, PassThroughLoadByDeliverable,
    ::testing::Values(LoadCase{"tavo1653", {"RTS+", "DTR-", "DTR+"}, true},
                      LoadCase{"tavo3052", {"RTS+", "DTR-", "DTR+"}, true},
                      LoadCase{"tavo7206", {"DTR-", "RTS+", "DTR+", "RTS+"}, false}),
    [](const auto& info) { return std::string(info.param.deliverable); });

TEST_F(PassThroughLoadTest, CancelledDialogLeavesTheBoardResetAndSaysNothing) {
  Start("tavo3052");
  chosen.reset();
  loader->LoadProgram();
  EXPECT_EQ(Lines(), (Trace{"RTS+", "DTR-", "DTR+"}));
  EXPECT_TRUE(WriteSizes().empty());
  EXPECT_TRUE(desk.StatusHistory().empty());
  EXPECT_EQ(desk.Beeps(), 0);
}

TEST_F(PassThroughLoadTest, UnreadableFileIsNamedWithItsReasonAndNothingIsSent) {
  Start("tavo3048");
  chosen = file.string() + ".missing";
  loader->LoadProgram();
  EXPECT_TRUE(WriteSizes().empty());
  EXPECT_EQ(desk.StatusHistory(),
            (Trace{"ファイル転送中です", "Cannot read " + file.filename().string() +
                                             ".missing: No such file or directory"}));
  EXPECT_EQ(desk.Beeps(), 0);
}

TEST_F(PassThroughLoadTest, WithNoPortOpenTheLoadOpensTheSelectedOneOrSaysWhyNot) {
  Start("tavo1653");
  session->port.handle.Close();
  loader->LoadProgram();
  EXPECT_EQ(com1.BoardTakeReceived(), PassThroughBytes(kProgram, profile->srec));
  EXPECT_EQ(session->port.settings.BaudRate, profile->link.monitorBitRate);

  // COM2 stands for nothing: said at once, and nothing else happens; not
  // even after a start-up opening made other failed openings fatal.
  session->port.handle.Close();
  com1.ClearEvents();
  desk.SetCheckedCom(2);
  session->state.ExitOnOpenFailure = true;
  EXPECT_NO_THROW(loader->LoadProgram());
  EXPECT_TRUE(com1.Events().empty());
  EXPECT_EQ(desk.Status().rfind("Cannot open COM2: ", 0), 0u) << desk.Status();
}

TEST_F(PassThroughLoadTest, SoundOffLoadsWithoutBeep) {
  Start("tavo1622");
  desk.SetSound(false);
  loader->LoadProgram();
  EXPECT_EQ(desk.Status(), "ファイル転送終了しました");
  EXPECT_EQ(desk.Beeps(), 0);
}

TEST_F(PassThroughLoadTest, SecondPressDuringTheStreamIsRefused) {
  Start("tavo1653");
  int nested = 0;
  desk.SetChooser([this, &nested](const FileFilter&, bool) -> std::optional<std::string> {
    // A press inside the stream's first pump.
    desk.At(desk.Now(), [this, &nested] {
      ++nested;
      loader->LoadProgram();
    });
    return file.string();
  });
  loader->LoadProgram();
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(Lines(), (Trace{"RTS+", "DTR-", "DTR+"})) << "one reset only";
  EXPECT_EQ(com1.BoardTakeReceived(), PassThroughBytes(kProgram, profile->srec));

  loader->LoadProgram();  // a later press loads again
  EXPECT_EQ(com1.BoardTakeReceived(), PassThroughBytes(kProgram, profile->srec));
}

}  // namespace
}  // namespace tavo::testing
