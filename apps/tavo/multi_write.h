// tavo write with many ports: one image, decoded once, written into every
// board at the same time. Each board has its own thread, port, writer session,
// desk and clock; they share only the decoded image, which nobody writes to.
// A thread a board rather than one poll loop: a write is one handler that
// pumps while it waits, as in the desktop programs, so each board runs that
// very code unchanged and sleeps in its own port's wait; one loop would need
// every write turned inside out into a state machine.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "bootproto/write_checks.h"
#include "serial/write_outcome.h"
#include "shell/writer_profile.h"

namespace tavo {

// More ports than this is taken for a wrong file rather than a rack of boards.
inline constexpr size_t kMostBoards = 256;

struct MultiWriteOptions {
  const WriterProfile* profile = nullptr;
  std::vector<std::string> ports;
  std::string file;        // the S-record file
  std::string kernelPath;  // kernel-download chips
  std::string folder;      // where comports.conf is looked for
  unsigned retries = 0;    // further writes of a board whose write failed
  std::string reportPath;  // empty: no report
  bool live = false;       // standard output is a terminal: redraw one line a board
  WriteChecks checks;      // --verify, --skip-blank: the same for every board
};

// Writes every board; returns the exit status (0 every board written, 1 any
// failed, 3 only openings failed).
int MultiWrite(const MultiWriteOptions& options);

// A ports file: one port a line; '#' starts a comment to the line's end;
// blank lines are skipped. A port named twice is refused: two writes on one
// line would garble each other.
struct PortListResult {
  bool ok = false;
  std::vector<std::string> ports;
  std::string error;
};
PortListResult ParsePortList(std::string_view text);

// The run's exit status from its boards' outcomes (as MultiWrite returns it).
int RunExitStatus(const std::vector<WriteOutcome>& outcomes);

}  // namespace tavo
