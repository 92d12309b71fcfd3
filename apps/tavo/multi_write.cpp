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
#include "apps/tavo/pre_write_checks.h"
#include "platform/comm/system_opener.h"
#include "platform/console.h"
#include "platform/exit_status.h"
#include "platform/file_bytes.h"
#include "platform/open_advice.h"
#include "platform/real_time_pump.h"
#include "platform/stop_requests.h"
#include "shell/writer_session.h"

namespace tavo {

namespace {

using SteadyTime = std::chrono::steady_clock;
using WallTime = std::chrono::system_clock;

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
  std::string port;      // as given
  std::string target;    // what is opened
  std::string resolved;  // what the port was found to be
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
  std::vector<std::string> tryStatus;  // each try's last status message
  uint64_t mostAcknowledged = 0;       // the most image bytes a try wrote
  std::vector<ReportLine> lines;       // every status change the run told
  CheckResult checked;                 // of the last write
};

struct Run {
  const MultiWriteOptions& options;
  const ProgramImageResult& image;
  std::vector<std::unique_ptr<Board>> boards;
  std::mutex mutex;
  std::condition_variable changed;
  size_t finished = 0;
  size_t portWidth = 0;
  SteadyTime::time_point start = SteadyTime::now();

  // A status change: kept for the report, and a plain line (or an event)
  // when the output is not a terminal. The run's mutex is held.
  void Line(Board& b, const std::string& text) const {
    b.lines.push_back({std::chrono::duration<double>(SteadyTime::now() - start).count(), text});
    if (options.events != nullptr) return options.events->Line(b.port, text);
    if (options.live) return;
    std::fprintf(stdout, "%s: %s\n", b.port.c_str(), text.c_str());
    std::fflush(stdout);
  }

