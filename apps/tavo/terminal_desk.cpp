/*
 * Shows a write's status lines and progress bar on one output stream. The bar occupies the last
 * line: a new status erases it, prints itself and has it drawn again below. progressShown_ records
 * whether a bar is on screen, and the drawing, erasing and finishing steps depend on it.
 */
#include "apps/tavo/terminal_desk.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace tavo {

namespace {
constexpr int kBarWidth = 40;
constexpr int kPermille = 1000;
}  // namespace

TerminalDesk::TerminalDesk(Options options) : options_(std::move(options)) {
  const char* spin = std::getenv("TAVO_SPIN_PUMP");
  spin_ = spin != nullptr && std::string_view(spin) == "1";
}

void TerminalDesk::SetStatus(std::string_view text) {
  status_ = std::string(text);
  // Every acknowledged block repeats its message; print a change only.
  if (status_ == printed_) return;
  printed_ = status_;
  ClearProgress();
  std::fprintf(options_.out, "%s\n", status_.c_str());
  if (options_.explain) {
    if (const std::string line = options_.explain(status_); !line.empty()) {
      std::fprintf(options_.out, "  %s\n", line.c_str());
    }
  }
  std::fflush(options_.out);
  DrawProgress();
}

void TerminalDesk::SetProgressMax(int32_t max) {
  max_ = max;
  // No real position yields -1, so the bar is redrawn for the new maximum.
  drawnPermille_ = -1;
  DrawProgress();
}

void TerminalDesk::SetProgressPosition(int32_t position) {
  position_ = position;
  DrawProgress();
}

void TerminalDesk::DrawProgress() {
  if (!options_.drawProgress || max_ <= 0) return;
  // The 64-bit type keeps the multiplication by 1000 from overflowing for large images. Position
  // 50 of 200 gives 250 permille, 10 of 40 marks and 25%.
  const int64_t clamped = std::clamp<int64_t>(position_, 0, max_);
  const int permille = static_cast<int>(clamped * kPermille / max_);
  // Skips a redraw that would look the same, unless the bar was erased in between.
  if (progressShown_ && permille == drawnPermille_) return;
  drawnPermille_ = permille;
  const int filled = permille * kBarWidth / kPermille;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kBarWidth - filled), '.');
  std::fprintf(options_.out, "\r[%s] %3d%%", bar.c_str(), permille / 10);
  std::fflush(options_.out);
  progressShown_ = true;
}

void TerminalDesk::ClearProgress() {
  if (!progressShown_) return;
  std::fprintf(options_.out, "\r\033[K");
  progressShown_ = false;
}

void TerminalDesk::Finish() {
  if (progressShown_) {
    std::fprintf(options_.out, "\n");
    progressShown_ = false;
  }
  std::fflush(options_.out);
}

void TerminalDesk::Beep() {
  std::fputc('\a', stderr);
  std::fflush(stderr);
}

std::optional<std::string> TerminalDesk::ChooseFile(const FileFilter&, bool) {
  if (options_.file.empty()) return std::nullopt;
  return options_.file;
}

void TerminalDesk::EndProcess(int status) {
  Finish();
  if (options_.endProcess) options_.endProcess(status);
  // Ends the process if the callback is unset or returns, as the function must not return.
  std::exit(status);
}

}  // namespace tavo
