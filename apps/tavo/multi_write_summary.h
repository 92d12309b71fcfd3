// The table that ends a run with many boards: the image's CRC-32, then a
// line a board (its port, seconds, check and result) and the counts.
#pragma once

#include <cstdint>
#include <string>

#include "apps/tavo/multi_write_run.h"

namespace tavo {

// How the board's tries went, the last one named last: "port lost at data
// block 38: ..., then not reopened". A run of like tries is told once.
std::string TriesText(const RackBoard& b);

// Prints the summary on standard output; on a terminal (the live view) a
// failure's explanation is cut to the line. The run's mutex is held or every
// board's thread has ended.
void PrintSummary(const RackRun& run, uint32_t crc);

}  // namespace tavo
