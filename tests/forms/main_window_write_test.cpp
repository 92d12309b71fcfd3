// Whole writes and a pass-through load through the window, against the
// board simulator served over RFC 2217 on loopback, in real time: the port
// map beside the window's executable directory points COM1 at it.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "shell/forms/tform1.h"
#include "srec/program_image.h"
#include "tests/forms/form_test_support.h"
#include "tests/support/case_name.h"
#include "tests/support/skip_unless.h"

namespace tavo::testing {
namespace {

using ::tavo::testing::PrintTo;  // case names, not byte dumps

const std::string kSourceDir = TAVO_SOURCE_DIR;
const std::string kProgram = kSourceDir + "/examples/hello_s1.mot";

// tavo-sim for one board; stopping it writes its flash file.
class SimServer {
 public:
  SimServer(const std::string& board, const fs::path& flashOut) {
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(
        TAVO_SIM_EXE,
        {"--board", QString::fromStdString(board), "--listen", "127.0.0.1:0", "--flash-out",
         QString::fromStdString(flashOut.string()), "--erase-time", "300ms"});
    while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
    }
    url_ = QString::fromUtf8(process_.readLine()).trimmed().toStdString();
  }
  ~SimServer() { Stop(); }

  const std::string& Url() const { return url_; }
  // On Windows tavo-sim, a console program, gets no close message: terminate()
  // would only wait out the whole limit. Its flash file is written when the
  // port closes, so it is ended there at once.
  void Stop() {
    if (process_.state() == QProcess::NotRunning) return;
#ifdef _WIN32
    process_.kill();
#else
    process_.terminate();
#endif
    process_.waitForFinished(10000);
  }

 private:
  QProcess process_;
  std::string url_;
};

class MainWindowWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVO_SKIP_UNLESS(::tavo::testing::IsProgram(TAVO_SIM_EXE), "the board simulator is not built");
  }

  // The window of `deliverable` with COM1 on a simulated `board`.
  TForm1& Start(const char* deliverable, const std::string& board) {
    sim = std::make_unique<SimServer>(board, dir / "flash.bin");
    EXPECT_TRUE(sim->Url().starts_with("rfc2217://")) << sim->Url();
    dir.Write("comports.conf", "COM1 = " + sim->Url() + "\n");
    form = std::make_unique<TForm1>(*FindProfile(deliverable), dir.Slash());
    form->Desk().SetChooser([](const FileFilter&, bool) { return std::optional(kProgram); });
    // What a person watching would see: the status line at every tick, and
    // the progress bar.
    QObject::connect(form->Timer1, &QTimer::timeout, [this] {
      const std::string now = form->Label3->text().toStdString();
      if (seen.empty() || seen.back() != now) seen.push_back(now);
    });
    QObject::connect(form->ProgressBar1, &QProgressBar::valueChanged,
                     [this](int value) { progressSeen = std::max(progressSeen, value); });
    form->show();
    return *form;
  }

  // What the board's flash holds once the simulator has written it out: it
  // does so, whole, when the window closes the port.
  std::string FlashAfterwards() {
    const fs::path file = dir / "flash.bin";
    std::error_code ignored;
    fs::remove(file, ignored);  // an earlier closing's
    QFileSystemWatcher watcher({QString::fromStdString(dir.Path().string())});
    QEventLoop written;
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, [&] {
      if (fs::exists(file)) written.quit();
    });
    QTimer::singleShot(30000, &written, &QEventLoop::quit);  // a failsafe only
    form.reset();                                            // closes the port
    if (!fs::exists(file)) written.exec();
    sim->Stop();
    return dir.Read("flash.bin");
  }

  bool Seen(const std::string& status) const {
    return std::find(seen.begin(), seen.end(), status) != seen.end();
  }

  ScratchDir dir;
  std::unique_ptr<SimServer> sim;
  std::unique_ptr<TForm1> form;
  std::vector<std::string> seen;
  int progressSeen = 0;
};

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ImageOf(const WriterProfile& profile) {
  const ProgramImageResult r =
      ReadProgramImage(ReadText(kProgram), profile.srec, ImageTailLength(profile), [] {});
  return {r.image.storage.begin(), r.image.storage.begin() + r.image.count};
}

struct WriteCase {
  const char* deliverable;
  const char* board;
  const char* kernelFile;  // copied beside the executable; nullptr: none
};

