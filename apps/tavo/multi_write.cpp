#include "apps/tavo/multi_write.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "apps/tavo/events.h"
#include "apps/tavo/image_digest.h"
#include "apps/tavo/live_view.h"
#include "apps/tavo/multi_write_desk.h"
#include "apps/tavo/multi_write_report.h"
#include "apps/tavo/multi_write_run.h"
#include "apps/tavo/multi_write_summary.h"
#include "platform/comm/system_opener.h"
#include "platform/console.h"
#include "platform/exit_status.h"
#include "platform/file_bytes.h"
#include "platform/open_advice.h"
#include "platform/stop_requests.h"
#include "shell/writer_session.h"

namespace tavo {

namespace {

constexpr auto kRedrawPeriod = std::chrono::milliseconds(250);
// How often a retry's pause looks whether the run was stopped.
constexpr auto kPauseSlice = std::chrono::milliseconds(50);
constexpr int kPercent = 100;
constexpr size_t kDefaultRows = 24;

// The image bytes the board acknowledged in a write that ended with `o`.
// Units left out by --skip-blank are not counted, on success as on failure.
uint64_t AcknowledgedBytes(const WriterProfile& p, uint32_t count, const WriteOutcome& o,
                           const CheckResult& checked) {
  const uint32_t block =
      p.family == ProtocolFamily::kInquiry ? p.boot.blockSize : ImageTailLength(p);
  // A check after the end frame found what was acknowledged wrong, not missing.
  if (o.Ok() || o.step == WriteStep::kEndFrame || o.step == WriteStep::kSumCheck ||
      o.step == WriteStep::kReadBack) {
    if (checked.unitsSkipped == 0) return count;
    return std::min<uint64_t>(uint64_t{checked.unitsSent} * block, count);
  }
  if (o.step != WriteStep::kDataBlocks || o.block == 0) return 0;
  return std::min<uint64_t>(uint64_t{o.block - 1} * block, count);
}

// The pause before a retry on the real clock, cut short by a stop.
void PauseOnRealClock(std::chrono::milliseconds pause) {
  const auto until = SteadyTime::now() + pause;
  while (!RunStopped() && SteadyTime::now() < until) {
    std::this_thread::sleep_for(
        std::min<SteadyTime::duration>(kPauseSlice, until - SteadyTime::now()));
  }
}

// One write of the board, from opening its port to the write's own end.
WriteOutcome WriteOnce(RackRun& run, RackBoard& board, SystemPortOpener& system) {
  const MultiWriteOptions& o = run.options;
  std::string error;
  {
    // The status line is this try's own from here on.
    std::lock_guard lock(run.mutex);
    board.status.clear();
  }
  std::unique_ptr<CommPort> port = system.Open(board.target, error);
  if (!port) {
    // Another writer's board: waiting for it would write over its work.
    const bool held = HeldByAnotherWriter(system.Resolve(board.target), error);
    const WriteOutcome failed{held ? OutcomeKind::kInUse : OutcomeKind::kNotOpened,
                              WriteStep::kOpen, 0, error};
    std::lock_guard lock(run.mutex);
    board.status = held ? "in use by another writer: " + error : "cannot open: " + error;
    run.Line(board, board.status);
    return failed;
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
    // write ends for good, as the desktop program would; so does a board of
    // another chip, which no retry makes the chosen one.
    board.endedForGood = session.state.EndOfProgram || outcome.kind == OutcomeKind::kWrongChip;
  }
  return outcome;
  // The session closes the port here, as the writer's exit leaves it.
}

// The board's end, told on its plain line and kept for the summary.
void FinishBoard(RackRun& run, RackBoard& board, const WriteOutcome& outcome) {
  {
    std::lock_guard lock(run.mutex);
    board.outcome = outcome;
    board.end = SteadyTime::now();
    board.done = true;
    ++run.finished;
    if (outcome.kind == OutcomeKind::kCancelled) {
      run.Line(board, StoppedText(outcome));
    }
  }
  run.changed.notify_all();
}

// A board that a tavo elsewhere writes: its events move the board here.
class FarFeed : public FarBoardFeed {
 public:
  FarFeed(RackRun& run, RackBoard& board) : run_(run), board_(board) {}
  void Status(const std::string& text) override {
    std::lock_guard lock(run_.mutex);
    board_.status = text;
    if (!RunStopped()) run_.Line(board_, text);
  }
  void Progress(int32_t position, int32_t maximum, uint64_t bytesSent) override {
    std::lock_guard lock(run_.mutex);
    board_.position = position;
    board_.maximum = maximum;
    board_.bytesSent = bytesSent;
  }
  bool Stopping() const override { return RunStopped(); }

