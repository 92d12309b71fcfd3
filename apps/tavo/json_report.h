// The report of a production run as JSON: the image, then one record a board.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "serial/write_outcome.h"

namespace tavo {

struct BoardReport {
  std::string port;
  WriteOutcome outcome;
  std::string status;         // the last status message
  uint64_t bytesWritten = 0;  // image bytes the board acknowledged
  uint64_t bytesSent = 0;     // everything sent on the port, protocol included
  double seconds = 0;         // from the first opening to the end of the last write
  unsigned retries = 0;       // writes after the first
  std::string verified;       // the check that passed, "sum" or "read"; "" none
  uint32_t unitsSkipped = 0;  // all-0xFF units not sent (--skip-blank)
};

struct RunReport {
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
// A JSON string literal of `text` (UTF-8 passes through).
std::string JsonString(std::string_view text);

}  // namespace tavo
