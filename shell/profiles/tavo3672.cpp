// tavo3672, for the H8/3672 board at 16 MHz: a write kernel through the chip's boot program.
// Its boot reset, CPU_RESET and run reset are its own; it opens no port at start-up, and its
// monitor window has the function keys.
#include "shell/profiles/family_bases.h"

namespace tavo::profiles {

namespace {
constexpr BoardFacts kBoard{.number = "3672",
                            .chip = "H8/3672",
                            .boardClockHz = 16'000'000,
                            .flashSize = 32 * 1024,  // hardware manual: 32 KB on-chip flash
                            .version = "Ver1.4 2007.2"};
// The program bit rate is written out here as 38400, where tavo3048 and tavo3052 pass
// kKernelProgramBitRate; the boot-entry rate is the shared constant.
constexpr KernelFacts kRates = KernelFactsOf(kH8Kernel, kBoard, kKernelBootEntryBitRate, 38400);

// F1 to F6 in a row under the memo; the first key's digit is a narrow one.
constexpr std::array<const char*, kFKeyCount> kKeyDigits = {"1", "２", "３", "４", "５", "６"};
// The set button takes the number after the last key, kFirstKeyButton + kFKeyCount, so six keys
// give Button49. Another key moves it along by itself, but needs its digit in kKeyDigits.
constexpr int kFirstKeyButton = 43;  // Button43 to Button48, then F. SET

FunctionKeyProfile FunctionKeys() {
  FunctionKeyProfile f{
      .titleLabel = {.rect = {216, 0, 0, 0}, .text = "SIO MONITOR"},
      .statusLabel = {.rect = {16, 256, 145, 17},
                      .text = "",
                      .font = {.face = kPGothic, .pixelHeight = 12, .colour = kRed},
                      .background = kWhite},
      .setButtonName = "Button" + std::to_string(kFirstKeyButton + kFKeyCount),
      .setButton = {.rect = {184, 264, 57, 25}, .caption = "F. SET"},
      .fileFilter = "Fキーファイル(*.FKY)|*.FKY",
      .loadedMessage = "Ｆキーファイル読み込みました",
      .loadFailedMessage = "Ｆキーファイル読み込み失敗",
  };
  // For i = 0 this gives Button43, the caption F1 and the message "Ｆ1データ出力" with a wide F and a
  // narrow 1; for i = 1 the digit is wide too. Meanings() in status_messages.cpp finds these texts
  // by their exact bytes, so a change of width here needs the same change there.
  for (size_t i = 0; i < kFKeyCount; ++i) {
    const int left = 16 + static_cast<int>(i) * kKeyPitch;
    f.keys[i] = {
        .name = "Button" + std::to_string(kFirstKeyButton + static_cast<int>(i)),
        .button = {.rect = {left, 224, kKeySize, kKeySize}, .caption = "F" + std::to_string(i + 1)},
        .sendingMessage = std::string("Ｆ") + kKeyDigits[i] + "データ出力",
        .undefinedMessage = std::string("Ｆ") + kKeyDigits[i] + "データがありません"};
  }
  return f;
}
}  // namespace

// Starts from the H8 base and then overwrites, so a field not named below keeps the base's value
// and a change to the base reaches this board too.
WriterProfile Tavo3672() {
  WriterProfile p = WriteKernelH8Base(kBoard, kRates);
  p.window.rect = {234, 162, 287, 246};
  p.window.chipTitle.rect = {11, 0, 225, 16};
  p.window.chipTitle.font.colour = kWhite;
  p.window.writeButton.rect = {13, 38, 58, 27};
  WithoutLoadButton(p.window);
  p.window.soundBox.rect = {168, 120, 65, 17};
  p.window.viewButton.rect = {168, 144, 75, 25};
  p.window.openDialog.filter = "MOT,Sファイル(*.MOT, *.S)|*.MOT;*.S";
  // 0 stands for no port opened at start-up; the other H8 board with its own value, tavo3048, uses
  // 19200.
  p.link.startupBitRate = 0;
  p.link.openFailureWaitTicks = 20;
  p.link.openFailureAlwaysFatal = true;
  p.link.resetPulseRtsClear = {line::ClearRts, line::BeepIfSound, line::ClearDtr,
                               line::Wait(2),  line::SetDtr,      line::ClearRts};
  // RTS is set before DTR drops and set once more before DTR rises, so its level is in place for
  // the whole of the low phase.
  p.link.resetPulseRtsSet = {line::BeepIfSound,         line::SetRts, line::ClearDtr,
                             line::HoldUntilNextTick,   line::SetRts, line::SetDtr,
                             line::ClearWriteInProgress};
  p.link.endOfWriteReset = {line::SetRts, line::ClearDtr, line::Wait(2), line::SetDtr,
                            line::SetRts};
  p.srec.decodesS2 = false;
  KernelWriteProfile& k = p.kernel;
  // The DTR pulse is part of these steps, where the base's two steps have none: the separate entry
  // pulses before opening, at a restart and during matching are all switched off below.
  k.afterOpening = {line::ClearRts, line::BeepIfSound, line::ClearDtr,
                    line::Wait(2),  line::SetDtr,      line::ClearRts};
  k.maxMatchTries = 10;
  k.purgeBeforeEachMatchByte = false;
  k.entryPulseBeforeOpening = false;
  k.entryPulseAtRestart = false;
  k.entryPulseDuringMatching = false;
  k.restartOnMissingHandshake = false;
  // Goes with restartOnMissingHandshake = false; the base allows 10 restarts.
  k.maxHandshakeRestarts = 0;
  k.lastEchoEndsEraseWait = true;
  k.exitReopenBitRate = 0;
  // The base's exit reopens the port, at 38400; this one does not use that exit, and its reopening
  // rate is set to 0 with it.
  k.exit = KernelExit::kResetAfterKernelThenClear;
  k.imageTailTag = "TAV070215";
  k.kernelMissingMessage = "転送ファイルがありません";
  MonitorProfile& m = p.monitor;
  m.rect = {531, 161, 439, 329};
  m.font = {.face = kPGothic, .pixelHeight = 16, .colour = kBlack};
  m.memo.rect = {176, 16, 241, 241};
  m.digitBlockTop = 144;
  m.smallLetterBox.rect = {72, 120, 89, 17};
  m.clearButton.rect = {248, 264, 73, 25};
  m.noticeLabel.rect = {8, 280, 0, 0};
  m.noticeLabel.font = {.face = kPGothic, .pixelHeight = 16, .colour = kBlue};
  m.viewReopensEveryTime = true;
  m.resetButtons[0].button.rect = {328, 264, 89, 25};
  // The same steps in the same order as link.resetPulseRtsSet above; keep the two alike when one
  // changes.
  m.resetButtons[0].press = {line::BeepIfSound,         line::SetRts, line::ClearDtr,
                             line::HoldUntilNextTick,   line::SetRts, line::SetDtr,
                             line::ClearWriteInProgress};
  // Having a value here is what makes StatusMessages() list the key messages and
  // StatusMessageTable() name this program in the rows about function-key files.
  m.functionKeys = FunctionKeys();
  return p;
}

}  // namespace tavo::profiles
