// The two windows of a program wired as its entry wires them, on the test
// desk's virtual clock, against a simulated board on an in-memory COM1: what
// the user is told is what happened on the line and in the flash.
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "monitor/forms/tform2.h"
#include "platform/comm/memory_port.h"
#include "shell/forms/tform1.h"
#include "shell/pass_through_load.h"
#include "sim/board.h"
#include "sim/memory_attachment.h"
#include "sim/user_program.h"
#include "srec/program_image.h"
#include "tests/forms/form_test_support.h"
#include "tests/support/line_trace.h"
#include "tests/support/test_desk.h"

namespace tavo::testing {
namespace {

using Trace = std::vector<std::string>;

const std::string kSourceDir = TAVO_SOURCE_DIR;
const std::string kProgram = kSourceDir + "/examples/hello_s1.mot";

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The image a write of kProgram puts at the start of the flash.
std::string ImageOf(const WriterProfile& profile) {
  const ProgramImageResult r =
      ReadProgramImage(ReadText(kProgram), profile.srec, ImageTailLength(profile), [] {});
  return {r.image.storage.begin(), r.image.storage.begin() + r.image.count};
}

class ProgramOnSimulatedBoard : public ::testing::Test {
 protected:
  // The program `deliverable` on a simulated `board` behind COM1; `options`
  // are the board's settings and faults.
  void Start(const char* deliverable, const char* board,
             std::vector<std::pair<std::string, std::string>> options = {}) {
    std::string error;
    sim = sim::MakeBoard(board, error);
    ASSERT_TRUE(sim) << error;
    ASSERT_EQ(sim->SetOption("erase-time", "300ms"), "");
    for (const auto& [name, value] : options) ASSERT_EQ(sim->SetOption(name, value), "");
    wire = std::make_unique<sim::MemoryAttachment>(*sim, com1, clock);
    opener.Add("COM1", com1);
    form = std::make_unique<TForm1>(*FindProfile(deliverable), dir.Slash(),
                                    TForm1::Services{&desk, &opener});
    monitor = std::make_unique<TForm2>(form->Session());
    form->SetMonitorHooks(monitor->Hooks());
    desk.SetChooser([this](const FileFilter&, bool) { return chosen; });
    form->show();
  }

  QPushButton* MonitorButton(const std::string& name) const {
    return monitor->findChild<QPushButton*>(QString::fromStdString(name));
  }
  QString Memo1() const { return monitor->findChild<QPlainTextEdit*>("Memo1")->toPlainText(); }
  bool Told(const std::string& status) const {
    const auto& seen = desk.StatusHistory();
    return std::find(seen.begin(), seen.end(), status) != seen.end();
  }
  std::string FlashStart(size_t length) const {
    return {sim->Flash().begin(), sim->Flash().begin() + static_cast<std::ptrdiff_t>(length)};
  }
  void RunTicks(uint32_t ticks) { WaitTicks(form->Session().link, ticks); }
  // The file dialog of the load chooses the program and has `press` run
  // inside the first pump of the stream that follows.
  void PressWhileTheLoadStreams(std::function<void()> press) {
    desk.SetChooser([this, press](const FileFilter&, bool) {
      desk.At(desk.Now(), [this, press] {
        ++presses;
        press();
      });
      return chosen;
    });
  }

