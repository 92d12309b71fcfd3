/*
 * Finds the advice that belongs to a failure message, by the exact text of the message.
 * FailureAdvice() looks first in a fixed table and then among the "not this chip" messages of the
 * profiles, which differ by chip and so are not in the table. AdvisedMessages() lists the texts
 * from both sources. The message table in status_messages.cpp appends the advice to its meanings,
 * so a text changed in a profile has to change here as well, down to wide and narrow characters.
 */
#include "shell/status_advice.h"

#include <map>

#include "serial/link.h"
#include "shell/writer_profile.h"
#include "srec/kernel_image.h"

namespace tavo {

namespace {

constexpr std::string_view kPowerCycle =
    "Switch the board off and on and write again; --trace shows the last bytes exchanged.";
constexpr std::string_view kWorn =
    "Write again; a refusal at the same place again points at the flash itself.";
constexpr std::string_view kKernelFile =
    "Use the write-kernel file from the board's maker (tavo: --kernel KFILE).";
// Before a chip is asked what it is (and a write-kernel chip never is), a
// board of another chip is silent as a dead one: --chip is among the causes.
constexpr std::string_view kWrongDevice =
    "It may be another device (run tavo ports), or --chip may name another chip than the "
    "board's.";
constexpr std::string_view kClock =
    "Check that the board clock is the program's and that --chip names the board's chip, then "
    "switch the board off and on.";
constexpr std::string_view kKernelSilent =
    "Check that --chip and the write kernel are for the board's chip (another chip's kernel "
    "does not run), then switch the board off and on and write again; --trace shows the last "
    "bytes exchanged.";
constexpr std::string_view kRightProgram = "Use the program made for the board's chip.";

// The table is built at the first call and lives until the program ends, so views of its literals
// can be handed out freely. A map keeps just one entry for a repeated key and gives no warning, so
// look for the text before adding a line.
const std::map<std::string_view, std::string_view>& Advice() {
  static const std::map<std::string_view, std::string_view> advice = {
      {kOpenFailureMessage, "Run tavo ports: it shows the devices and whether you may open them."},
      {"データファイルがありません",
       "Start the program from a folder you may write to, or by name."},
      {"ＣＰＵボードから応答がありません", kWrongDevice},
      {"ＣＰＵボード応答ありません", kWrongDevice},
      {"ＣＰＵ応答ありません", kClock},
      {"ERR 0x55 応答ありません", kClock},
      {"CPUの応答ありません",
       "Check the power, that RTS reaches the board's mode input and that --chip names the "
       "board's chip."},
      {"ERR1 応答ありません", kPowerCycle},
      {"ERR 応答ありません4", kPowerCycle},
      {"ERR 応答ありません5", kPowerCycle},
      {"クロックモードＥＲＲ６", kPowerCycle},
      {"ERR 応答ありません6", kPowerCycle},
      {"ERR 応答ありません7", kPowerCycle},
      {"ERR 応答ありません8", kPowerCycle},
      {"新ビットレートERR9", kPowerCycle},
      {"新ビットレートERR10",
       "The line does not carry 38400 bit/s cleanly: check the cable, then write again."},
      {"消去ERR11", kPowerCycle},
      {"書き込み選択ERR12", kPowerCycle},
      {"レスポンスERR", kWorn},
      {"TIME OUT Err1", "Check the cable and the connection, then write again."},
      {"TIME OUT Err3", "The program may be incomplete: write again."},
      {"書き込みERR", "The program may be incomplete: write again."},
      {"転送ファイルがありません", kKernelFile},
      {"wknnnnファイルがありません", kKernelFile},
      {"wk7206xファイルがありません", kKernelFile},
      {kKernelNotS3Message, kKernelFile},
      {kKernelTooLargeMessage, kKernelFile},
      {"Kernel file too large (limit 65535 bytes)", kKernelFile},
      {"Err 2:Trans File Trans", kKernelSilent},
      {"ファイルトランスエラー", kKernelSilent},
      {"File Size SUM CK NG", kPowerCycle},
      {"TRANS or WRITE ERR", kWorn},
      {"Ｆキーファイル読み込み失敗", "Shorten the file to 998 characters or fewer."},
  };
  return advice;
}

}  // namespace

// The table's messages come first, in the map's byte order, then those of the profiles. Two
// profiles with the same text give it twice. The later views point into the profiles' own strings
// and are valid as long as those profiles are.
std::vector<std::string_view> AdvisedMessages() {
  std::vector<std::string_view> out;
  for (const auto& [message, advice] : Advice()) out.push_back(message);
  for (const WriterProfile& w : AllProfiles()) {
    // A profile may leave this message empty; without the check the list would hold an empty text.
    if (!w.boot.wrongDeviceMessage.empty()) out.push_back(w.boot.wrongDeviceMessage);
  }
  return out;
}

// For example, "ERR 0x55 応答ありません" is in the table and returns kClock; a text such as "応答ありました" is
// in neither source and returns an empty view.
std::string_view FailureAdvice(std::string_view message) {
  const auto found = Advice().find(message);
  if (found != Advice().end()) return found->second;
  // Each chip's own "not this chip" message, from its profile.
  for (const WriterProfile& w : AllProfiles()) {
    // The check for empty matters: without it an empty message would equal a profile's unset text
    // and get advice although nothing had failed.
    if (!w.boot.wrongDeviceMessage.empty() && message == w.boot.wrongDeviceMessage) {
      return kRightProgram;
    }
  }
  return {};
}

}  // namespace tavo