 private:
  RackRun& run_;
  RackBoard& board_;
};

void WriteFarBoard(RackRun& run, RackBoard& board) {
  {
    std::lock_guard lock(run.mutex);
    board.start = SteadyTime::now();
    board.started = true;
  }
  FarFeed feed(run, board);
  FarResult far = run.options.far->Write(board.port, feed);
  if (RunStopped() && !far.outcome.Ok()) far.outcome.kind = OutcomeKind::kCancelled;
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
void WriteBoard(RackRun& run, RackBoard& board) {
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
    if (RunStopped() && !outcome.Ok()) outcome.kind = OutcomeKind::kCancelled;
    {
      std::lock_guard lock(run.mutex);
      board.tries.push_back(outcome);
      board.tryStatus.push_back(board.status);
      board.mostAcknowledged =
          std::max(board.mostAcknowledged,
                   AcknowledgedBytes(*o.profile, run.image.image.count, outcome, board.checked));
    }
    if (outcome.Ok() || outcome.kind == OutcomeKind::kCancelled ||
        outcome.kind == OutcomeKind::kInUse || board.endedForGood || retry > o.retries) {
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
    if (RunStopped()) {
      outcome = {OutcomeKind::kCancelled, WriteStep::kNone, 0, {}};
      break;
    }
  }
  FinishBoard(run, board, outcome);
}

void TerminalSize(size_t& rows, size_t& columns) {
  rows = ConsoleRows(kDefaultRows);
  columns = ConsoleColumns(kDefaultColumns);
}

// The live view's picture of a board; the run's mutex is held.
LiveBoard LiveOf(const RackBoard& b, SteadyTime::time_point now) {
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
  // The bar's last step may stop short of its end.
  if (b.done && b.outcome.Ok()) live.percent = kPercent;
  if (!b.done) {
    if (RunStopped()) live.text = "stopping";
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

void Redraw(RackRun& run, LiveView& view) {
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

// The summary and the report; returns the exit status. The run's mutex is
// held or every board's thread has ended.
int FinishRun(const RackRun& run, const ImageFacts& image, WallTime::time_point started) {
  std::vector<BoardEnd> ends;
  for (const auto& b : run.boards) {
    const bool reached = std::any_of(b->tries.begin(), b->tries.end(), [](const WriteOutcome& t) {
      return t.kind != OutcomeKind::kNotOpened && t.kind != OutcomeKind::kInUse;
    });
    ends.push_back({b->outcome, reached});
  }
  int status = RunExitStatus(ends);
  if (run.options.events != nullptr) {
    run.options.events->Finished(MakeReport(run, image, started, status));
  } else {
    PrintSummary(run, image.crc);
  }
  return CommitRunReport(run, image, started, status);
}

// Waits until every board has finished, redrawing the live view; false when
// a second stop signal came first.
bool WaitForBoards(RackRun& run, std::unique_lock<std::mutex>& lock) {
  LiveView view(run.portWidth);
  bool announced = false;
  if (run.options.live) Redraw(run, view);
  while (run.finished < run.boards.size()) {
    run.changed.wait_for(lock, kRedrawPeriod);
    if (RunStopped() && !announced) {
      announced = true;
      if (!run.options.live) {
        std::printf("tavo: stopping every write\n");
        std::fflush(stdout);
      }
    }
    if (run.options.live) Redraw(run, view);
    if (RunStoppedTwice()) return false;
  }
  if (run.options.live) {
    std::fputs(view.End().c_str(), stdout);
    std::fflush(stdout);
  }
  return true;
}

// A second stop: the boards still closing are told as stopped where they
// were, and the process ends without waiting for their threads.
[[noreturn]] void AbandonRun(RackRun& run, const ImageFacts& image, WallTime::time_point started) {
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

int RunExitStatus(const std::vector<BoardEnd>& boards) {
  bool notOpened = false;
  for (const BoardEnd& b : boards) {
    if (b.outcome.Ok()) continue;
    const bool opening =
        b.outcome.kind == OutcomeKind::kNotOpened || b.outcome.kind == OutcomeKind::kInUse;
    if (!opening || b.reached) return kExitFailed;
    notOpened = true;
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
  ResetStopRequests();
  const OutsideRequests signals(CountStopRequest);
  if (o.events != nullptr) o.events->Started([] { CountStopRequest(OutsideRequest::kStop); });
  if (o.events == nullptr)
    std::printf("%s: %u bytes, CRC-32 %08X, into %zu boards%s\n", o.file.c_str(), facts.size,
                facts.crc, o.ports.size(), RateText(o).c_str());
  std::fflush(stdout);

  RackRun run{o, *image, {}, {}, {}, 0, 0};
  for (size_t i = 0; i < o.ports.size(); ++i) {
    const std::string& port = o.ports[i];
    auto b = std::make_unique<RackBoard>();
    b->port = port;
    b->target = i < o.resolved.size() ? o.resolved[i].target : port;
    b->resolved = i < o.resolved.size() ? o.resolved[i].identity.shown : port;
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
