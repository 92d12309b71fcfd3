/*
 * Turns the name and text value of a simulator option into a field of BoardSettings or
 * FaultSettings. ApplyOption looks the name up in the kOptions table and calls the handler of that
 * row, which parses the text, checks it against the board model where that matters, and writes the
 * result. Text travels back as the outcome: an empty string means the value was taken, anything
 * else is the reason for the refusal. Options that name protocol steps go through FindStep and
 * StepsOf, so a step the board does not have is refused. BoardSettings::For must come before any
 * ApplyOption, since it starts from fresh settings.
 */
#include "sim/settings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <type_traits>

namespace tavo::sim {

namespace {

// Indexed by the numeric value of Step, so the order here has to match the enum. A surplus name
// fails to compile, but a swapped or missing one does not, and would make StepName and FindStep
// disagree with the enum.
constexpr std::array<std::string_view, kStepCount> kStepNames = {
    "match",
    "handshake",
    "kernel-echo",
    "connect",
    "erase",
    "size",
    "block",
    "device-inquiry",
    "device-select",
    "clock-inquiry",
    "clock-select",
    "multiplier-inquiry",
    "frequency-inquiry",
    "new-rate",
    "rate-confirm",
    "program-select",
    "program",
    "program-end",
    "user-area-inquiry",
    "sum-check",
    "memory-read",
    "banner",
    "echo",
    "load-report",
};

// Reads all of the text as one number, decimal or with a 0x prefix. Leftover characters, an empty
// text and a value too large for T all give nullopt, so the type is also the range check: "0x15"
// gives 21, while "300" as a uint8_t is refused.
template <typename T>
std::optional<T> ParseNumber(std::string_view text) {
  int base = 10;
  // The prefix is removed here because from_chars does not accept it, even with base 16. A bare
  // "0x" is too short for this branch and then fails as decimal, with the x left over.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // Without the comparison of end, "12abc" would pass as 12.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Matching is exact and case-sensitive. Other spellings give nullopt, so that "ON" is refused
// rather than read as off.
std::optional<bool> ParseFlag(std::string_view text) {
  if (text == "on" || text == "1" || text == "true" || text == "yes") return true;
  if (text == "off" || text == "0" || text == "false" || text == "no") return false;
  return std::nullopt;
}

// Keeps empty items: "a,,b" gives three items and an empty text gives one. The callers depend on
// this to refuse a stray comma, as neither a step name nor a rate can be empty. The views point
// into the caller's text and must not outlive it.
std::vector<std::string_view> SplitList(std::string_view text) {
  std::vector<std::string_view> out;
  while (true) {
    size_t comma = text.find(',');
    out.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

// Tells an unknown name from a step that exists but that this board never reaches, and lists the
// valid ones in the second case. The step is written only on success.
std::string ParseStep(const BoardModel& model, std::string_view text, Step& step) {
  auto found = FindStep(text);
  if (!found) return "unknown step '" + std::string(text) + "'";
  auto steps = StepsOf(model);
  if (std::find(steps.begin(), steps.end(), *found) == steps.end()) {
    return "board " + std::string(model.id) + " has no step '" + std::string(text) +
           "' (its steps: " + StepListText(model) + ")";
  }
  step = *found;
  return "";
}

// The callers pass the whole value, also when a single item of a list was wrong, so the message
// shows what the user typed.
std::string BadValue(std::string_view name, std::string_view value, std::string_view want) {
  return "bad value '" + std::string(value) + "' for " + std::string(name) + ": want " +
         std::string(want);
}

// flip-bit and swap-bytes: only the inquiry boards' programming frames carry
// their own address.
std::string LandWrongFault(const BoardModel& model, BoardSettings&, FaultSettings& faults,
                           std::string_view name, std::string_view value) {
  if (model.family != Family::kInquiry) {
    return "board " + std::string(model.id) + " takes no programming frames";
  }
  // With no colon, substr up to npos takes the whole value as the address.
  const size_t colon = value.find(':');
  const auto address = ParseNumber<uint32_t>(value.substr(0, colon));
  // One handler serves two rows of the table and tells them apart by the option's name. For
  // swap-bytes the last address of a block is refused: with 128-byte blocks, 126 is taken and 127
  // is not, because 128 already belongs to the next block.
  if (name == "swap-bytes") {
    // Both bytes in one block: the sum stays, only a read-back sees it.
    if (!address || colon != std::string_view::npos ||
        *address % model.blockSize == model.blockSize - 1)
      return BadValue(name, value, "an address whose next byte is in the same block");
    faults.swapBytes = *address;
    return "";
  }
  constexpr uint8_t kTopBit = 7;
  // Starts as bit 0 for a value without a colon. Once there is a colon the parse result replaces
  // it, so "100:" leaves it empty and is refused instead of falling back to bit 0.
  std::optional<uint8_t> bit = uint8_t{0};
  if (colon != std::string_view::npos) bit = ParseNumber<uint8_t>(value.substr(colon + 1));
  if (!address || !bit || *bit > kTopBit)
    return BadValue(name, value, "ADDRESS or ADDRESS:BIT, BIT 0 to 7");
  faults.flipBit = FaultSettings::BitFlip{*address, *bit};
  return "";
}

}  // namespace

// Indexes without a check, so the step has to be below kStepCount.
std::string_view StepName(Step step) { return kStepNames[static_cast<size_t>(step)]; }

// The inverse of StepName: the position of the name in the table is the enum value.
std::optional<Step> FindStep(std::string_view name) {
  for (size_t i = 0; i < kStepCount; ++i) {
    if (kStepNames[i] == name) return static_cast<Step>(i);
  }
  return std::nullopt;
}

// The steps at which a fault can be set for this board: those of its family's protocol, then the
// ones of the user program. ParseStep refuses what is not in here, so a new step has to be added
// to its family as well as to kStepNames.
std::vector<Step> StepsOf(const BoardModel& model) {
  std::vector<Step> steps;
  switch (model.family) {
    case Family::kKernelDownload:
      steps = {Step::kMatch, Step::kHandshake, Step::kKernelEcho,
               Step::kErase, Step::kSize,      Step::kBlock};
      break;
    case Family::kLoaderKernel:
      steps = {Step::kConnect, Step::kErase, Step::kSize, Step::kBlock, Step::kLoadReport};
      break;
    case Family::kInquiry:
      steps = {Step::kMatch,
               Step::kHandshake,
               Step::kDeviceInquiry,
               Step::kDeviceSelect,
               Step::kClockInquiry,
               Step::kClockSelect,
               Step::kMultiplierInquiry,
               Step::kFrequencyInquiry,
               Step::kNewRate,
               Step::kRateConfirm,
               Step::kErase,
               Step::kProgramSelect,
               Step::kProgram,
               Step::kProgramEnd,
               Step::kUserAreaInquiry,
               Step::kSumCheck,
               Step::kMemoryRead};
      break;
  }
  steps.push_back(Step::kBanner);
  steps.push_back(Step::kEcho);
  // A load report is a step only for models whose user program loads another one in turn.
  if (model.userProgramLoads) steps.push_back(Step::kLoadReport);
  return steps;
}

// Copies just the values that differ by model; the other fields keep the defaults of BoardSettings
// itself.
BoardSettings BoardSettings::For(const BoardModel& model) {
  BoardSettings s;
  s.programTime = model.programTime;
  s.flashSize = model.flashSize;
  return s;
}

// Keeps the order of StepsOf, so a kernel-download board's list starts "match, handshake,
// kernel-echo".
std::string StepListText(const BoardModel& model) {
  std::string out;
  for (Step s : StepsOf(model)) {
    if (!out.empty()) out += ", ";
    out += StepName(s);
  }
  return out;
}

// A number with an optional us, ms or s, fractions allowed, rounded to whole microseconds: "1.5s"
// gives 1500000 and a bare "0.5" gives 500.
std::optional<Micros> ParseDuration(std::string_view text) {
  double scale = 1000.0;  // a bare number is milliseconds
  auto strip = [&text](std::string_view suffix) {
    // The suffix has to leave at least one character, so a unit alone is never taken for a number.
    if (text.size() > suffix.size() && text.substr(text.size() - suffix.size()) == suffix) {
      text.remove_suffix(suffix.size());
      return true;
    }
    return false;
  };
  // The plain "s" is tried last: "5ms" also ends in s, and stripping that first would leave "5m",
  // which does not parse.
  if (strip("us")) {
    scale = 1.0;
  } else if (strip("ms")) {
    scale = 1000.0;
  } else if (strip("s")) {
    scale = 1'000'000.0;
  }
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  // An hour is far beyond any wait of the host; more is a typing error.
  constexpr double kLongest = 3600.0 * 1'000'000.0;
  const double micros = value * scale;
  // from_chars accepts "inf" and "nan", and a NaN would slip through both comparisons, hence
  // isfinite. The range has to be checked before llround, whose result is unspecified for values
  // that do not fit.
  if (!std::isfinite(micros) || micros < 0 || micros > kLongest) return std::nullopt;
  return Micros(static_cast<int64_t>(std::llround(micros)));
}

namespace {

// Each Set* takes the option's value into `out`; "" or why it is refused.
template <typename T>  // Micros, or std::optional<Micros>
std::string SetDuration(std::string_view name, std::string_view value, T& out) {
  const auto d = ParseDuration(value);
  if (!d) return BadValue(name, value, "a time such as 500ms or 3s");
  out = *d;
  return "";
}

// Parses at the width of the field, looking through optional, so that 4294967296 is refused for a
// 32-bit field instead of being cut down to 0.
template <typename T>
std::string SetCount(std::string_view name, std::string_view value, T& out, uint64_t lowest) {
  using V =
      std::conditional_t<std::is_same_v<T, std::optional<uint32_t>> || std::is_same_v<T, uint32_t>,
                         uint32_t, uint64_t>;
  const auto n = ParseNumber<V>(value);
  if (!n || *n < lowest) {
    return BadValue(name, value, "a whole number of at least " + std::to_string(lowest));
  }
  out = *n;
  return "";
}

std::string SetFlag(std::string_view name, std::string_view value, bool& out) {
  const auto f = ParseFlag(value);
  if (!f) return BadValue(name, value, "on or off");
  out = *f;
  return "";
}

std::string SetFlashSize(std::string_view name, std::string_view value, uint32_t& out) {
  // The largest flash of any board the writers serve is a few MiB; the
  // limit keeps a typing error from taking all memory.
  constexpr uint32_t kLargestFlash = 16 * 1024 * 1024;
  constexpr uint32_t kSmallestFlash = 128;
  const auto n = ParseNumber<uint32_t>(value);
  // The limits are spelled out again in the message below; change both together.
  if (!n || *n < kSmallestFlash || *n > kLargestFlash || *n % kSmallestFlash != 0) {
    return BadValue(name, value, "a multiple of 128 from 128 to 16777216");
  }
  out = *n;
  return "";
}

// Fills a local list and moves it over only when every item was valid. A bad item therefore leaves
// the earlier list as it was, and a good value replaces that list rather than adding to it.
std::string SetSilentSteps(const BoardModel& model, std::string_view value,
                           std::vector<Step>& out) {
  std::vector<Step> steps;
  for (std::string_view item : SplitList(value)) {
    Step s{};
    if (std::string e = ParseStep(model, item, s); !e.empty()) return e;
    steps.push_back(s);
  }
  out = std::move(steps);
  return "";
}

// Each item is a step with an optional byte: "erase:0x15,size" gives erase with the value 21, and
// size with the value left unset, which stands for the right byte inverted. As with the silent
// steps, nothing is stored unless all items are valid.
std::string SetWrongReplies(const BoardModel& model, std::string_view name, std::string_view value,
                            std::vector<WrongReply>& out) {
  std::vector<WrongReply> replies;
  for (std::string_view item : SplitList(value)) {
    WrongReply r;
    const size_t colon = item.find(':');
    if (std::string e = ParseStep(model, item.substr(0, colon), r.step); !e.empty()) return e;
    if (colon != std::string_view::npos) {
      const auto b = ParseNumber<uint8_t>(item.substr(colon + 1));
      if (!b) return BadValue(name, value, "STEP or STEP:BYTE, BYTE such as 0x15");
      r.value = *b;
    }
    replies.push_back(r);
  }
  out = std::move(replies);
  return "";
}

// Rfc2217Session::SetBaudRate searches this list. There a rate of 0 is the client asking for the
// rate in force, so a 0 in the list would log such a question as a refused rate.
std::string SetRates(std::string_view name, std::string_view value, std::vector<uint32_t>& out) {
  std::vector<uint32_t> rates;
  for (std::string_view item : SplitList(value)) {
    const auto rate = ParseNumber<uint32_t>(item);
    if (!rate || *rate == 0) return BadValue(name, value, "bit rates such as 115200,57600");
    rates.push_back(*rate);
  }
  out = std::move(rates);
  return "";
}

// What takes an option's value: one of each shape of value, the member named
// by the row.
using std::string_view;

// The two overloads pick the struct by the class the member pointer belongs to. That lets one
// handler template such as Time serve rows for settings and for faults alike.
template <typename T>
T& Member(BoardSettings& s, FaultSettings&, T BoardSettings::*member) {
  return s.*member;
}
template <typename T>
T& Member(BoardSettings&, FaultSettings& f, T FaultSettings::*member) {
  return f.*member;
}

// The member is a template argument, so each row gets a plain function of its own with the common
// signature and the table needs no per-row state.
template <auto kMember>
std::string Time(const BoardModel&, BoardSettings& s, FaultSettings& f, string_view name,
                 string_view value) {
  return SetDuration(name, value, Member(s, f, kMember));
}

template <auto kMember>
std::string SettingCount(const BoardModel&, BoardSettings& s, FaultSettings& f, string_view name,
                         string_view value) {
  return SetCount(name, value, Member(s, f, kMember), 1);
}

template <auto kMember>
std::string FaultCount(const BoardModel&, BoardSettings& s, FaultSettings& f, string_view name,
                       string_view value) {
  // These options number bytes and blocks from 1, so 0 would name none and is refused.
  return SetCount(name, value, Member(s, f, kMember), 1);
}

template <auto kMember>
std::string Flag(const BoardModel&, BoardSettings& s, FaultSettings& f, string_view name,
                 string_view value) {
  return SetFlag(name, value, Member(s, f, kMember));
}

std::string FlashSize(const BoardModel&, BoardSettings& s, FaultSettings&, string_view name,
                      string_view value) {
  return SetFlashSize(name, value, s.flashSize);
}

std::string SilentSteps(const BoardModel& model, BoardSettings&, FaultSettings& f, string_view,
                        string_view value) {
  return SetSilentSteps(model, value, f.silentSteps);
}

std::string WrongReplies(const BoardModel& model, BoardSettings&, FaultSettings& f,
                         string_view name, string_view value) {
  return SetWrongReplies(model, name, value, f.wrongReplies);
}

std::string RefusedRates(const BoardModel&, BoardSettings&, FaultSettings& f, string_view name,
                         string_view value) {
  return SetRates(name, value, f.refusedRates);
}

// Only the inquiry family has a device-inquiry step. Other boards refuse the option, "off"
// included, instead of accepting a fault that could not show.
std::string WrongDeviceCode(const BoardModel& model, BoardSettings&, FaultSettings& f,
                            string_view name, string_view value) {
  if (model.family != Family::kInquiry) {
    return "board " + std::string(model.id) + " reports no device code";
  }
  return SetFlag(name, value, f.wrongDeviceCode);
}

// Every setting and fault, with what takes its value; a new one is a row here.
constexpr std::array<OptionInfo, 24> kOptions = {{
    {"match-count", false, false, "N",
     "0x00 bytes a boot program takes at its rate before it answers 0x00 (default 2)",
     SettingCount<&BoardSettings::matchCount>},
    {"banner-delay", false, false, "TIME",
     "time from a reset into the user program to its banner (default 500ms)",
     Time<&BoardSettings::bannerDelay>},
    {"erase-time", false, false, "TIME", "time the flash erase takes (default 3s)",
     Time<&BoardSettings::eraseTime>},
    {"program-time", false, false, "TIME",
     "time to program one block (default 5ms; 10ms for a board's 256-byte blocks)",
     Time<&BoardSettings::programTime>},
    {"connect-delay", false, false, "TIME",
     "time from a reset into the resident loader to its 0x56 (default 100ms)",
     Time<&BoardSettings::connectDelay>},
    {"pacing", false, true, "on|off",
     "bytes take 10 bit times on the wire (default on); off delivers them at once",
     Flag<&BoardSettings::pacing>},
    {"flash-size", false, false, "BYTES", "size of the flash (default: the board's)", FlashSize},
    {"adapter-latency", false, false, "TIME",
     "the board reaches the host through a USB serial bridge with this latency timer: its "
     "bytes are held and sent when 62 are waiting or the timer, started by the first byte "
     "held, runs out (16ms is the usual default of a bridge, 1ms its low-latency mode; "
     "default 0: no bridge)",
     Time<&BoardSettings::adapterLatency>},
    {"stream-order", false, true, "on|off",
     "a setting or line change waits until the bytes sent before it are on the line (default "
     "off: it takes effect when it arrives, and bytes still queued go out at the new rate, as "
     "on a real serial server)",
     Flag<&BoardSettings::streamOrder>},
    {"net-delay", false, false, "TIME",
     "network round trip between the host and tavo-sim, half of it each way (default 0)",
     Time<&BoardSettings::netDelay>},
    {"net-jitter", false, false, "TIME",
     "the round trip varies by up to TIME either way, the order of the bytes kept (default 0)",
     Time<&BoardSettings::netJitter>},
    {"silent-step", true, false, "STEP[,STEP...]", "the board does not answer at these steps",
     SilentSteps},
    {"wrong-reply", true, false, "STEP[:BYTE][,...]",
     "the first byte of the answer at STEP is BYTE (default: the right byte inverted)",
     WrongReplies},
    {"slow-erase", true, false, "TIME", "the erase takes TIME (overrides erase-time)",
     Time<&FaultSettings::slowErase>},
    {"refuse-block", true, false, "K",
     "block K (from 1) of every transfer is refused and not written",
     FaultCount<&FaultSettings::refuseBlock>},
    {"drop-rx", true, false, "N", "the N-th byte (from 1) the host sends is lost",
     FaultCount<&FaultSettings::dropFromHost>},
    {"corrupt-rx", true, false, "N", "the N-th byte (from 1) the host sends arrives corrupted",
     FaultCount<&FaultSettings::corruptFromHost>},
    {"drop-tx", true, false, "N", "the N-th byte (from 1) the board sends is lost",
     FaultCount<&FaultSettings::dropToHost>},
    {"corrupt-tx", true, false, "N", "the N-th byte (from 1) the board sends arrives corrupted",
     FaultCount<&FaultSettings::corruptToHost>},
    {"disconnect-after", true, false, "K",
     "the cable is cut once the board has received K bytes: nothing passes either way "
     "until the host opens the port again (tavo-sim closes the connection)",
     FaultCount<&FaultSettings::disconnectAfter>},
    {"wrong-device-code", true, true, "on|off",
     "the device inquiry reports a device code of another chip", WrongDeviceCode},
    {"refuse-rate", true, false, "RATE[,RATE...]",
     "tavo-sim's serial side cannot run at these bit rates: a request for one is answered "
     "with the rate in force, which stays",
     RefusedRates},
    {"flip-bit", true, false, "ADDRESS[:BIT]",
     "when the block holding ADDRESS is programmed, bit BIT (0-7, default 0) of that byte lands "
     "inverted; the block is still acknowledged",
     LandWrongFault},
    {"swap-bytes", true, false, "ADDRESS",
     "when the block holding ADDRESS is programmed, its byte there and the next trade places; "
     "the block is still acknowledged",
     LandWrongFault},
}};

}  // namespace

// The table has static storage, so the span, and the pointers FindOption returns, stay valid for
// the whole run.
std::span<const OptionInfo> Options() { return kOptions; }

// Exact match on the name; nullptr when there is no such option.
const OptionInfo* FindOption(std::string_view name) {
  for (const OptionInfo& o : kOptions) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

// Returns "" when the value was taken. The handlers write only after the whole value has passed,
// so a refusal leaves settings and faults unchanged, and giving an option twice keeps the later
// value.
std::string ApplyOption(const BoardModel& model, BoardSettings& settings, FaultSettings& faults,
                        std::string_view name, std::string_view value) {
  const OptionInfo* option = FindOption(name);
  if (option == nullptr) return "unknown setting or fault '" + std::string(name) + "'";
  return option->apply(model, settings, faults, name, value);
}

}  // namespace tavo::sim
