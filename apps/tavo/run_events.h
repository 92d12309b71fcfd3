// Two ways a run with many boards reaches beyond its own terminal: its events
// as machine-readable lines (tavo write --events json), and boards written by
// a tavo on another machine, whose events drive the board here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apps/tavo/json_report.h"
#include "bootproto/write_checks.h"
#include "serial/write_outcome.h"

namespace tavo {

// What a run tells, in place of its plain lines and its summary.
class RunEvents {
 public:
  virtual ~RunEvents() = default;
  // Stop signals are caught from now on; `stop` stops the run as one would.
  virtual void Started(void (*stop)()) = 0;
  // A board's status change, retry, opening failure or stop.
  virtual void Line(const std::string& port, const std::string& text) = 0;
  virtual void Progress(const std::string& port, int32_t position, int32_t maximum,
                        uint64_t bytesSent) = 0;
  // The run's end: every board's outcome, check and tries.
  virtual void Finished(const RunReport& report) = 0;
};

// What a far board's events change of the board here.
class FarBoardFeed {
 public:
  virtual ~FarBoardFeed() = default;
  virtual void Status(const std::string& text) = 0;
  virtual void Progress(int32_t position, int32_t maximum, uint64_t bytesSent) = 0;
  // The run here was stopped: the far write is to stop by its failure path.
  virtual bool Stopping() const = 0;
};

struct FarResult {
  WriteOutcome outcome;
  std::string status;               // the last status message
  std::vector<WriteOutcome> tries;  // the far tavo's tries, the last one included
  CheckResult checked;
  uint64_t bytesSent = 0;
};

class FarBoards {
 public:
  virtual ~FarBoards() = default;
  virtual bool Owns(const std::string& port) const = 0;
  // The board's write from its start to its end there (retries included).
  virtual FarResult Write(const std::string& port, FarBoardFeed& feed) = 0;
};

}  // namespace tavo