  ScratchDir dir;
  VirtualClock clock;
  TestDesk desk{clock};
  MemoryLine com1{clock};
  MemoryPortOpener opener;
  std::unique_ptr<sim::Board> sim;
  std::unique_ptr<sim::MemoryAttachment> wire;
  std::unique_ptr<TForm1> form;
  std::unique_ptr<TForm2> monitor;
  std::optional<std::string> chosen = kProgram;
  int presses = 0;
};

TEST_F(ProgramOnSimulatedBoard, WriteButtonDuringALoadIsRefused) {
  // The write's program selection would go unanswered; inside the load its
  // failure used to be replaced by the load's success text.
  Start("tavo1653", "1653", {{"silent-step", "program-select"}});
  const std::vector<uint8_t> kept(64, 0x5A);
  sim->LoadFlash(kept);
  PressWhileTheLoadStreams([this] { form->Button1->click(); });
  form->Button3->click();
  ASSERT_EQ(presses, 1);

  EXPECT_FALSE(Told(form->Profile().boot.matchingMessage));
  EXPECT_EQ(desk.Status(), form->Profile().passThrough.doneMessage);
  // The load's own opening and reset, and nothing of a write.
  EXPECT_EQ(LineTrace(com1, kLines | kRates), (Trace{"open", "@38400", "RTS+", "DTR-", "DTR+"}));
  EXPECT_EQ(FlashStart(kept.size()), std::string(kept.begin(), kept.end()));
  EXPECT_GT(sim->LastLoad().records, 0) << sim->LogText();
  EXPECT_FALSE(form->Session().state.LoadActive);
}

TEST_F(ProgramOnSimulatedBoard, LoadAndResetButtonsDuringAWriteAreRefused) {
  Start("tavo1653", "1653");
  const WriterProfile& profile = form->Profile();
  QPushButton* cpuReset = MonitorButton(profile.monitor.resetButtons.front().name);
  ASSERT_NE(cpuReset, nullptr);
  // Pressed while the chip erases, and again while the blocks go out.
  for (auto when : {500ms, 1000ms}) {
    desk.At(when, [this, cpuReset] {
      ++presses;
      form->Button3->click();
      cpuReset->click();
    });
  }
  form->Button1->click();
  ASSERT_EQ(presses, 2) << "both inside the write";

  EXPECT_EQ(desk.Status(), profile.boot.doneMessage);
  EXPECT_FALSE(Told(profile.passThrough.doneMessage));
  EXPECT_EQ(sim->LastLoad().records, 0) << "nothing was streamed";
  const std::string image = ImageOf(profile);
  EXPECT_EQ(FlashStart(image.size()), image) << sim->LogText();
  EXPECT_FALSE(form->Session().state.WriteInProgress);
}

// A runaway load of a large file can be stopped: the loader is left with
// whole lines, the status says the load stopped, then the board is reset.
class ResetDuringALoad : public ProgramOnSimulatedBoard,
                         public ::testing::WithParamInterface<const char*> {};

TEST_P(ResetDuringALoad, StopsItAtALineEndThenResets) {
  Start(GetParam(), GetParam() + 4);
  QPushButton* reset = MonitorButton(form->Profile().monitor.resetButtons.front().name);
  PressWhileTheLoadStreams([reset] { reset->click(); });
  form->Button3->click();
  ASSERT_EQ(presses, 1);

  EXPECT_EQ(desk.Status(), kLoadStoppedMessage);
  const std::vector<LineEvent>& events = com1.Events();
  const auto lastWrite = std::find_if(events.rbegin(), events.rend(), [](const LineEvent& e) {
    return e.kind == LineEvent::Kind::kWrite;
  });
  ASSERT_NE(lastWrite, events.rend());
  EXPECT_EQ(lastWrite->bytes, (std::vector<uint8_t>{0x0D, 0x0A})) << "stopped at a line end";
  // After the stream, the button's own reset and nothing else.
  Trace afterStream;
  for (auto e = lastWrite.base(); e != events.end(); ++e) {
    const bool dtr = e->kind == LineEvent::Kind::kDtr;
    const bool rts = e->kind == LineEvent::Kind::kRts;
    afterStream.push_back(dtr || rts ? std::string(dtr ? "DTR" : "RTS") + (e->level ? "+" : "-")
                                     : "other");
  }
  EXPECT_EQ(afterStream, (Trace{"RTS+", "DTR-", "DTR+"}));
  EXPECT_LE(sim->LastLoad().records, 2u) << "the rest of the file was not sent";
  EXPECT_FALSE(form->Session().state.LoadActive);
  EXPECT_FALSE(form->Session().state.ResetAfterLoad);
}

INSTANTIATE_TEST_SUITE_P(Programs, ResetDuringALoad, ::testing::Values("tavo1622", "tavo3052"),
                         [](const auto& info) { return std::string(info.param); });

// Closing the main window during a write ends the write at its next wait by
// its own failure path, within moments, and nothing is programmed after it.
class CloseDuringAWrite : public ProgramOnSimulatedBoard,
                          public ::testing::WithParamInterface<const char*> {};

TEST_P(CloseDuringAWrite, EndsItAtItsNextWait) {
  const WriterProfile& profile = *FindProfile(GetParam());
  if (profile.family == ProtocolFamily::kKernelDownload) {
    fs::copy_file(kSourceDir + "/sim/kernels/" + profile.kernel.kernelFileName,
                  dir / profile.kernel.kernelFileName);
  }
  Start(GetParam(), GetParam() + 4);
  Micros closed{};
  desk.At(desk.Now() + 200ms, [this, &closed] {
    closed = desk.Now();
    form->close();
  });
  form->Button1->click();
  ASSERT_GT(closed, Micros{}) << "closed during the write";
  EXPECT_LT(desk.Now() - closed, 1s);
  const bool inquiry = profile.family == ProtocolFamily::kInquiry;
  EXPECT_NE(desk.Status(), inquiry ? profile.boot.doneMessage : profile.kernel.doneMessage);
  EXPECT_EQ(sim->ProgrammedBytes(), 0u);
  EXPECT_FALSE(form->Session().state.WriteInProgress);
}

INSTANTIATE_TEST_SUITE_P(Programs, CloseDuringAWrite, ::testing::Values("tavo1653", "tavo3052"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(ProgramOnSimulatedBoard, CloseDuringALoadStopsItAtOnce) {
  Start("tavo3052", "3052");
  PressWhileTheLoadStreams([this] { form->close(); });
  form->Button3->click();
  ASSERT_EQ(presses, 1);
  EXPECT_EQ(desk.Status(), kLoadStoppedMessage);
  EXPECT_EQ(sim->LastLoad().records, 0u);
}

TEST_F(ProgramOnSimulatedBoard, AfterAWriteThatStoppedEarlyTheMonitorShowsTheBoardsText) {
  // No answer to the device inquiry: the write stops at its entry rate.
  Start("tavo1653", "1653", {{"silent-step", "device-inquiry"}});
  form->Button2->click();  // VIEW: the monitor is up before the write
  form->Button1->click();
  ASSERT_EQ(desk.Status(), form->Profile().boot.deviceInquiry.fail);

  MonitorButton(form->Profile().monitor.resetButtons.front().name)->click();
  RunTicks(10);
  ASSERT_EQ(sim->Running(), sim::Program::kUserProgram) << sim->LogText();
  QString banner = QString::fromStdString(sim::BannerLine(*sim));
  banner.replace("\r\n", "\n");
  EXPECT_TRUE(Memo1().contains(banner)) << Memo1().toStdString();
  EXPECT_EQ(com1.HostSettings().BaudRate, form->Profile().link.monitorBitRate);

  // VIEW after the failed write keeps the port at the monitor rate as well.
  form->Button1->click();
  form->Button2->click();
  EXPECT_EQ(com1.HostSettings().BaudRate, form->Profile().link.monitorBitRate);
}

class UnreadableProgramFile : public ProgramOnSimulatedBoard,
                              public ::testing::WithParamInterface<const char*> {};

TEST_P(UnreadableProgramFile, IsNamedWithTheReason) {
  const WriterProfile& profile = *FindProfile(GetParam());
  if (profile.family == ProtocolFamily::kKernelDownload) {
    fs::copy_file(kSourceDir + "/sim/kernels/" + profile.kernel.kernelFileName,
                  dir / profile.kernel.kernelFileName);
  }
  Start(GetParam(), GetParam() + 4);
  fs::create_directories(dir / "prog.mot");  // a folder where a file was expected
  chosen = (dir / "prog.mot").string();
  form->Button1->click();
  EXPECT_EQ(desk.Status(), "Cannot read prog.mot: is a directory");
  EXPECT_EQ(sim->ProgrammedBytes(), 0u) << "erased, and nothing written";
  EXPECT_FALSE(form->Session().state.WriteInProgress);
}

INSTANTIATE_TEST_SUITE_P(Families, UnreadableProgramFile, ::testing::Values("tavo1653", "tavo3052"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(ProgramOnSimulatedBoard, AnUpperCaseKernelFileIsFound) {
  fs::copy_file(kSourceDir + "/sim/kernels/wk3052.s", dir / "WK3052.S");
  Start("tavo3052", "3052");
  form->Button1->click();
  const WriterProfile& profile = form->Profile();
  EXPECT_EQ(desk.Status(), profile.kernel.doneMessage);
  const std::string image = ImageOf(profile);
  EXPECT_EQ(FlashStart(image.size()), image) << sim->LogText();
}

// The system's own port opener: what it says of a port that does not open.
class PortThatDoesNotOpen : public ::testing::TestWithParam<const char*> {};

TEST_P(PortThatDoesNotOpen, WriteLoadAndViewSayWhichPortAndWhyAtOnceAndTouchNothing) {
  ScratchDir dir;
  dir.Write("comports.conf", "COM1 = /nonexistent/tty1\nCOM2 = rfc2217://127.0.0.1:1\n");
  VirtualClock clock;
  TestDesk desk{clock};
  TForm1 form(*FindProfile(GetParam()), dir.Slash(), TForm1::Services{&desk, nullptr});
  TForm2 monitor(form.Session());
  form.SetMonitorHooks(monitor.Hooks());
  form.show();

  struct Case {
    int com;
    const char* status;
  };
  for (const Case& c :
       {Case{1, "Cannot open COM1: not there"}, Case{2, "Cannot open COM2: no server answers"}}) {
    desk.SetCheckedCom(c.com);
    const int ticks = desk.Ticks();
    form.Button1->click();
    EXPECT_EQ(desk.Status(), c.status);
    EXPECT_LE(desk.Ticks() - ticks, 2) << "no time-out is waited out";
    EXPECT_FALSE(form.Session().state.WriteInProgress);
    desk.SetStatus("");
    if (form.Button3 != nullptr) {
      form.Button3->click();
      EXPECT_EQ(desk.Status(), c.status);
      desk.SetStatus("");
    }
    form.Button2->click();
    EXPECT_EQ(desk.Status(), c.status);
    EXPECT_TRUE(monitor.isVisible());
  }
}

INSTANTIATE_TEST_SUITE_P(Families, PortThatDoesNotOpen,
                         ::testing::Values("tavo1653", "tavo3052", "tavo7206"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace tavo::testing

int main(int argc, char** argv) { return tavo::testing::RunWindowTests(argc, argv); }
