#include "apps/tavo/multi_write.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "apps/tavo/events.h"
#include "apps/tavo/image_digest.h"
#include "apps/tavo/json_report.h"
#include "apps/tavo/live_view.h"
#include "apps/tavo/write_checks.h"
#include "platform/comm/system_opener.h"
#include "platform/console.h"
#include "platform/file_bytes.h"
#include "platform/real_time_pump.h"
#include "platform/stop_requests.h"
#include "shell/writer_session.h"

namespace tavo {

namespace {

using SteadyTime = std::chrono::steady_clock;
using WallTime = std::chrono::system_clock;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitPortUnavailable = 3;
constexpr auto kRedrawPeriod = std::chrono::milliseconds(250);
// How often a retry's pause looks whether the run was stopped.
constexpr auto kPauseSlice = std::chrono::milliseconds(50);
constexpr int kPercent = 100;
constexpr size_t kDefaultColumns = 80;
constexpr size_t kDefaultRows = 24;
constexpr std::string_view kStopped = "stopped";

// Stop signals so far, counted by the signal handler: at the first, every
// board's next byte wait ends at once; at the second, the run no longer waits
// for boards still closing.
std::atomic<int> stopSignals{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnStopRequest(OutsideRequest) { ++stopSignals; }

bool Stopped() { return stopSignals.load() > 0; }

// One board of the run. The mutex of the run guards everything but bytesSent.
struct Board {
  std::string port;
  std::string status;
  int32_t position = 0;
  int32_t maximum = 0;
  std::atomic<uint64_t> bytesSent{0};
  SteadyTime::time_point start;
  SteadyTime::time_point end;
  bool started = false;
  bool done = false;
  bool endedForGood = false;  // a fatal opening: no retry (the session's EndOfProgram)
  WriteOutcome outcome{OutcomeKind::kCancelled, WriteStep::kNone, 0, {}};
  std::vector<WriteOutcome> tries;
  CheckResult checked;  // of the last write
};

struct Run {
  const MultiWriteOptions& options;
  const ProgramImageResult& image;
  std::vector<std::unique_ptr<Board>> boards;
  std::mutex mutex;
  std::condition_variable changed;
  size_t finished = 0;
  size_t portWidth = 0;

  // A plain line a status change when the output is not a terminal.
  void Line(const Board& b, const std::string& text) const {
    if (options.events != nullptr) return options.events->Line(b.port, text);
    if (options.live) return;
    std::fprintf(stdout, "%s: %s\n", b.port.c_str(), text.c_str());
    std::fflush(stdout);
  }
};

// Counts what the writer sends, for the live line and the report.
class CountingPort : public CommPort {
 public:
  CountingPort(std::unique_ptr<CommPort> inner, std::atomic<uint64_t>& sent)
      : inner_(std::move(inner)), sent_(sent) {}
  bool GetSettings(PortSettings& out) override { return inner_->GetSettings(out); }
  bool SetSettings(const PortSettings& s) override { return inner_->SetSettings(s); }
  bool SetQueueSizes(uint32_t in, uint32_t out) override { return inner_->SetQueueSizes(in, out); }
  bool PurgeReceive() override { return inner_->PurgeReceive(); }
  bool QueuedCount(uint32_t& count) override { return inner_->QueuedCount(count); }
  bool Read(std::span<uint8_t> buffer, uint32_t& got) override { return inner_->Read(buffer, got); }
  bool Write(std::span<const uint8_t> bytes) override {
    const bool ok = inner_->Write(bytes);
    if (ok) sent_ += bytes.size();
    return ok;
  }
  bool SetDtr(bool on) override { return inner_->SetDtr(on); }
  bool SetRts(bool on) override { return inner_->SetRts(on); }
  bool WaitForData(uint32_t moreThan, std::chrono::microseconds timeout) override {
    return inner_->WaitForData(moreThan, timeout);
  }
  InputReadiness Readiness() const override { return inner_->Readiness(); }
  PortError LastError() const override { return inner_->LastError(); }

 private:
  std::unique_ptr<CommPort> inner_;
  std::atomic<uint64_t>& sent_;
};

// The desk's COM button stands for the board's port. The first opening takes
// the port opened before the write (so that a port that will not open is
// known before the board is touched); later ones open it anew.
class BoardOpener : public PortOpener {
 public:
  BoardOpener(PortOpener& system, Board& board) : system_(system), board_(board) {}
  void HandOver(std::unique_ptr<CommPort> port) { opened_ = std::move(port); }
  std::unique_ptr<CommPort> Open(std::string_view, std::string& error) override {
    std::unique_ptr<CommPort> port = std::move(opened_);
    if (!port) port = system_.Open(board_.port, error);
    if (!port) return nullptr;
    return std::make_unique<CountingPort>(std::move(port), board_.bytesSent);
  }

 private:
  PortOpener& system_;
  Board& board_;
  std::unique_ptr<CommPort> opened_;
};

class BoardDesk : public Desk {
 public:
  BoardDesk(Run& run, Board& board) : run_(run), board_(board) {}

  void SetCancelWait(std::function<void()> cancel) { cancelWait_ = std::move(cancel); }

  // Once the run is stopped, a wait for the board's bytes ends at this pump,
  // as its time-out would, so that the write leaves by its own exit path.
  void PumpMessages(PumpWake wake) override {
    if (Stopped() && wake.kind == PumpWake::Kind::kPortBytes) {
      if (cancelWait_) cancelWait_();
      pump_.Pump(PumpWake::None());
      return;
    }
    pump_.Pump(wake);
  }
  void SetTickHandler(std::function<void()> handler) override {
    pump_.SetTickHandler(std::move(handler));
  }
  void SetStatus(std::string_view text) override {
    std::lock_guard lock(run_.mutex);
    if (board_.status == text) return;  // every block repeats its message
    board_.status = std::string(text);
    // A stopped write leaves by its time-out path: its message is no
    // time-out of the board, and the board's end line says it was stopped.
    if (!Stopped() || text == DoneMessage(*run_.options.profile)) run_.Line(board_, board_.status);
  }
  std::string Status() const override {
    std::lock_guard lock(run_.mutex);
    return board_.status;
  }
  void SetProgressMax(int32_t max) override {
    std::lock_guard lock(run_.mutex);
    board_.maximum = max;
  }
  void SetProgressPosition(int32_t position) override {
    std::lock_guard lock(run_.mutex);
    board_.position = position;
    if (run_.options.events != nullptr) {
      run_.options.events->Progress(board_.port, position, board_.maximum, board_.bytesSent);
    }
  }
  int32_t ProgressPosition() const override {
    std::lock_guard lock(run_.mutex);
    return board_.position;
  }
  int32_t ProgressMax() const override {
    std::lock_guard lock(run_.mutex);
    return board_.maximum;
  }
  // Many boards ringing the one bell tell nothing apart.
  bool SoundChecked() const override { return false; }
  void Beep() override {}
  // The image is prepared; a write never asks for a file.
  std::optional<std::string> ChooseFile(const FileFilter&, bool) override { return std::nullopt; }
  int CheckedComButton() const override { return 1; }

  // Nothing ends the process from one board's write: a fatal opening ends
  // that write with its outcome (the session's EndOfProgram), and the
  // other boards go on.
  [[noreturn]] void EndProcess(int) override { std::abort(); }

 private:
  Run& run_;
  Board& board_;
  RealTimePump pump_;
  std::function<void()> cancelWait_;
};

// The pause before a retry on the real clock, cut short by a stop.
void PauseOnRealClock(std::chrono::milliseconds pause) {
  const auto until = SteadyTime::now() + pause;
  while (!Stopped() && SteadyTime::now() < until) {
    std::this_thread::sleep_for(
        std::min<SteadyTime::duration>(kPauseSlice, until - SteadyTime::now()));
  }
}

// One write of the board, from opening its port to the write's own end.
WriteOutcome WriteOnce(Run& run, Board& board, SystemPortOpener& system) {
  const MultiWriteOptions& o = run.options;
  std::string error;
  std::unique_ptr<CommPort> port = system.Open(board.port, error);
  if (!port) {
    std::lock_guard lock(run.mutex);
    run.Line(board, "cannot open: " + error);
    return {OutcomeKind::kNotOpened, WriteStep::kOpen, 0, error};
  }
  BoardOpener opener(system, board);
  opener.HandOver(std::move(port));
  BoardDesk desk(run, board);
  WriterSession session(*o.profile, desk, opener);
  session.kernelPath = o.kernelPath;
  session.preparedImage = &run.image;
  session.programmingRate = o.rate;
  session.checks = o.checks;
  session.state.ExitOnOpenFailure = false;  // one board's port ends no other write
  desk.SetTickHandler([&session] { TimerStep(session.state, {}); });
  desk.SetCancelWait([&session] { session.state.TickCountdown = 0; });
  const WriteOutcome outcome = WriteButtonClick(session);
  {
    std::lock_guard lock(run.mutex);
    board.checked = session.checked;
    // A port that would not open again where that is fatal: this board's
    // write ends for good, as the desktop program would.
    board.endedForGood = session.state.EndOfProgram;
  }
  return outcome;
  // The session closes the port here, as the writer's exit leaves it.
}

// The board's end, told on its plain line and kept for the summary.
void FinishBoard(Run& run, Board& board, const WriteOutcome& outcome) {
  {
    std::lock_guard lock(run.mutex);
    board.outcome = outcome;
    board.end = SteadyTime::now();
    board.done = true;
    ++run.finished;
    if (outcome.kind == OutcomeKind::kCancelled) {
      run.Line(board,
               std::string(kStopped) + (outcome.step == WriteStep::kNone
                                            ? ""
                                            : " at " + std::string(WriteStepName(outcome.step))));
    }
  }
  run.changed.notify_all();
}

// A board that a tavo elsewhere writes: its events move the board here.
class FarFeed : public FarBoardFeed {
 public:
  FarFeed(Run& run, Board& board) : run_(run), board_(board) {}
  void Status(const std::string& text) override {
    std::lock_guard lock(run_.mutex);
    board_.status = text;
    if (!Stopped()) run_.Line(board_, text);
  }
  void Progress(int32_t position, int32_t maximum, uint64_t bytesSent) override {
    std::lock_guard lock(run_.mutex);
    board_.position = position;
    board_.maximum = maximum;
    board_.bytesSent = bytesSent;
  }
  bool Stopping() const override { return Stopped(); }

 private:
  Run& run_;
  Board& board_;
};

void WriteFarBoard(Run& run, Board& board) {
  {
    std::lock_guard lock(run.mutex);
    board.start = SteadyTime::now();
    board.started = true;
  }
  FarFeed feed(run, board);
  FarResult far = run.options.far->Write(board.port, feed);
  if (Stopped() && !far.outcome.Ok()) far.outcome.kind = OutcomeKind::kCancelled;
  {
    std::lock_guard lock(run.mutex);
    board.status = far.status;
    board.tries = far.tries.empty() ? std::vector<WriteOutcome>{far.outcome} : far.tries;
    board.checked = far.checked;
    board.bytesSent = far.bytesSent;
  }
  FinishBoard(run, board, far.outcome);
}

// One board's writes, the retries and their pauses included.
void WriteBoard(Run& run, Board& board) {
  const MultiWriteOptions& o = run.options;
  if (o.far != nullptr && o.far->Owns(board.port)) return WriteFarBoard(run, board);
  SystemPortOpener system(o.folder);
  {
    std::lock_guard lock(run.mutex);
    board.start = SteadyTime::now();
    board.started = true;
  }
  WriteOutcome outcome;
  for (unsigned retry = 1;; ++retry) {
    outcome = WriteOnce(run, board, system);
    if (Stopped() && !outcome.Ok()) outcome.kind = OutcomeKind::kCancelled;
    {
      std::lock_guard lock(run.mutex);
      board.tries.push_back(outcome);
    }
    if (outcome.Ok() || outcome.kind == OutcomeKind::kCancelled || board.endedForGood ||
        retry > o.retries) {
      break;
    }
    const std::chrono::milliseconds pause = RetryPause(retry);
    {
      std::lock_guard lock(run.mutex);
      run.Line(board, "retry " + std::to_string(retry) + " of " + std::to_string(o.retries) +
                          " in " + std::to_string(pause.count() / 1000) + " s after " +
                          DescribeOutcome(outcome));
    }
    o.pauseBeforeRetry(pause);
    if (Stopped()) {
      outcome = {OutcomeKind::kCancelled, WriteStep::kNone, 0, {}};
      break;
    }
  }
  FinishBoard(run, board, outcome);
}

double Seconds(const Board& b, SteadyTime::time_point now) {
  if (!b.started) return 0;
  const auto until = b.done ? b.end : now;
  return std::chrono::duration<double>(until - b.start).count();
}

void TerminalSize(size_t& rows, size_t& columns) {
  rows = ConsoleRows(kDefaultRows);
  columns = ConsoleColumns(kDefaultColumns);
}

std::string StoppedText(const WriteOutcome& o) {
  if (o.step == WriteStep::kNone) return std::string(kStopped);
  return std::string(kStopped) + " at " + std::string(WriteStepName(o.step));
}

// The live view's picture of a board; the run's mutex is held.
LiveBoard LiveOf(const Board& b, SteadyTime::time_point now) {
  LiveBoard live;
  live.port = b.port;
  live.percent =
      b.maximum > 0
          ? static_cast<int>(std::clamp(b.position, 0, b.maximum) * int64_t{kPercent} / b.maximum)
          : 0;
  const double seconds = Seconds(b, now);
  live.bytesPerSecond = seconds > 0 ? static_cast<double>(b.bytesSent) / seconds : 0;
  live.retries = b.tries.empty() || b.done ? 0 : static_cast<unsigned>(b.tries.size());
  live.text = b.status;
  if (!b.done) {
    if (Stopped()) live.text = "stopping";
  } else if (b.outcome.Ok()) {
    live.state = LiveBoard::State::kWritten;
  } else if (b.outcome.kind == OutcomeKind::kCancelled) {
    live.state = LiveBoard::State::kStopped;
    live.text = StoppedText(b.outcome);
  } else {
    live.state = LiveBoard::State::kFailed;
  }
  return live;
}

void Redraw(Run& run, LiveView& view) {
  size_t rows = 0;
  size_t columns = 0;
  TerminalSize(rows, columns);
  const auto now = SteadyTime::now();
  std::vector<LiveBoard> boards;
  boards.reserve(run.boards.size());
  for (const auto& b : run.boards) boards.push_back(LiveOf(*b, now));
  std::fputs(view.Frame(boards, rows, columns).c_str(), stdout);
  std::fflush(stdout);
}

uint64_t AcknowledgedBytes(const WriterProfile& p, uint32_t count, const WriteOutcome& o) {
  // A check after the end frame found what was acknowledged wrong, not missing.
  if (o.Ok() || o.step == WriteStep::kEndFrame || o.step == WriteStep::kSumCheck ||
      o.step == WriteStep::kReadBack) {
    return count;
  }
  if (o.step != WriteStep::kDataBlocks || o.block == 0) return 0;
  const uint32_t block =
      p.family == ProtocolFamily::kInquiry ? p.boot.blockSize : ImageTailLength(p);
  return std::min<uint64_t>(uint64_t{o.block - 1} * block, count);
}

std::string RateText(const MultiWriteOptions& o) {
  return o.rate ? " at " + std::to_string(o.rate->requested) + " bit/s" : "";
}

std::string ResultText(const Board& b, const MultiWriteOptions& o) {
  if (b.outcome.kind == OutcomeKind::kCancelled) return StoppedText(b.outcome);
  if (b.outcome.Ok() && b.checked.unitsSkipped > 0) {
    return b.status + RateText(o) + " (" + std::to_string(b.checked.unitsSkipped) +
           " blank units skipped)";
  }
  if (b.outcome.Ok()) return b.status + RateText(o);
  return b.status + (b.status.empty() ? "" : " ") + "(" + DescribeOutcome(b.outcome) + ")" +
         RateText(o);
}

void PrintSummary(const Run& run, uint32_t crc) {
  const auto now = SteadyTime::now();
  // The result goes last: a failure's reason may be long.
  std::printf("\n%s  %8s  %-8s  %s\n", PadTo("PORT", run.portWidth).c_str(), "SECONDS", "CRC-32",
              "RESULT");
  char crcText[16];
  std::snprintf(crcText, sizeof crcText, "%08X", crc);
  size_t ok = 0;
  size_t stopped = 0;
  for (const auto& b : run.boards) {
    ok += b->outcome.Ok() ? 1 : 0;
    stopped += b->outcome.kind == OutcomeKind::kCancelled ? 1 : 0;
    std::printf("%s  %8.1f  %-8s  %s\n", PadTo(b->port, run.portWidth).c_str(), Seconds(*b, now),
                b->outcome.Ok() ? crcText : "-", ResultText(*b, run.options).c_str());
  }
  const size_t failed = run.boards.size() - ok - stopped;
  std::printf("%zu of %zu boards written", ok, run.boards.size());
  if (failed > 0) std::printf(", %zu failed", failed);
  if (stopped > 0) std::printf(", %zu stopped before the end", stopped);
  std::printf("%s\n", Stopped() ? " (the run was stopped)" : "");
  std::fflush(stdout);
}

struct ImageFacts {
  uint32_t size = 0;
  uint32_t crc = 0;
  std::string sha256;
};

RunReport MakeReport(const Run& run, const ImageFacts& image, WallTime::time_point started,
                     int status) {
  const MultiWriteOptions& o = run.options;
  RunReport report;
  report.version = o.version;
  report.started = started;
  report.finished = WallTime::now();
  report.chip = o.profile->deliverable.substr(std::string_view("tavo").size());
  report.file = o.file;
  report.imageSize = image.size;
  report.imageSha256 = image.sha256;
  report.imageCrc32 = image.crc;
  report.cancelled = Stopped();
  report.exitStatus = status;
  const auto now = SteadyTime::now();
  for (const auto& b : run.boards) {
    const bool stopped = b->outcome.kind == OutcomeKind::kCancelled;
    report.boards.push_back({b->port, b->outcome, stopped ? std::string(kStopped) : b->status,
                             AcknowledgedBytes(*o.profile, image.size, b->outcome), b->bytesSent,
                             Seconds(*b, now), b->tries, o.rate ? o.rate->requested : 0,
                             std::string(VerifyModeName(b->checked.verified)),
                             b->checked.unitsSkipped});
  }
  return report;
}

// The summary and the report; returns the exit status. The run's mutex is
// held or every board's thread has ended.
int FinishRun(const Run& run, const ImageFacts& image, WallTime::time_point started) {
  std::vector<WriteOutcome> outcomes;
  for (const auto& b : run.boards) outcomes.push_back(b->outcome);
  int status = RunExitStatus(outcomes);
  if (run.options.events != nullptr) {
    run.options.events->Finished(MakeReport(run, image, started, status));
  } else {
    PrintSummary(run, image.crc);
  }
  if (run.options.report != nullptr) {
    const std::string written =
        run.options.report->Commit(RunReportJson(MakeReport(run, image, started, status)));
    if (!written.empty()) {
      std::fprintf(stderr, "tavo: cannot write the report %s: %s\n",
                   run.options.report->Path().c_str(), written.c_str());
      if (status == kExitOk) status = kExitFailed;
    }
  }
  return status;
}

// Waits until every board has finished, redrawing the live view; false when
// a second stop signal came first.
bool WaitForBoards(Run& run, std::unique_lock<std::mutex>& lock) {
  LiveView view(run.portWidth);
  bool announced = false;
  if (run.options.live) Redraw(run, view);
  while (run.finished < run.boards.size()) {
    run.changed.wait_for(lock, kRedrawPeriod);
    if (Stopped() && !announced) {
      announced = true;
      if (!run.options.live) {
        std::printf("tavo: stopping every write\n");
        std::fflush(stdout);
      }
    }
    if (run.options.live) Redraw(run, view);
    if (stopSignals.load() > 1) return false;
  }
  if (run.options.live) {
    std::fputs(view.End().c_str(), stdout);
    std::fflush(stdout);
  }
  return true;
}

// A second stop: the boards still closing are told as stopped where they
// were, and the process ends without waiting for their threads.
[[noreturn]] void AbandonRun(Run& run, const ImageFacts& image, WallTime::time_point started) {
  for (auto& b : run.boards) {
    if (b->done) continue;
    b->outcome = {OutcomeKind::kCancelled, WriteStep::kNone, 0, {}};
    b->end = SteadyTime::now();
    b->done = true;
  }
  std::fprintf(stderr, "tavo: stopped again: not waiting for the boards still closing\n");
  const int status = FinishRun(run, image, started);
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

// The image read and decoded once, before any board is touched: the write
// erases the flash before it sends the program. Nullopt after saying why not.
std::optional<ProgramImageResult> PrepareImage(const MultiWriteOptions& o) {
  std::string inputError;
  const std::string* input =
      o.file == kStandardInputName ? StandardInputProgram(inputError) : nullptr;
  const std::optional<std::string> text =
      input != nullptr ? std::optional<std::string>(*input) : ReadFileBytes(o.file);
  if (!text) {
    std::fprintf(stderr, "tavo: cannot read %s: %s\n", o.file.c_str(), std::strerror(errno));
    return std::nullopt;
  }
  ProgramImageResult image = PrepareProgramImage(*o.profile, *text);
  if (!image.ok) {
    std::fprintf(stderr, "tavo: %s: %s\n", o.file.c_str(), image.message.c_str());
    return std::nullopt;
  }
  // Every board would fail at the kernel after its reset and matching.
  if (o.profile->family == ProtocolFamily::kKernelDownload && !ReadFileBytes(o.kernelPath)) {
    std::fprintf(stderr, "tavo: cannot read the write kernel %s: %s\n", o.kernelPath.c_str(),
                 std::strerror(errno));
    return std::nullopt;
  }
  return image;
}

}  // namespace

int RunExitStatus(const std::vector<WriteOutcome>& outcomes) {
  bool notOpened = false;
  for (const WriteOutcome& o : outcomes) {
    if (o.kind == OutcomeKind::kNotOpened) {
      notOpened = true;
    } else if (!o.Ok()) {
      return kExitFailed;
    }
  }
  return notOpened ? kExitPortUnavailable : kExitOk;
}

int MultiWrite(const MultiWriteOptions& given) {
  MultiWriteOptions o = given;
  if (!o.pauseBeforeRetry) o.pauseBeforeRetry = PauseOnRealClock;
  const std::optional<ProgramImageResult> image = PrepareImage(o);
  if (!image) return kExitFailed;
  const auto imageBytes = std::span(image->image.storage).first(image->image.count);
  const ImageFacts facts{image->image.count, Crc32(imageBytes), Sha256Hex(imageBytes)};
  // Caught from the first line on: a stop from then on leaves a summary.
  stopSignals = 0;
  const OutsideRequests signals(OnStopRequest);
  if (o.events != nullptr) o.events->Started([] { OnStopRequest(OutsideRequest::kStop); });
  if (o.events == nullptr)
    std::printf("%s: %u bytes, CRC-32 %08X, into %zu boards%s\n", o.file.c_str(), facts.size,
                facts.crc, o.ports.size(), RateText(o).c_str());
  std::fflush(stdout);

  Run run{o, *image, {}, {}, {}, 0, 0};
  for (const std::string& port : o.ports) {
    auto b = std::make_unique<Board>();
    b->port = port;
    run.portWidth = std::max(run.portWidth, Columns(port));
    run.boards.push_back(std::move(b));
  }

  const WallTime::time_point started = WallTime::now();
  std::vector<std::thread> threads;
  threads.reserve(run.boards.size());
  for (auto& b : run.boards) threads.emplace_back([&run, &board = *b] { WriteBoard(run, board); });
  {
    std::unique_lock lock(run.mutex);
    if (!WaitForBoards(run, lock)) AbandonRun(run, facts, started);
  }
  for (std::thread& t : threads) t.join();
  return FinishRun(run, facts, started);
}

}  // namespace tavo
