/*
 * Turns option names and value texts into BoardSettings and FaultSettings, and prints the help for
 * them. ApplyOption is the way in: it looks the name up in the option table, offers it to the
 * settings, then to the faults, and the matching setter parses the value. Parsers report failure
 * as an empty optional, setters as a message, where "" means taken. A setter writes its target
 * only once the whole value has been accepted, so a refused option leaves the earlier value in
 * place. The tables are constant and serve both parsing and help, which keeps the two in step.
 */
#include "sim/settings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <type_traits>

namespace tavo::sim {

namespace {

// Indexed by the numeric value of Step, so the order here must be the order of the enum. A name
// left out at the end still compiles and leaves an empty string, which FindStep would then match
// against empty text.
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

// The first flag marks a fault and decides under which heading OptionsHelp lists the entry. An
// entry also needs a branch in ApplySetting or ApplyFault, or ApplyOption calls it unknown; a
// branch without an entry is never reached. The size is written out, so it changes with the list.
constexpr std::array<OptionInfo, 24> kOptions = {{
    {"match-count", false, false, "N",
     "0x00 bytes a boot program takes at its rate before it answers 0x00 (default 2)"},
    {"banner-delay", false, false, "TIME",
     "time from a reset into the user program to its banner (default 500ms)"},
    {"erase-time", false, false, "TIME", "time the flash erase takes (default 3s)"},
    {"program-time", false, false, "TIME",
     "time to program one block (default 5ms; 10ms for a board's 256-byte blocks)"},
    {"connect-delay", false, false, "TIME",
     "time from a reset into the resident loader to its 0x56 (default 100ms)"},
    {"pacing", false, true, "on|off",
     "bytes take 10 bit times on the wire (default on); off delivers them at once"},
    {"flash-size", false, false, "BYTES", "size of the flash (default: the board's)"},
    {"adapter-latency", false, false, "TIME",
     "the board reaches the host through a USB serial bridge with this latency timer: its "
     "bytes are held and sent when 62 are waiting or the timer, started by the first byte "
     "held, runs out (16ms is the usual default of a bridge, 1ms its low-latency mode; "
     "default 0: no bridge)"},
    {"stream-order", false, true, "on|off",
     "a setting or line change waits until the bytes sent before it are on the line (default "
     "off: it takes effect when it arrives, and bytes still queued go out at the new rate, as "
     "on a real serial server)"},
    {"net-delay", false, false, "TIME",
     "network round trip between the host and tavo-sim, half of it each way (default 0)"},
    {"net-jitter", false, false, "TIME",
     "the round trip varies by up to TIME either way, the order of the bytes kept (default 0)"},
    {"silent-step", true, false, "STEP[,STEP...]", "the board does not answer at these steps"},
    {"wrong-reply", true, false, "STEP[:BYTE][,...]",
     "the first byte of the answer at STEP is BYTE (default: the right byte inverted)"},
    {"slow-erase", true, false, "TIME", "the erase takes TIME (overrides erase-time)"},
    {"refuse-block", true, false, "K",
     "block K (from 1) of every transfer is refused and not written"},
    {"drop-rx", true, false, "N", "the N-th byte (from 1) the host sends is lost"},
    {"corrupt-rx", true, false, "N", "the N-th byte (from 1) the host sends arrives corrupted"},
    {"drop-tx", true, false, "N", "the N-th byte (from 1) the board sends is lost"},
    {"corrupt-tx", true, false, "N", "the N-th byte (from 1) the board sends arrives corrupted"},
    {"disconnect-after", true, false, "K",
     "the cable is cut once the board has received K bytes: nothing passes either way "
     "until the host opens the port again (tavo-sim closes the connection)"},
    {"wrong-device-code", true, true, "on|off",
     "the device inquiry reports a device code of another chip"},
    {"refuse-rate", true, false, "RATE[,RATE...]",
     "tavo-sim's serial side cannot run at these bit rates: a request for one is answered "
     "with the rate in force, which stays"},
    {"flip-bit", true, false, "ADDRESS[:BIT]",
     "when the block holding ADDRESS is programmed, bit BIT (0-7, default 0) of that byte lands "
     "inverted; the block is still acknowledged"},
    {"swap-bytes", true, false, "ADDRESS",
     "when the block holding ADDRESS is programmed, its byte there and the next trade places; "
     "the block is still acknowledged"},
}};

// Reads decimal, or hexadecimal after 0x, and takes the text only as a whole: no sign, blank or
// trailing character. T sets the range, so "256" fails as uint8_t while "0xFF" gives 255.
template <typename T>
std::optional<T> ParseNumber(std::string_view text) {
  int base = 10;
  // The prefix counts only with something after it. A bare "0x" stays decimal, reads as 0 and is
  // then refused because the x is left over.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Spelling is matched exactly, in lower case only; "On" gives nullopt.
std::optional<bool> ParseFlag(std::string_view text) {
  if (text == "on" || text == "1" || text == "true" || text == "yes") return true;
  if (text == "off" || text == "0" || text == "false" || text == "no") return false;
  return std::nullopt;
}

// Gives at least one item and keeps empty ones: "a,,b" makes three, and a trailing comma adds an
// empty last item. The item parsers refuse those, so a stray comma is reported. The views point
// into the caller's text and live no longer than it does.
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

std::string StepListText(const BoardModel& model) {
  std::string out;
  for (Step s : StepsOf(model)) {
    if (!out.empty()) out += ", ";
    out += StepName(s);
  }
  return out;
}

// Tells a name no board knows from one that this board lacks, and lists the board's own steps for
// the latter. `step` is written only on success.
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

std::string BadValue(std::string_view name, std::string_view value, std::string_view want) {
  return "bad value '" + std::string(value) + "' for " + std::string(name) + ": want " +
         std::string(want);
}

// flip-bit and swap-bytes: only the inquiry boards' programming frames carry
// their own address.
std::string LandWrongFault(const BoardModel& model, FaultSettings& faults, std::string_view name,
                           std::string_view value) {
  if (model.family != Family::kInquiry) {
    return "board " + std::string(model.id) + " takes no programming frames";
  }
  // Without a colon this is npos, and the substr below then takes the whole value as the address.
  const size_t colon = value.find(':');
  const auto address = ParseNumber<uint32_t>(value.substr(0, colon));
  // The address is refused when it is the last of its block: with blocks of 128 bytes, 0x7F leaves
  // remainder 127 and fails, while 0x7E passes. A colon is refused too, since a swap has no bit to
  // choose.
  if (name == "swap-bytes") {
    // Both bytes in one block: the sum stays, only a read-back sees it.
    if (!address || colon != std::string_view::npos ||
        *address % model.blockSize == model.blockSize - 1)
      return BadValue(name, value, "an address whose next byte is in the same block");
    faults.swapBytes = *address;
    return "";
  }
  constexpr uint8_t kTopBit = 7;
  // Starts as 0 so that a plain ADDRESS means bit 0. Once a colon is there, the text after it must
  // parse: "0x100:" and "0x100:9" are both refused rather than falling back to 0.
  std::optional<uint8_t> bit = uint8_t{0};
  if (colon != std::string_view::npos) bit = ParseNumber<uint8_t>(value.substr(colon + 1));
  if (!address || !bit || *bit > kTopBit)
    return BadValue(name, value, "ADDRESS or ADDRESS:BIT, BIT 0 to 7");
  faults.flipBit = FaultSettings::BitFlip{*address, *bit};
  return "";
}

}  // namespace

// Does no range check; `step` must be one of the enumerators below kStepCount.
std::string_view StepName(Step step) { return kStepNames[static_cast<size_t>(step)]; }

// The reverse of StepName. The cast back relies on the steps being numbered from 0 without gaps.
std::optional<Step> FindStep(std::string_view name) {
  for (size_t i = 0; i < kStepCount; ++i) {
    if (kStepNames[i] == name) return static_cast<Step>(i);
  }
  return std::nullopt;
}

// The steps silent-step and wrong-reply accept for this board, in the order that help and error
// messages print them. A new family needs a case here, or its boards offer little more than the
// banner and echo steps.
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
  if (model.userProgramLoads) steps.push_back(Step::kLoadReport);
  return steps;
}

// The starting point for a board: only these two values depend on the model, the rest keep their
// defaults. Call it before ApplyOption, as the result is a fresh object without any option
// applied.
BoardSettings BoardSettings::For(const BoardModel& model) {
  BoardSettings s;
  s.programTime = model.programTime;
  s.flashSize = model.flashSize;
  return s;
}

std::span<const OptionInfo> Options() { return kOptions; }

// The pointer refers to the constant table and stays valid for the whole run; null means no such
// option.
const OptionInfo* FindOption(std::string_view name) {
  for (const OptionInfo& o : kOptions) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

// Takes a decimal number with an optional unit and gives whole microseconds: "2.5s" is 2.5 times
// 1,000,000, so 2,500,000, and a bare "500" is 500,000.
std::optional<Micros> ParseDuration(std::string_view text) {
  double scale = 1000.0;  // a bare number is milliseconds
  auto strip = [&text](std::string_view suffix) {
    // Strictly longer, so a unit alone is never stripped down to nothing; "s" stays as it is and
    // fails as a number.
    if (text.size() > suffix.size() && text.substr(text.size() - suffix.size()) == suffix) {
      text.remove_suffix(suffix.size());
      return true;
    }
    return false;
  };
  // "us" and "ms" must be tried before "s", which ends them both: otherwise "5ms" would lose its s
  // and leave "5m", which is no number.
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
  // The number parser also accepts "nan" and "inf". NaN compares false with everything and would
  // slip past both limits, so finiteness is tested on its own. The range test comes before the
  // rounding, so the conversion to an integer cannot overflow.
  if (!std::isfinite(micros) || micros < 0 || micros > kLongest) return std::nullopt;
  // Rounds to the nearest microsecond: "0.4us" becomes 0 and "0.5us" becomes 1.
  return Micros(static_cast<int64_t>(std::llround(micros)));
}

namespace {

// Each Set* takes the option's value into `out`; "" or why it is refused.
std::string SetDuration(std::string_view name, std::string_view value, Micros& out) {
  const auto d = ParseDuration(value);
  if (!d) return BadValue(name, value, "a time such as 500ms or 3s");
  out = *d;
  return "";
}

// V is the plain number behind T, so an optional field is parsed as its number and becomes set by
// the assignment. A 32-bit field is parsed as 32 bits, and 4294967296 is refused instead of being
// cut to 0. Any other T is parsed as 64 bits, so a narrower field would need its own case here.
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
  // 4096 is 32 times 128 and passes; 1000 leaves remainder 104 and is refused. The message spells
  // the limits out, so it must change along with the constants.
  if (!n || *n < kSmallestFlash || *n > kLargestFlash || *n % kSmallestFlash != 0) {
    return BadValue(name, value, "a multiple of 128 from 128 to 16777216");
  }
  out = *n;
  return "";
}

// Builds the list aside and hands it over only when every item is good. It replaces what was
// there, so giving the option again overrides the first list instead of adding to it;
// SetWrongReplies and SetRates work the same way.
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

std::string SetWrongReplies(const BoardModel& model, std::string_view name, std::string_view value,
                            std::vector<WrongReply>& out) {
  std::vector<WrongReply> replies;
  for (std::string_view item : SplitList(value)) {
    WrongReply r;
    const size_t colon = item.find(':');
    if (std::string e = ParseStep(model, item.substr(0, colon), r.step); !e.empty()) return e;
    // Without a colon r.value stays as WrongReply initialises it. "match:0x15,echo" gives two
    // entries, only the first with a byte of its own.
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

std::string SetRates(std::string_view name, std::string_view value, std::vector<uint32_t>& out) {
  std::vector<uint32_t> rates;
  for (std::string_view item : SplitList(value)) {
    const auto rate = ParseNumber<uint32_t>(item);
    // A rate of 0 must stay out of this list: a client sends 0 to ask for the rate in force, and
    // Rfc2217Session::SetBaudRate searches the refused rates first, so each such question would be
    // noted as a refusal.
    if (!rate || *rate == 0) return BadValue(name, value, "bit rates such as 115200,57600");
    rates.push_back(*rate);
  }
  out = std::move(rates);
  return "";
}

// A setting of the board's timings or line; nullopt when `name` is none.
std::optional<std::string> ApplySetting(BoardSettings& s, std::string_view name,
                                        std::string_view value) {
  // Three outcomes: nullopt sends ApplyOption on to the faults, an empty string means the value
  // was taken, and any other string is the error to show.
  if (name == "match-count") return SetCount(name, value, s.matchCount, 1);
  if (name == "banner-delay") return SetDuration(name, value, s.bannerDelay);
  if (name == "erase-time") return SetDuration(name, value, s.eraseTime);
  if (name == "program-time") return SetDuration(name, value, s.programTime);
  if (name == "connect-delay") return SetDuration(name, value, s.connectDelay);
  if (name == "pacing") return SetFlag(name, value, s.pacing);
  if (name == "adapter-latency") return SetDuration(name, value, s.adapterLatency);
  if (name == "stream-order") return SetFlag(name, value, s.streamOrder);
  if (name == "net-delay") return SetDuration(name, value, s.netDelay);
  if (name == "net-jitter") return SetDuration(name, value, s.netJitter);
  if (name == "flash-size") return SetFlashSize(name, value, s.flashSize);
  return std::nullopt;
}

// A fault; nullopt when `name` is none.
std::optional<std::string> ApplyFault(const BoardModel& model, FaultSettings& f,
                                      std::string_view name, std::string_view value) {
  if (name == "silent-step") return SetSilentSteps(model, value, f.silentSteps);
  if (name == "wrong-reply") return SetWrongReplies(model, name, value, f.wrongReplies);
  if (name == "slow-erase") {
    // Kept apart from eraseTime, so an erase-time given later on does not undo the fault.
    Micros d{};
    if (std::string e = SetDuration(name, value, d); !e.empty()) return e;
    f.slowErase = d;
    return "";
  }
  if (name == "refuse-block") return SetCount(name, value, f.refuseBlock, 1);
  if (name == "drop-rx") return SetCount(name, value, f.dropFromHost, 1);
  if (name == "corrupt-rx") return SetCount(name, value, f.corruptFromHost, 1);
  if (name == "drop-tx") return SetCount(name, value, f.dropToHost, 1);
  if (name == "corrupt-tx") return SetCount(name, value, f.corruptToHost, 1);
  if (name == "disconnect-after") return SetCount(name, value, f.disconnectAfter, 1);
  if (name == "refuse-rate") return SetRates(name, value, f.refusedRates);
  if (name == "flip-bit" || name == "swap-bytes") return LandWrongFault(model, f, name, value);
  if (name == "wrong-device-code") {
    // Checked before the value is read, so other boards refuse even "off".
    if (model.family != Family::kInquiry) {
      return "board " + std::string(model.id) + " reports no device code";
    }
    return SetFlag(name, value, f.wrongDeviceCode);
  }
  return std::nullopt;
}

}  // namespace

std::string ApplyOption(const BoardModel& model, BoardSettings& settings, FaultSettings& faults,
                        std::string_view name, std::string_view value) {
  const std::string unknown = "unknown setting or fault '" + std::string(name) + "'";
  if (FindOption(name) == nullptr) return unknown;
  // The optional tests true even when it holds "", so a value that was taken ends the search here
  // as surely as an error does.
  if (auto taken = ApplySetting(settings, name, value)) return *taken;
  if (auto taken = ApplyFault(model, faults, name, value)) return *taken;
  return unknown;
}

// `text` broken into lines of at most kHelpWidth columns, every line but the
// first indented by `indent`; `first` is what the first line starts with.
std::string Wrapped(std::string first, std::string_view text, size_t indent) {
  constexpr size_t kHelpWidth = 80;
  std::string out;
  std::string line = std::move(first);
  while (!text.empty()) {
    const size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    // False on a fresh line, which is only the indent, and after a prefix ending in a blank. The
    // next word then goes in with no extra space and no break before it, so a word too long for
    // the width gets a line to itself instead of looping.
    const bool lineHasWords = line.size() > indent && line.back() != ' ';
    // The 1 is the space before the word: a line of 70 columns still takes a word of 9, making 80,
    // but not one of 10.
    if (lineHasWords && line.size() + 1 + word.size() > kHelpWidth) {
      out += line + "\n";
      line = std::string(indent, ' ');
    } else if (lineHasWords) {
      line += ' ';
    }
    line += word;
    // The last word needs its own case: npos + 1 wraps to 0, and substr(0) would return the same
    // text forever.
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
  }
  return out + line + "\n";
}

std::string OptionsHelp() {
  std::string out;
  auto list = [&out](bool faults) {
    constexpr size_t kColumn = 34;
    for (const OptionInfo& o : kOptions) {
      if (o.fault != faults) continue;
      std::string left = "  --" + std::string(o.name) + " " + std::string(o.value);
      // Keeps at least two blanks before the help text. The left part of silent-step is 30 columns
      // and is padded to 34; that of wrong-reply is 33, so it gets its own line and its help
      // starts on the next.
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
  // Taken from StepsOf, as ParseStep's check is, so the help lists exactly the steps that each
  // board accepts.
  for (const BoardModel* m : BoardModels()) {
    out += Wrapped("  " + std::string(m->id) + ": ", StepListText(*m), kStepIndent);
  }
  return out;
}

}  // namespace tavo::sim
