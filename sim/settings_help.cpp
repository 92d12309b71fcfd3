#include <string>

#include "sim/settings.h"

namespace tavo::sim {

namespace {

// `text` broken into lines of at most kHelpWidth columns, every line but the
// first indented by `indent`; `first` is what the first line starts with.
std::string Wrapped(std::string first, std::string_view text, size_t indent) {
  constexpr size_t kHelpWidth = 80;
  std::string out;
  std::string line = std::move(first);
  while (!text.empty()) {
    const size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    const bool lineHasWords = line.size() > indent && line.back() != ' ';
    if (lineHasWords && line.size() + 1 + word.size() > kHelpWidth) {
      out += line + "\n";
      line = std::string(indent, ' ');
    } else if (lineHasWords) {
      line += ' ';
    }
    line += word;
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
  }
  return out + line + "\n";
}

}  // namespace

std::string OptionsHelp() {
  std::string out;
  auto list = [&out](bool faults) {
    constexpr size_t kColumn = 34;
    for (const OptionInfo& o : Options()) {
      if (o.fault != faults) continue;
      std::string left = "  --" + std::string(o.name) + " " + std::string(o.value);
      if (left.size() + 1 < kColumn) {
        left.resize(kColumn, ' ');
      } else {
        out += left + "\n";
        left = std::string(kColumn, ' ');
      }
      out += Wrapped(left, o.help, kColumn);
    }
  };
  out += "Settings:\n";
  list(false);
  out += "\nFaults (each off unless given):\n";
  list(true);
  out += "\nTIME: 500ms, 3s, 2.5s, 100us; a bare number is milliseconds.\n";
  out += "Byte positions count from 1 in what one side sent since the host opened\n";
  out += "the port; the byte faults and the disconnect fire once per run.\n";
  out += "\nSteps, by board:\n";
  constexpr size_t kStepIndent = 8;
  for (const BoardModel* m : BoardModels()) {
    out += Wrapped("  " + std::string(m->id) + ": ", StepListText(*m), kStepIndent);
  }
  return out;
}

}  // namespace tavo::sim
