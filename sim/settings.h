// What a run of a simulated board can be set to: its timings and the faults
// it shows. Every setting and fault has one name, used by tavo-sim's command
// line, by Board::SetOption and in --help; the table in settings.cpp is the
// one list of them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/virtual_clock.h"
#include "sim/board_model.h"

namespace tavo::sim {

// The named steps of the board's programs, for the step faults.
enum class Step : uint8_t {
  kMatch,              // 0x00 answered at the end of the bit-rate matching
  kHandshake,          // 0x55 answered (0xAA, or 0xE6 by the inquiry boot program)
  kKernelEcho,         // each kernel byte echoed by the H8 boot program
  kConnect,            // 0x56 sent by the resident loader after its reset
  kErase,              // the answer once the flash is erased (0xAA, or 0x06 to 0x40)
  kSize,               // the write kernel's answer to the size frame
  kBlock,              // the write kernel's answer to a data block
  kDeviceInquiry,      // 0x20
  kDeviceSelect,       // 0x10 frame
  kClockInquiry,       // 0x21
  kClockSelect,        // 0x11 frame
  kMultiplierInquiry,  // 0x22
  kFrequencyInquiry,   // 0x23
  kNewRate,            // 0x3F frame
  kRateConfirm,        // 0x06 at the new rate
  kProgramSelect,      // 0x43
  kProgram,            // 0x50 frame with data
  kProgramEnd,         // 0x50 end frame
  kUserAreaInquiry,    // 0x25
  kSumCheck,           // 0x4B
  kMemoryRead,         // 0x52 frame
  kBanner,             // the user program's banner
  kEcho,               // the user program's echo
  kLoadReport,         // a loader's report at the end of an S-record load
};
inline constexpr size_t kStepCount = static_cast<size_t>(Step::kLoadReport) + 1;

std::string_view StepName(Step step);
// The steps of `model` as --help lists them: "match, handshake, ...".
std::string StepListText(const BoardModel& model);
std::optional<Step> FindStep(std::string_view name);
// The steps that the board's programs go through.
std::vector<Step> StepsOf(const BoardModel& model);

struct BoardSettings {
  uint32_t matchCount = 2;  // 0x00 bytes a boot program takes before it answers
  Micros bannerDelay = std::chrono::milliseconds(500);
  Micros eraseTime = std::chrono::seconds(3);
  Micros programTime = std::chrono::milliseconds(5);     // per block; the board's own default
  Micros connectDelay = std::chrono::milliseconds(100);  // resident loader's 0x56
  bool pacing = true;                                    // bytes take 10 bit times on the wire
  uint32_t flashSize = 0;                                // the board's own size unless set
  Micros adapterLatency{0};  // a USB bridge's latency timer toward the host; 0: no bridge
  // tavo-sim's network side. By default a setting or line change takes
  // effect when it arrives, as on a real serial server; with streamOrder it
  // waits until the bytes sent before it are on the line.
  bool streamOrder = false;
  Micros netDelay{0};   // the round trip, half of it each way
  Micros netJitter{0};  // the round trip varies by up to this either way

  static BoardSettings For(const BoardModel& model);
};

struct WrongReply {
  Step step = Step::kMatch;
  std::optional<uint8_t> value;  // default: the right byte with every bit inverted
};

// Each fault is off until set. Byte positions count from 1, in the bytes sent
// one way since the host last opened the port; the byte-position faults and
// the disconnect fire once per run.
struct FaultSettings {
  std::vector<Step> silentSteps;            // silent-step
  std::vector<WrongReply> wrongReplies;     // wrong-reply
  std::optional<Micros> slowErase;          // slow-erase
  std::optional<uint32_t> refuseBlock;      // refuse-block, counted from 1 in each transfer
  std::optional<uint64_t> dropFromHost;     // drop-rx
  std::optional<uint64_t> corruptFromHost;  // corrupt-rx
  std::optional<uint64_t> dropToHost;       // drop-tx
  std::optional<uint64_t> corruptToHost;    // corrupt-tx
  std::optional<uint64_t> disconnectAfter;  // disconnect-after
  bool wrongDeviceCode = false;             // wrong-device-code
  std::vector<uint32_t> refusedRates;       // refuse-rate: tavo-sim keeps the rate in force
  // Writes that land wrong while every frame is acknowledged (inquiry boards).
  struct BitFlip {
    uint32_t address = 0;
    uint8_t bit = 0;
  };
  std::optional<BitFlip> flipBit;     // flip-bit: the bit lands inverted
  std::optional<uint32_t> swapBytes;  // swap-bytes: this byte and the next trade places
};

struct OptionInfo {
  std::string_view name;
  bool fault = false;
  bool flag = false;       // on/off; on when given without a value
  std::string_view value;  // what the value looks like
  std::string_view help;
  // Takes the value into the settings or faults; "" or why it is refused.
  std::string (*apply)(const BoardModel& model, BoardSettings& settings, FaultSettings& faults,
                       std::string_view name, std::string_view value) = nullptr;
};

std::span<const OptionInfo> Options();
const OptionInfo* FindOption(std::string_view name);

// Sets one option from text; returns the reason it was refused, or "" when
// it was taken.
std::string ApplyOption(const BoardModel& model, BoardSettings& settings, FaultSettings& faults,
                        std::string_view name, std::string_view value);

// "500ms", "3s", "2.5s", "100us"; a bare number is milliseconds.
std::optional<Micros> ParseDuration(std::string_view text);

// The options part of --help: every setting and fault, the steps, the boards.
std::string OptionsHelp();

}  // namespace tavo::sim
