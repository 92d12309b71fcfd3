// The report of a production run as JSON: the run, the image, then one
// record a board. Every string is valid UTF-8 whatever the bytes of a file or
// port name: a byte that is not part of a UTF-8 character becomes U+FFFD.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "serial/write_outcome.h"

namespace tavo {

// A status change as the run told it, seconds from the run's start.
struct ReportLine {
  double seconds = 0;
  std::string text;
};

struct BoardReport {
  std::string port;
  std::string resolved;  // what the port was found to be (a COM name's device, a host's address)
  std::string summary;   // how its tries went, the last named last
  WriteOutcome outcome;
  std::string status;               // the last status message, or "stopped"
  uint64_t bytesWritten = 0;        // image bytes the board acknowledged
  uint64_t bytesSent = 0;           // everything sent on the port, protocol included
  double seconds = 0;               // from the first opening to the end of the last write
  std::vector<WriteOutcome> tries;  // every write's outcome, the last one included
  uint32_t rate = 0;                // the --rate the board was programmed at; 0: its own
  std::string verified;             // the check that passed, "sum" or "read"; "" none
  uint32_t unitsSkipped = 0;        // all-0xFF units not sent (--skip-blank)
  std::vector<ReportLine> lines;    // every status change told of the board
};

struct RunReport {
  std::string version;  // tavo's
  std::chrono::system_clock::time_point started;
  std::chrono::system_clock::time_point finished;
  std::string chip;
  std::string file;
  uint32_t imageSize = 0;
  std::string imageSha256;
  uint32_t imageCrc32 = 0;
  bool cancelled = false;  // SIGINT or SIGTERM stopped the run
  int exitStatus = 0;
  std::vector<BoardReport> boards;
};

std::string RunReportJson(const RunReport& report);
// A JSON string literal of `text`: UTF-8 passes through, a byte that is not
// part of a UTF-8 character becomes U+FFFD.
std::string JsonString(std::string_view text);
// {"ok": .., "kind": .., "step": .., "block": .., "reason": ..} on one line.
std::string OutcomeJson(const WriteOutcome& outcome);
// "2026-12-25T13:40:05Z".
std::string IsoUtc(std::chrono::system_clock::time_point when);
// The report's name of a kind: a run's cancel is a stop, never a time-out.
std::string_view ReportKindName(OutcomeKind kind);

}  // namespace tavo
