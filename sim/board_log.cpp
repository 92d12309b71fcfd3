#include "sim/board_log.h"

#include <cstdio>

namespace tavo::sim {

namespace {

constexpr size_t kMaxLogLines = 4000;

// "SSSS.UUUUUU " written by hand: the board notes every step it takes, and
// formatting the stamp through printf was a tenth of a simulated session.
void AppendTimeStamp(Micros t, std::string& out) {
  constexpr int64_t kMicrosPerSecond = 1'000'000;
  constexpr size_t kSecondsWidth = 4;
  constexpr int kMicroDigits = 6;
  constexpr int kDecimal = 10;
  if (t.count() < 0) {  // never on a board's own clock; kept as printf wrote it
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%4lld.%06lld ",
                  static_cast<long long>(t.count() / kMicrosPerSecond),
                  static_cast<long long>(t.count() % kMicrosPerSecond));
    out += buffer;
    return;
  }
  const std::string seconds = std::to_string(t.count() / kMicrosPerSecond);
  if (seconds.size() < kSecondsWidth) out.append(kSecondsWidth - seconds.size(), ' ');
  out += seconds;
  out += '.';
  char micros[kMicroDigits];
  int64_t rest = t.count() % kMicrosPerSecond;
  for (int i = kMicroDigits - 1; i >= 0; --i, rest /= kDecimal) {
    micros[i] = static_cast<char>('0' + rest % kDecimal);
  }
  out.append(micros, kMicroDigits);
  out += ' ';
}

}  // namespace

void BoardLog::Add(Micros at, std::string text) {
  if (sink_) {
    std::string line;
    AppendTimeStamp(at, line);
    line += text;
    sink_(line);
  }
  if (lines_.size() >= kMaxLogLines) {
    lines_.pop_front();
    ++dropped_;
  }
  lines_.push_back({at, std::move(text)});
}

std::string BoardLog::Text() const {
  std::string out;
  if (dropped_ > 0) out += "(" + std::to_string(dropped_) + " older lines dropped)\n";
  for (const Line& line : lines_.view()) {
    AppendTimeStamp(line.at, out);
    out += line.text;
    out += '\n';
  }
  return out;
}

}  // namespace tavo::sim
