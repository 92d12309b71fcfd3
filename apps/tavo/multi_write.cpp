#include "apps/tavo/multi_write.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "apps/tavo/image_digest.h"
#include "apps/tavo/json_report.h"
#include "platform/comm/system_opener.h"
#include "platform/file_bytes.h"
#include "platform/real_time_pump.h"
#include "shell/writer_session.h"

namespace tavo {

namespace {

using SteadyTime = std::chrono::steady_clock;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitPortUnavailable = 3;
constexpr auto kRedrawPeriod = std::chrono::milliseconds(250);
constexpr int kPercent = 100;
constexpr size_t kDefaultColumns = 80;
constexpr size_t kWideColumns = 2;
constexpr unsigned char kUtf8Continuation = 0xC0;
constexpr unsigned char kUtf8ContinuationBits = 0x80;
constexpr unsigned char kFirstNonAscii = 0x80;

// Set from the signal handler: every board's next byte wait ends at once.
std::atomic<bool> cancelRequested{false};

void OnStopSignal(int) {
  cancelRequested = true;
  // A second Ctrl-C ends tavo at once.
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGTERM, SIG_DFL);
}

// Columns a UTF-8 text takes on a terminal: the status messages are ASCII or
// full-width Japanese.
size_t Columns(std::string_view text) {
  size_t columns = 0;
  for (unsigned char c : text) {
    if ((c & kUtf8Continuation) == kUtf8ContinuationBits) continue;
    columns += c < kFirstNonAscii ? 1 : kWideColumns;
  }
  return columns;
}

// `text` cut to at most `width` columns, never inside a character.
std::string Clip(std::string_view text, size_t width) {
  size_t columns = 0;
  size_t end = 0;
  while (end < text.size()) {
    const auto c = static_cast<unsigned char>(text[end]);
    const size_t w = c < kFirstNonAscii ? 1 : kWideColumns;
    if (columns + w > width) break;
    columns += w;
    ++end;
    while (end < text.size() &&
           (static_cast<unsigned char>(text[end]) & kUtf8Continuation) == kUtf8ContinuationBits) {
      ++end;
    }
  }
  return std::string(text.substr(0, end));
}

std::string PadTo(std::string_view text, size_t width) {
  std::string out(text);
  for (size_t c = Columns(text); c < width; ++c) out += ' ';
  return out;
}

// One board of the run. The mutex of the run guards everything but bytesSent.
struct Board {
  std::string port;
  std::string status;
  int32_t position = 0;
  int32_t maximum = 0;
  std::atomic<uint64_t> bytesSent{0};
  SteadyTime::time_point start;
  SteadyTime::time_point end;
  bool done = false;
  bool parked = false;  // its thread stopped for good in EndProcess
  WriteOutcome outcome{OutcomeKind::kCancelled, WriteStep::kNone, 0, {}};
  unsigned retries = 0;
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
  void Line(const Board& b, const std::string& text) {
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
  int EventDescriptor() const override { return inner_->EventDescriptor(); }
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
    if (cancelRequested && wake.kind == PumpWake::Kind::kPortBytes) {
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
    run_.Line(board_, board_.status);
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

  // Only an opening during the write that fails where the profile makes that
  // fatal gets here (the port was opened before the write, so it went away
  // since). The process must go on for the other boards: this board's
  // thread reports and stops for good; its port handle is already invalid.
  [[noreturn]] void EndProcess(int) override {
    {
      std::lock_guard lock(run_.mutex);
      board_.outcome = {OutcomeKind::kPortLost, WriteStep::kOpen, 0,
                        "the port would not open again"};
      board_.end = SteadyTime::now();
      board_.done = true;
      board_.parked = true;
      ++run_.finished;
    }
    run_.changed.notify_all();
    // Nothing of the run is touched again: it may be gone while this waits.
    for (;;) ::pause();
  }

 private:
  Run& run_;
  Board& board_;
  RealTimePump pump_;
  std::function<void()> cancelWait_;
};

// One board's writes, the retries included.
void WriteBoard(Run& run, Board& board) {
  const MultiWriteOptions& o = run.options;
  SystemPortOpener system(o.folder);
  WriteOutcome outcome;
  unsigned retries = 0;
  {
    std::lock_guard lock(run.mutex);
    board.start = SteadyTime::now();
  }
  for (unsigned attempt = 0;; ++attempt) {
    std::string error;
    std::unique_ptr<CommPort> port = system.Open(board.port, error);
    if (!port) {
      outcome = {OutcomeKind::kNotOpened, WriteStep::kOpen, 0, error};
      std::lock_guard lock(run.mutex);
      run.Line(board, "cannot open: " + error);
    } else {
      BoardOpener opener(system, board);
      opener.HandOver(std::move(port));
      BoardDesk desk(run, board);
      WriterSession session(*o.profile, desk, opener);
      session.kernelPath = o.kernelPath;
      session.preparedImage = &run.image;
      session.state.ExitOnOpenFailure = false;  // one board's port ends no other write
      desk.SetTickHandler([&session] { TimerStep(session.state, {}); });
      desk.SetCancelWait([&session] { session.state.TickCountdown = 0; });
      outcome = WriteButtonClick(session);
      // The session closes the port here, as the writer's exit leaves it.
    }
    if (cancelRequested && !outcome.Ok()) outcome.kind = OutcomeKind::kCancelled;
    if (outcome.Ok() || outcome.kind == OutcomeKind::kCancelled || attempt >= o.retries) break;
    ++retries;
    std::lock_guard lock(run.mutex);
    run.Line(board, "retry " + std::to_string(retries) + " of " + std::to_string(o.retries) +
                        " after " + DescribeOutcome(outcome));
  }
  {
    std::lock_guard lock(run.mutex);
    board.outcome = outcome;
    board.retries = retries;
    board.end = SteadyTime::now();
    board.done = true;
    ++run.finished;
  }
  run.changed.notify_all();
}

double Seconds(const Board& b, SteadyTime::time_point now) {
  const auto until = b.done ? b.end : now;
  return std::chrono::duration<double>(until - b.start).count();
}

size_t TerminalColumns() {
  winsize w{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 0) return w.ws_col;
  return kDefaultColumns;
}

// One live line a board: port, percent, bytes/s, phase or last message.
void Redraw(Run& run, bool first) {
  const size_t columns = TerminalColumns();
  const auto now = SteadyTime::now();
  std::string out;
  if (!first) out += "\033[" + std::to_string(run.boards.size()) + "A";
  for (const auto& b : run.boards) {
    const int percent = b->maximum > 0 ? static_cast<int>(std::clamp(b->position, 0, b->maximum) *
                                                          int64_t{kPercent} / b->maximum)
                                       : 0;
    const double seconds = Seconds(*b, now);
    const double rate = seconds > 0 ? static_cast<double>(b->bytesSent) / seconds : 0;
    char head[64];
    std::snprintf(head, sizeof head, " %3d%% %7.0f B/s  ", percent, rate);
    std::string line = PadTo(b->port, run.portWidth) + head;
    line += b->done ? (b->outcome.Ok() ? "done: " : "FAILED: ") + b->status : b->status;
    out += "\r" + Clip(line, columns - 1) + "\033[K\n";
  }
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
}

uint64_t AcknowledgedBytes(const WriterProfile& p, uint32_t count, const WriteOutcome& o) {
  if (o.Ok() || o.step == WriteStep::kEndFrame) return count;
  if (o.step != WriteStep::kDataBlocks || o.block == 0) return 0;
  const uint32_t block =
      p.family == ProtocolFamily::kInquiry ? p.boot.blockSize : ImageTailLength(p);
  return std::min<uint64_t>(uint64_t{o.block - 1} * block, count);
}

std::string ResultText(const Board& b) {
  if (b.outcome.Ok()) return b.status;
  return b.status + (b.status.empty() ? "" : " ") + "(" + DescribeOutcome(b.outcome) + ")";
}

void PrintSummary(const Run& run, uint32_t crc, bool cancelled) {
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
                b->outcome.Ok() ? crcText : "-", ResultText(*b).c_str());
  }
  const size_t failed = run.boards.size() - ok - stopped;
  std::printf("%zu of %zu boards written", ok, run.boards.size());
  if (failed > 0) std::printf(", %zu failed", failed);
  if (stopped > 0) std::printf(", %zu stopped before the end", stopped);
  std::printf("%s\n", cancelled ? " (the run was stopped)" : "");
  std::fflush(stdout);
}

// The whole report or none: it goes to a temporary file first, which is
// removed again when it cannot be written or put in place (errno is kept for
// the message).
bool WriteReport(const std::string& path, const std::string& json) {
  const std::string temp = path + ".tmp";
  bool written = false;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << json;
    out.close();
    written = !out.fail();
  }
  if (written && std::rename(temp.c_str(), path.c_str()) == 0) return true;
  const int why = errno;
  std::remove(temp.c_str());
  errno = why;
  return false;
}

}  // namespace

