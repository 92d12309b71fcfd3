// tavo write with many ports: one image, decoded once, written into every
// board at the same time. Each board has its own thread, port, writer session,
// desk and clock; they share only the decoded image, which nobody writes to.
// A thread a board rather than one poll loop: a write is one handler that
// pumps while it waits, as in the desktop programs, so each board runs that
// very code unchanged and sleeps in its own port's wait; one loop would need
// every write turned inside out into a state machine.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "apps/tavo/run_checks.h"
#include "apps/tavo/run_events.h"
#include "bootproto/bit_rate.h"
#include "bootproto/write_checks.h"
#include "serial/write_outcome.h"
#include "shell/writer_profile.h"

namespace tavo {

// More ports than this is taken for a wrong file rather than a rack of boards.
inline constexpr size_t kMostBoards = 256;

struct MultiWriteOptions {
  const WriterProfile* profile = nullptr;
  std::vector<std::string> ports;
  std::vector<RunPort> resolved;        // what each port stands for; empty: each its name
  std::string file;                     // the S-record file
  std::string kernelPath;               // kernel-download chips
  std::string folder;                   // where comports.conf is looked for
  unsigned retries = 0;                 // further writes of a board whose write failed
  std::optional<ProgrammingRate> rate;  // --rate, checked for the chip; every board
  ReportFile* report = nullptr;         // prepared; null: no report
  std::string version;                  // tavo's, for the report
  bool live = false;                    // standard output is a terminal: the live view
  WriteChecks checks;                   // --verify, --skip-blank: the same for every board
  // Waits `pause` before a retry, or less once the run is stopped; by
  // default on the real clock.
  std::function<void(std::chrono::milliseconds pause)> pauseBeforeRetry;
  RunEvents* events = nullptr;  // --events: told in place of the lines and the summary
  FarBoards* far = nullptr;     // the boards that a tavo elsewhere writes (ssh://)
};

// Writes every board; returns the exit status (0 every board written, 1 any
// failed or stopped, 3 only boards that no try reached failed). After a second stop signal it
// waits for no board still closing: it prints the summary, writes the report
// of what is known and ends the process with that status.
int MultiWrite(const MultiWriteOptions& options);

// A board's end as the exit status sees it: how its last try ended, and
// whether any try got past opening its port (reached the board).
struct BoardEnd {
  WriteOutcome outcome;
  bool reached = false;
};
// The run's exit status from its boards' ends (as MultiWrite returns it).
int RunExitStatus(const std::vector<BoardEnd>& boards);

}  // namespace tavo
