/*
 * Turns the recorded events of an in-memory line into short texts. LineTrace walks the events in
 * order and keeps those for which EventText gives a text, so an event that the `shows` bits mask
 * out leaves no placeholder in the trace.
 */
#include "tests/support/line_trace.h"

#include <cstdio>

namespace tavo::testing {

std::optional<std::string> EventText(const LineEvent& e, unsigned shows) {
  switch (e.kind) {
    case LineEvent::Kind::kOpen:
      if (shows & kLines) return "open";
      break;
    case LineEvent::Kind::kClose:
      if (shows & kLines) return "close";
      break;
    case LineEvent::Kind::kDtr:
      if (shows & kLines) return e.level ? "DTR+" : "DTR-";
      break;
    case LineEvent::Kind::kRts:
      if (shows & kLines) return e.level ? "RTS+" : "RTS-";
      break;
    case LineEvent::Kind::kSettings:
      if (shows & kRates) return "@" + std::to_string(e.settings.BaudRate);
      break;
    case LineEvent::Kind::kPurge:
      if (shows & kPurges) return "purge";
      break;
    case LineEvent::Kind::kWrite:
      if (shows & kWrites) {
        std::string text = "tx:";
        // Two hex digits, a blank and the terminating zero fill the four chars exactly.
        char hex[4];
        for (uint8_t b : e.bytes) {
          std::snprintf(hex, sizeof hex, "%02X ", b);
          text += hex;
        }
        // Drops the blank behind the last byte; an empty write has none and stays "tx:".
        if (!e.bytes.empty()) text.pop_back();
        return text;
      }
      break;
    // TraceShows has no bit for this kind, so it is left out under every mask.
    case LineEvent::Kind::kQueueSizes:
      break;
  }
  return std::nullopt;
}

std::vector<std::string> LineTrace(const MemoryLine& line, unsigned shows) {
  std::vector<std::string> out;
  for (const LineEvent& e : line.Events()) {
    if (auto text = EventText(e, shows)) out.push_back(std::move(*text));
  }
  return out;
}

}  // namespace tavo::testing
