// What a board did, one line an event, oldest first: the newest few thousand
// are kept, stamped when read so that a note costs no formatting while nobody
// looks, and passed on to a sink as they come (tavo-sim --verbose).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/virtual_clock.h"
#include "sim/fifo.h"

namespace tavo::sim {

class BoardLog {
 public:
  struct Line {
    Micros at;
    std::string text;
  };

  void Add(Micros at, std::string text);
  std::span<const Line> Lines() const { return lines_.view(); }
  // "SSSS.UUUUUU text" a line, after a count of the lines dropped.
  std::string Text() const;
  void SetSink(std::function<void(std::string_view)> sink) { sink_ = std::move(sink); }

 private:
  Fifo<Line> lines_;
  uint64_t dropped_ = 0;
  std::function<void(std::string_view)> sink_;
};

}  // namespace tavo::sim