PortListResult ParsePortList(std::string_view text) {
  PortListResult r;
  std::set<std::string, std::less<>> seen;
  size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    line = line.substr(0, line.find('#'));
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) continue;
    line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
    if (line.find_first_of(" \t") != std::string_view::npos) {
      r.error = "line " + std::to_string(lineNumber) + ": one port a line";
      return r;
    }
    if (!seen.emplace(line).second) {
      r.error = "line " + std::to_string(lineNumber) + ": " + std::string(line) + " is named twice";
      return r;
    }
    r.ports.emplace_back(line);
  }
  r.ok = true;
  return r;
}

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

int MultiWrite(const MultiWriteOptions& o) {
  // Read and decoded once, before any board is touched: the write erases the
  // flash before it sends the program.
  const std::optional<std::string> text = ReadFileBytes(o.file);
  if (!text) {
    std::fprintf(stderr, "tavo: cannot read %s: %s\n", o.file.c_str(), std::strerror(errno));
    return kExitFailed;
  }
  const ProgramImageResult image = PrepareProgramImage(*o.profile, *text);
  if (!image.ok) {
    std::fprintf(stderr, "tavo: %s: %s\n", o.file.c_str(), image.message.c_str());
    return kExitFailed;
  }
  // Every board would fail at the kernel after its reset and matching.
  if (o.profile->family == ProtocolFamily::kKernelDownload && !ReadFileBytes(o.kernelPath)) {
    std::fprintf(stderr, "tavo: cannot read the write kernel %s: %s\n", o.kernelPath.c_str(),
                 std::strerror(errno));
    return kExitFailed;
  }
  const auto imageBytes = std::span(image.image.storage).first(image.image.count);
  const uint32_t crc = Crc32(imageBytes);
  std::printf("%s: %u bytes, CRC-32 %08X, into %zu boards\n", o.file.c_str(), image.image.count,
              crc, o.ports.size());
  std::fflush(stdout);

  Run run{o, image, {}, {}, {}, 0, 0};
  for (const std::string& port : o.ports) {
    auto b = std::make_unique<Board>();
    b->port = port;
    run.portWidth = std::max(run.portWidth, Columns(port));
    run.boards.push_back(std::move(b));
  }

  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  struct sigaction oldInt {};
  struct sigaction oldTerm {};
  ::sigaction(SIGINT, &action, &oldInt);
  ::sigaction(SIGTERM, &action, &oldTerm);
  ::signal(SIGPIPE, SIG_IGN);

  std::vector<std::thread> threads;
  threads.reserve(run.boards.size());
  for (auto& b : run.boards) threads.emplace_back([&run, &board = *b] { WriteBoard(run, board); });

  bool announced = false;
  {
    std::unique_lock lock(run.mutex);
    if (o.live) Redraw(run, true);
    while (run.finished < run.boards.size()) {
      run.changed.wait_for(lock, kRedrawPeriod);
      if (cancelRequested && !announced) {
        announced = true;
        if (!o.live) std::printf("tavo: stopping every write\n");
      }
      if (o.live) Redraw(run, false);
    }
  }
  // A board whose thread stopped for good in EndProcess is left behind.
  for (size_t i = 0; i < threads.size(); ++i) {
    if (run.boards[i]->parked) {
      threads[i].detach();
    } else {
      threads[i].join();
    }
  }
  ::sigaction(SIGINT, &oldInt, nullptr);
  ::sigaction(SIGTERM, &oldTerm, nullptr);

  std::vector<WriteOutcome> outcomes;
  for (const auto& b : run.boards) outcomes.push_back(b->outcome);
  int status = RunExitStatus(outcomes);
  PrintSummary(run, crc, cancelRequested);

  if (!o.reportPath.empty()) {
    RunReport report;
    report.chip = o.profile->deliverable.substr(std::string_view("tavo").size());
    report.file = o.file;
    report.imageSize = image.image.count;
    report.imageSha256 = Sha256Hex(imageBytes);
    report.imageCrc32 = crc;
    report.cancelled = cancelRequested;
    report.exitStatus = status;
    const auto now = SteadyTime::now();
    for (const auto& b : run.boards) {
      report.boards.push_back({b->port, b->outcome, b->status,
                               AcknowledgedBytes(*o.profile, image.image.count, b->outcome),
                               b->bytesSent, Seconds(*b, now), b->retries});
    }
    if (!WriteReport(o.reportPath, RunReportJson(report))) {
      std::fprintf(stderr, "tavo: cannot write the report %s: %s\n", o.reportPath.c_str(),
                   std::strerror(errno));
      if (status == kExitOk) status = kExitFailed;
    }
  }
  return status;
}

}  // namespace tavo
