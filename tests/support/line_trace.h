// The host's actions on an in-memory line as short texts, so that a test can
// compare a writer's trace with the sequence it expects.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/comm/memory_port.h"

namespace tavo::testing {

// What a trace shows: "open", "close", "DTR+", "RTS-" (kLines), "@19200"
// (kRates), "purge" (kPurges), "tx:00 55" (kWrites).
enum TraceShows : unsigned {
  kLines = 1,
  kRates = 2,
  kPurges = 4,
  kWrites = 8,
};

// The text of one action, or nothing when `shows` leaves it out.
std::optional<std::string> EventText(const LineEvent& event, unsigned shows);

std::vector<std::string> LineTrace(const MemoryLine& line, unsigned shows = kLines);

}  // namespace tavo::testing