  // The English line under a failure's status message, or "".
  std::string Explanation(std::string_view status) const {
    return FailureExplanation(status, options.rate ? options.rate->requested : 0);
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
    if (!port) port = system_.Open(board_.target, error);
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
    if (!Stopped() || text == DoneMessage(*run_.options.profile)) {
      const std::string explanation = run_.Explanation(board_.status);
      run_.Line(board_, board_.status + (explanation.empty() ? "" : " (" + explanation + ")"));
    }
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
  while (!Stopped() && SteadyTime::now() < until) {
    std::this_thread::sleep_for(
        std::min<SteadyTime::duration>(kPauseSlice, until - SteadyTime::now()));
  }
}

// One write of the board, from opening its port to the write's own end.
WriteOutcome WriteOnce(Run& run, Board& board, SystemPortOpener& system) {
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
  // The bar's last step may stop short of its end.
  if (b.done && b.outcome.Ok()) live.percent = kPercent;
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

std::string RateText(const MultiWriteOptions& o) {
  return o.rate ? " at " + std::to_string(o.rate->requested) + " bit/s" : "";
}

// How the board's tries went, the last one named last: "port lost at data
// block 38: ..., then not reopened". A run of like tries is told once.
std::string TriesText(const Board& b) {
  if (b.outcome.kind == OutcomeKind::kCancelled && b.tries.size() < 2) {
    return StoppedText(b.outcome);
  }
  if (b.tries.size() < 2) return DescribeOutcome(b.outcome);
  std::vector<std::pair<std::string, size_t>> runs;
  for (size_t i = 0; i < b.tries.size(); ++i) {
    const WriteOutcome& t = b.tries[i];
    const bool reopen = i > 0 && t.kind == OutcomeKind::kNotOpened;
    std::string text = t.kind == OutcomeKind::kCancelled ? StoppedText(t)
                       : reopen                          ? "not reopened"
                                                         : DescribeOutcome(t);
    if (!runs.empty() && runs.back().first == text) {
      ++runs.back().second;
    } else {
      runs.emplace_back(std::move(text), 1);
    }
  }
  std::string out;
  for (const auto& [text, count] : runs) {
    out += (out.empty() ? "" : ", then ") + text;
    if (count > 1) out += " (" + std::to_string(count) + " tries)";
  }
  if (b.outcome.kind == OutcomeKind::kCancelled && b.outcome != b.tries.back()) {
    out += ", then " + StoppedText(b.outcome);
  }
  return out;
}

std::string ResultText(const Board& b, const MultiWriteOptions& o) {
  if (b.outcome.kind == OutcomeKind::kCancelled && b.tries.size() < 2) return TriesText(b);
  if (b.outcome.Ok() && b.checked.unitsSkipped > 0) {
    return b.status + RateText(o) + " (" + std::to_string(b.checked.unitsSkipped) +
           " blank units skipped)";
  }
  if (b.outcome.Ok()) return b.status + RateText(o);
  // An opening's status line says what the outcome says.
  const bool opening = b.outcome.step == WriteStep::kOpen;
  const std::string status = opening || b.outcome.kind == OutcomeKind::kCancelled ? "" : b.status;
  return status + (status.empty() ? "" : " ") + "(" + TriesText(b) + ")" + RateText(o);
}

// The check column: what was found of the board's flash.
std::string_view CheckText(const Board& b) {
  if (!b.outcome.Ok()) return "-";
  switch (b.checked.verified) {
    case VerifyMode::kSum:
      return "sum ok";
    case VerifyMode::kRead:
      return "read ok";
    case VerifyMode::kNone:
      break;
  }
  return "not verified";
}

// `text` cut at a word to `room` columns, "..." marking the cut.
std::string Shortened(const std::string& text, size_t room) {
  constexpr std::string_view kCut = "...";
  if (Columns(text) <= room) return text;
  if (room <= kCut.size()) return "";
  std::string out;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find(' ', at + 1);
    if (end == std::string::npos) end = text.size();
    if (Columns(text.substr(0, end)) + kCut.size() > room) break;
    out = text.substr(0, end);
    at = end;
  }
  return out + std::string(kCut);
}

void PrintSummary(const Run& run, uint32_t crc) {
  const auto now = SteadyTime::now();
  constexpr int kCheckWidth = 12;
  // Only the image has one CRC; the check column says what each board proved.
  std::printf("\nimage CRC-32 %08X\n", crc);
  // The result goes last: a failure's reason may be long.
  std::printf("%s  %8s  %-*s  %s\n", PadTo("PORT", run.portWidth).c_str(), "SECONDS", kCheckWidth,
              "CHECK", "RESULT");
  // On a terminal a failure's explanation is cut to the line; a log keeps it whole.
  const size_t columns = run.options.live ? ConsoleColumns(kDefaultColumns) : 0;
  size_t ok = 0;
  size_t stopped = 0;
  for (const auto& b : run.boards) {
    ok += b->outcome.Ok() ? 1 : 0;
    stopped += b->outcome.kind == OutcomeKind::kCancelled ? 1 : 0;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%8.1f", Seconds(*b, now));
    const std::string line = PadTo(b->port, run.portWidth) + "  " + seconds + "  " +
                             PadTo(std::string(CheckText(*b)), kCheckWidth) + "  " +
                             ResultText(*b, run.options);
    std::string explanation = b->outcome.Ok() ? "" : run.Explanation(b->status);
    if (!explanation.empty() && columns > 0) {
      const size_t used = Columns(line) + 3;
      explanation = used < columns ? Shortened(explanation, columns - used) : "";
    }
    std::printf("%s%s\n", line.c_str(), explanation.empty() ? "" : (": " + explanation).c_str());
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
  // A reason the English line of its status message, after the port's own.
  const auto explained = [&run](WriteOutcome outcome, const std::string& status) {
    const std::string line = outcome.Ok() ? "" : run.Explanation(status);
    if (!line.empty()) outcome.reason += (outcome.reason.empty() ? "" : "; ") + line;
    return outcome;
  };
  for (const auto& b : run.boards) {
    const bool stopped = b->outcome.kind == OutcomeKind::kCancelled;
    BoardReport r;
    r.port = b->port;
    r.resolved = b->resolved;
    r.outcome = explained(b->outcome, b->status);
    r.summary = b->outcome.Ok() ? b->status : TriesText(*b);
    r.status = stopped ? std::string(kStopped) : b->status;
    r.bytesWritten = b->mostAcknowledged;
    r.bytesSent = b->bytesSent;
    r.seconds = Seconds(*b, now);
    for (size_t i = 0; i < b->tries.size(); ++i) {
      r.tries.push_back(explained(b->tries[i], i < b->tryStatus.size() ? b->tryStatus[i] : ""));
    }
    r.rate = o.rate ? o.rate->requested : 0;
    r.verified = std::string(VerifyModeName(b->checked.verified));
    r.unitsSkipped = b->checked.unitsSkipped;
    r.lines = b->lines;
    report.boards.push_back(std::move(r));
  }
  return report;
}

// The summary and the report; returns the exit status. The run's mutex is
// held or every board's thread has ended.
int FinishRun(const Run& run, const ImageFacts& image, WallTime::time_point started) {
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
  ReportFile* report = run.options.report;
  if (report == nullptr) return status;
  std::string json = RunReportJson(MakeReport(run, image, started, status));
  const std::string written = report->Commit(json);
  if (written.empty()) {
    if (report->Placed() != report->Path()) {
      std::fprintf(stderr, "tavo: %s appeared during the run and is kept; the report is %s\n",
                   report->Path().c_str(), report->Placed().c_str());
    }
    return status;
  }
  // Nothing of the run is lost: the report goes whole where it can be kept,
  // standard output unless a person is reading it there (or events are),
  // with the status the run now ends with.
  if (status == kExitOk) {
    status = kExitFailed;
    json = RunReportJson(MakeReport(run, image, started, status));
  }
  const bool onTerminal = run.options.live || run.options.events != nullptr;
  std::fprintf(stderr, "tavo: cannot write the report %s: %s; it follows on standard %s\n",
               report->Path().c_str(), written.c_str(), onTerminal ? "error" : "output");
  std::fflush(stderr);
  std::fputs(json.c_str(), onTerminal ? stderr : stdout);
  std::fflush(onTerminal ? stderr : stdout);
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
  stopSignals = 0;
  const OutsideRequests signals(OnStopRequest);
  if (o.events != nullptr) o.events->Started([] { OnStopRequest(OutsideRequest::kStop); });
  if (o.events == nullptr)
    std::printf("%s: %u bytes, CRC-32 %08X, into %zu boards%s\n", o.file.c_str(), facts.size,
                facts.crc, o.ports.size(), RateText(o).c_str());
  std::fflush(stdout);

  Run run{o, *image, {}, {}, {}, 0, 0};
  for (size_t i = 0; i < o.ports.size(); ++i) {
    const std::string& port = o.ports[i];
    auto b = std::make_unique<Board>();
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