class WholeWriteTest : public MainWindowWriteTest,
                       public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WholeWriteTest, WriteButtonPutsTheProgramIntoTheBoardsFlash) {
  const WriteCase& c = GetParam();
  if (c.kernelFile != nullptr) {
    fs::copy_file(kSourceDir + "/sim/kernels/" + c.kernelFile, dir / c.kernelFile);
  }
  TForm1& shown = Start(c.deliverable, c.board);
  const WriterProfile& profile = shown.Profile();
  const bool inquiry = profile.family == ProtocolFamily::kInquiry;
  const std::string done = inquiry ? profile.boot.doneMessage : profile.kernel.doneMessage;
  const std::string erasing =
      inquiry ? profile.boot.eraseStartMessage : profile.kernel.erasingMessage;

  shown.Button1->click();

  EXPECT_EQ(shown.Label3->text().toStdString(), done);
  EXPECT_TRUE(Seen(erasing)) << "the erase takes several ticks";
  EXPECT_GT(progressSeen, 0);
  EXPECT_EQ(shown.ProgressBar1->value(), shown.ProgressBar1->maximum());
  EXPECT_FALSE(shown.Session().state.WriteInProgress);

  const std::string image = ImageOf(profile);
  ASSERT_FALSE(image.empty());
  const std::string flash = FlashAfterwards();
  ASSERT_GE(flash.size(), image.size());
  EXPECT_EQ(flash.substr(0, image.size()), image);
}

INSTANTIATE_TEST_SUITE_P(Families, WholeWriteTest,
                         ::testing::Values(WriteCase{"tavo1653", "1653", nullptr},
                                           WriteCase{"tavo3052", "3052", "wk3052.s"}),
                         [](const auto& info) { return std::string(info.param.deliverable); });

// A program whose parameter file lives in another folder (the Windows
// fallback to %APPDATA%) finds its write kernel beside the program; with the
// kernel in neither folder, the status line's tooltip names both.
TEST_F(MainWindowWriteTest, WriteKernelBesideTheProgramIsFoundAfterTheProgramsFolder) {
  ScratchDir beside;
  TForm1& shown = Start("tavo3052", "3052");
  shown.AlsoReadFrom(beside.Slash());
  shown.Button1->click();
  const KernelWriteProfile& k = shown.Profile().kernel;
  EXPECT_EQ(shown.Label3->text().toStdString(), k.kernelMissingMessage);
  const std::string named = shown.Label3->toolTip().toStdString();
  EXPECT_NE(named.find(dir.Slash()), std::string::npos) << named;
  EXPECT_NE(named.find(beside.Slash()), std::string::npos) << named;

  fs::copy_file(kSourceDir + "/sim/kernels/" + k.kernelFileName, beside / k.kernelFileName);
  shown.Button1->click();
  EXPECT_EQ(shown.Label3->text().toStdString(), k.doneMessage);
}

// The records a loader takes from an S1 file (all but the header) and their
// data bytes.
std::pair<int, int> RecordsAndBytes(const std::string& text) {
  int records = 0;
  int bytes = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < 4 || line[0] != 'S' || line[1] == '0') continue;
    ++records;
    if (line[1] == '1') bytes += std::stoi(line.substr(2, 2), nullptr, 16) - 3;
  }
  return {records, bytes};
}

TEST_F(MainWindowWriteTest, LoadButtonStreamsTheFileToTheBoardsLoader) {
  // A remembered port: the start-up opening puts it at the loader's rate.
  dir.Write("tavo3052.par", "113");
  TForm1& shown = Start("tavo3052", "3052");
  ASSERT_TRUE(shown.Session().port.handle.IsValid());
  ASSERT_NE(shown.Button3, nullptr);

  shown.Button3->click();
  EXPECT_EQ(shown.Label3->text().toStdString(), "ファイル転送終了しました");

  // The board's loader reports what it took; nothing else reads the port.
  std::string received;
  PortHandle& port = shown.Session().port.handle;
  const QDeadlineTimer failsafe(20000);
  while (received.find(" BYTES\r\n", received.find("LOADED")) == std::string::npos &&
         !failsafe.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    uint32_t queued = 0;
    port.QueuedCount(queued);
    std::vector<uint8_t> bytes(queued);
    uint32_t got = 0;
    port.Read(bytes, got);
    received.append(bytes.begin(), bytes.begin() + got);
  }
  const auto [records, bytes] = RecordsAndBytes(ReadText(kProgram));
  EXPECT_NE(received.find("LOADED " + std::to_string(records) + " RECORDS, " +
                          std::to_string(bytes) + " BYTES\r\n"),
            std::string::npos)
      << received;
}

}  // namespace
}  // namespace tavo::testing

int main(int argc, char** argv) { return tavo::testing::RunWindowTests(argc, argv); }
