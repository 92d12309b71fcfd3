/*
 * Words and prints the table that ends a run with many boards. PrintSummary walks the boards once,
 * builds a line for each from its time, its check and its result, and counts written and stopped
 * boards on the way; what remains is counted as failed. ResultText leans on TriesText, which folds
 * a board's tries into one sentence.
 */
#include "apps/tavo/multi_write_summary.h"

#include <cstdio>
#include <utility>

#include "apps/tavo/live_view.h"
#include "platform/console.h"

namespace tavo {

namespace {

// A board stopped before a second try shows the stop alone, without status or rate. A failure
// shows its status, then the tries in brackets, then the rate: status "S", tries "T" and 57600
// give "S (T) at 57600 bit/s".
std::string ResultText(const RackBoard& b, const MultiWriteOptions& o) {
  if (b.outcome.kind == OutcomeKind::kCancelled && b.tries.size() < 2) return TriesText(b);
  if (b.outcome.Ok() && b.checked.unitsSkipped > 0) {
    return b.status + RateText(o) + " (" + std::to_string(b.checked.unitsSkipped) +
           " blank units skipped)";
  }
  if (b.outcome.Ok()) return b.status + RateText(o);
  // An opening's status line says what the outcome says.
  const bool opening = b.outcome.step == WriteStep::kOpen;
  const std::string status = opening || b.outcome.kind == OutcomeKind::kCancelled ? "" : b.status;
  return status + (status.empty() ? "" : " ") + "(" + TriesText(b) + ")" + RateText(o);
}

// The check column: what was found of the board's flash.
std::string_view CheckText(const RackBoard& b) {
  if (!b.outcome.Ok()) return "-";
  switch (b.checked.verified) {
    case VerifyMode::kSum:
      return "sum ok";
    case VerifyMode::kRead:
      return "read ok";
    case VerifyMode::kNone:
      break;
  }
  return "not verified";
}

// `text` cut at a word to `room` columns, "..." marking the cut.
std::string Shortened(const std::string& text, size_t room) {
  constexpr std::string_view kCut = "...";
  if (Columns(text) <= room) return text;
  // With three columns or fewer there is room for the mark at most, so nothing is shown.
  if (room <= kCut.size()) return "";
  std::string out;
  // Grows the text a word at a time while it still fits with the mark. "check the cable now" in 12
  // columns: "check" needs 8, "check the" needs 12, "check the cable" needs 18, so the result is
  // "check the...". If even the first word is too long, only "..." is left.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find(' ', at + 1);
    if (end == std::string::npos) end = text.size();
    if (Columns(text.substr(0, end)) + kCut.size() > room) break;
    out = text.substr(0, end);
    at = end;
  }
  return out + std::string(kCut);
}

}  // namespace

std::string TriesText(const RackBoard& b) {
  if (b.outcome.kind == OutcomeKind::kCancelled && b.tries.size() < 2) {
    return StoppedText(b.outcome);
  }
  if (b.tries.size() < 2) return DescribeOutcome(b.outcome);
  std::vector<std::pair<std::string, size_t>> runs;
  for (size_t i = 0; i < b.tries.size(); ++i) {
    const WriteOutcome& t = b.tries[i];
    // Only a later try can fail to reopen; a first try that did not open is described in full.
    const bool reopen = i > 0 && t.kind == OutcomeKind::kNotOpened;
    std::string text = t.kind == OutcomeKind::kCancelled ? StoppedText(t)
                       : reopen                          ? "not reopened"
                                                         : DescribeOutcome(t);
    // Only neighbours are folded. A failure "A" followed by two failed openings reads "A, then not
    // reopened (2 tries)".
    if (!runs.empty() && runs.back().first == text) {
      ++runs.back().second;
    } else {
      runs.emplace_back(std::move(text), 1);
    }
  }
  std::string out;
  for (const auto& [text, count] : runs) {
    out += (out.empty() ? "" : ", then ") + text;
    if (count > 1) out += " (" + std::to_string(count) + " tries)";
  }
  // The stop may have come between tries, and then no try tells of it. When the last try is itself
  // the stopped one, it has been named already.
  if (b.outcome.kind == OutcomeKind::kCancelled && b.outcome != b.tries.back()) {
    out += ", then " + StoppedText(b.outcome);
  }
  return out;
}

void PrintSummary(const RackRun& run, uint32_t crc) {
  const auto now = SteadyTime::now();
  constexpr int kCheckWidth = 12;
  // Only the image has one CRC; the check column says what each board proved.
  std::printf("\nimage CRC-32 %08X\n", crc);
  // The result goes last: a failure's reason may be long.
  std::printf("%s  %8s  %-*s  %s\n", PadTo("PORT", run.portWidth).c_str(), "SECONDS", kCheckWidth,
              "CHECK", "RESULT");
  // On a terminal a failure's explanation is cut to the line; a log keeps it whole.
  const size_t columns = run.options.live ? ConsoleColumns(kDefaultColumns) : 0;
  size_t ok = 0;
  size_t stopped = 0;
  for (const auto& b : run.boards) {
    ok += b->outcome.Ok() ? 1 : 0;
    stopped += b->outcome.kind == OutcomeKind::kCancelled ? 1 : 0;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%8.1f", Seconds(*b, now));
    const std::string line = PadTo(b->port, run.portWidth) + "  " + seconds + "  " +
                             PadTo(std::string(CheckText(*b)), kCheckWidth) + "  " +
                             ResultText(*b, run.options);
    std::string explanation = b->outcome.Ok() ? "" : run.Explanation(b->status);
    if (!explanation.empty() && columns > 0) {
      // Two columns go to ": " and one stays free at the line's end. On 80 columns a line of 50
      // leaves 27 for the explanation, 79 in all. The test before the subtraction keeps the
      // unsigned difference from wrapping round.
      const size_t used = Columns(line) + 3;
      explanation = used < columns ? Shortened(explanation, columns - used) : "";
    }
    std::printf("%s%s\n", line.c_str(), explanation.empty() ? "" : (": " + explanation).c_str());
  }
  const size_t failed = run.boards.size() - ok - stopped;
  std::printf("%zu of %zu boards written", ok, run.boards.size());
  if (failed > 0) std::printf(", %zu failed", failed);
  if (stopped > 0) std::printf(", %zu stopped before the end", stopped);
  std::printf("%s\n", RunStopped() ? " (the run was stopped)" : "");
  std::fflush(stdout);
}

}  // namespace tavo
