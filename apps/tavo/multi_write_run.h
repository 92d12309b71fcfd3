// What the files of the many-boards writer share: the run, its boards, the
// image's facts and the stop signals. The run's mutex guards every board but
// its bytesSent, which the board's own port counts.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "apps/tavo/json_report.h"
#include "apps/tavo/multi_write.h"
#include "bootproto/write_checks.h"
#include "platform/stop_requests.h"
#include "serial/write_outcome.h"
#include "srec/program_image.h"

namespace tavo {

using SteadyTime = std::chrono::steady_clock;
using WallTime = std::chrono::system_clock;

// The columns of a console that does not say.
inline constexpr size_t kDefaultColumns = 80;
inline constexpr std::string_view kStopped = "stopped";

// One board of a run with many boards.
struct RackBoard {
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

struct RackRun {
  const MultiWriteOptions& options;
  const ProgramImageResult& image;
  std::vector<std::unique_ptr<RackBoard>> boards;
  std::mutex mutex;
  std::condition_variable changed;
  size_t finished = 0;
  size_t portWidth = 0;
  SteadyTime::time_point start = SteadyTime::now();

  // A status change: kept for the report, and a plain line (or an event)
  // when the output is not a terminal. The run's mutex is held.
  void Line(RackBoard& b, const std::string& text) const;

  // The English line under a failure's status message, or "".
  std::string Explanation(std::string_view status) const;
};

// The decoded image as the summary and the report name it.
struct ImageFacts {
  uint32_t size = 0;
  uint32_t crc = 0;
  std::string sha256;
};

// Stop signals so far, counted by the signal handler: at the first, every
// board's next byte wait ends at once; at the second, the run no longer waits
// for boards still closing.
void CountStopRequest(OutsideRequest);
bool RunStopped();
bool RunStoppedTwice();
void ResetStopRequests();

// The seconds the board has been writing, up to `now` or its end.
double Seconds(const RackBoard& b, SteadyTime::time_point now);

// "stopped", or "stopped at STEP".
std::string StoppedText(const WriteOutcome& o);

// " at R bit/s" with --rate, else "".
std::string RateText(const MultiWriteOptions& o);

}  // namespace tavo
