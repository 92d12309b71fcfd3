// tavo-sim's options on any text: one option a line, "[N:]NAME VALUE", as
// --N:NAME VALUE or --NAME VALUE on its command line, read for a board of the
// model the first byte picks (one model a run: eight times the runs, each
// model still met); and --boards on the first line. A refusal is a reason,
// never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "generated/deliverable_list.h"
#include "sim/board.h"
#include "sim/multi_board.h"
#include "sim/settings.h"

namespace {

// Enough lines to set every option a few times.
constexpr size_t kMostLines = 64;

}  // namespace

const std::vector<const tavo::sim::BoardModel*>& Models() {
  static const std::vector<const tavo::sim::BoardModel*> models = [] {
    static std::vector<std::unique_ptr<tavo::sim::Board>> boards;
    std::vector<const tavo::sim::BoardModel*> out;
    for (const auto id : tavo::kDeliverableNumbers) {
      std::string error;
      boards.push_back(tavo::sim::MakeBoard(id, error));
      if (!boards.back()) std::abort();
      out.push_back(&boards.back()->Model());
    }
    return out;
  }();
  return models;
}

struct Line {
  std::string name;
  std::string value;
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const tavo::sim::BoardModel& model = *Models()[data[0] % Models().size()];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t count = 0;
  tavo::sim::ParseBoardCount(std::string(text.substr(0, text.find('\n'))), count);
  std::vector<Line> lines;
  std::string_view rest = text;
  for (size_t line = 0; line < kMostLines && !rest.empty(); ++line) {
    const size_t eol = rest.find('\n');
    const std::string_view option = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
    const size_t space = option.find(' ');
    Line parsed{std::string(option.substr(0, space)),
                std::string(space == std::string_view::npos ? "" : option.substr(space + 1))};
    size_t index = 0;
    if (!tavo::sim::SplitBoardIndex(parsed.name, index)) continue;
    tavo::sim::ParseDuration(parsed.value);
    lines.push_back(std::move(parsed));
  }
  tavo::sim::BoardSettings settings = tavo::sim::BoardSettings::For(model);
  tavo::sim::FaultSettings faults;
  for (const Line& line : lines)
    tavo::sim::ApplyOption(model, settings, faults, line.name, line.value);
  return 0;
}
