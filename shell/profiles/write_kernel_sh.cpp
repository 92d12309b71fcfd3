// The base of the write-kernel boards with an SH chip: the kernel goes as text through the
// board's resident loader, which starts with RTS set at reset.
#include "shell/profiles/family_bases.h"

namespace tavo::profiles {

// Sets far more than the H8 base does: window layout, reset pulses, S-record handling, kernel
// settings and monitor. The caller may still change single fields afterwards.
WriterProfile WriteKernelShBase(const BoardFacts& board, const KernelFacts& rates) {
  WriterProfile p = SharedBase(board);
  WindowProfile& w = p.window;
  w.rect = {461, 365, 289, 277};
  w.chipTitle.rect = {19, 0, 180, 16};
  w.chipTitle.text = ChipName(board, '\0') + " FLASH WRITER ";
  w.chipTitle.font.colour = kGreen;
  w.notice.rect = {14, 226, 240, 12};
  w.statusLine.rect = {14, 22, 155, 12};
  w.progressScale.rect = {8, 104, 258, 12};
  w.clockLabel.rect = {160, 40, 96, 12};
  w.clockLabel.text = "CLOCK " + ClockMhzText(board.boardClockHz) + "MHz専用";
  w.clockLabel.font.colour = kRed;
  w.progressBar.rect = {16, 120, 241, 17};
  w.portGroup.rect = {16, 147, 137, 70};
  w.writeButton = {.rect = {16, 38, 73, 27}, .caption = "ROM_WRITE"};
  // Giving the load button a value also brings the pass-through messages into StatusMessages() and
  // the program's name into the table's row about a stopped load.
  w.loadButton = ButtonSpec{.rect = {16, 72, 75, 25}, .caption = "RAM_WRITE"};
  w.soundBox.rect = {176, 160, 65, 17};
  w.viewButton.rect = {176, 184, 75, 25};
  w.openDialog.filter = "MOT,Sファイル(*.MOT, *.S)|*.MOT;*.S;*.MOT3;*.MOT2";
  p.link.bootEntryBitRate = rates.bootEntryBitRate;
  // The level of RTS while DTR goes low and high again decides what the board starts: the resident
  // loader with RTS set, the other start with RTS clear. That is why RTS is put in place before
  // the wait and repeated after DTR rises.
  p.link.resetPulseRtsClear = {line::ClearDtr, line::ClearRts, line::Wait(2), line::SetDtr,
                               line::ClearRts};
  p.link.resetPulseRtsSet = {line::ClearDtr, line::SetRts, line::Wait(2), line::SetDtr,
                             line::SetRts};
  // RTS stays clear here, so the reset after a write does not start the loader again.
  p.link.endOfWriteReset = {line::ClearDtr, line::ClearRts, line::Wait(2), line::SetDtr,
                            line::ClearRts};
  // 2097152 bytes is 2 * 1024 * 1024, the same figure as flashSize in tavo7206.cpp; the two are
  // separate literals and have to change together.
  p.srec.imageCapacity = 2097152;
  p.srec.foldS3Addresses = true;
  p.srec.endMessageS8 = "S2ファイル解析完了2006.10.7";
  p.srec.usesKernelImage = false;
  // The connection check takes the place of bit-rate matching, so the matching and handshake
  // limits are 0 and the entry pulses are off. The steps after opening pulse DTR with RTS set,
  // which starts the loader before it is asked for an answer. The meaning of the erase time-out in
  // status_messages.cpp says 20 s for the 200 ticks given here, so a new limit needs new words
  // there. For board 7206 the missing-file text contains the stem wk7206, from which
  // KernelMissingMeaning() builds its sentence, while Advice() lists that text literally.
  p.kernel = {
      .entry = KernelEntry::kConnectionCheck,
      .afterOpening = {line::ClearDtr, line::SetRts, line::Wait(2), line::SetDtr, line::SetRts},
      .maxMatchTries = 0,
      .matchTryLimitTicks = 0,
      .purgeBeforeEachMatchByte = false,
      .entryPulseBeforeOpening = false,
      .entryPulseAtRestart = false,
      .entryPulseDuringMatching = false,
      .handshakeLimitTicks = 0,
      .restartOnMissingHandshake = false,
      .maxHandshakeRestarts = 0,
      .connectionLimitTicks = 10,
      .transfer = KernelTransfer::kLoaderText,
      .kernelFileName = "wk" + std::string(board.number) + ".s",
      .echoLimitTicks = 0,
      .eraseLimitTicks = 200,
      .lastEchoEndsEraseWait = false,
      .kernelTextProgressMaximum = 1000,
      .eraseProgressMaximum = 80,
      .programBitRate = rates.programBitRate,
      .programRateSetByKernelTransfer = true,
      .exitReopenBitRate = 38400,
      .exit = KernelExit::kReopenClearReset,
      .sizeFrameLimitTicks = 10,
      .blockReplyLimitTicks = 30,
      .beepOnFailureAndCancel = true,
      .imageTailTag = "TAV070220",
      .matchingMessage = "ビットレート合わせ",
      .matchedMessage = "応答ありました1",
      .noMatchMessage = "ＣＰＵボードから応答がありません",
      .handshakeMessage = "ビットレート調整終了",
      .handshakeOkMessage = "応答ありました２",
      .missingHandshakeMessage = "ERR 0x55 応答ありません",
      .connectionCheckMessage = "CPU接続確認",
      .connectionOkMessage = "応答ありました",
      .noConnectionMessage = "CPUの応答ありません",
      .kernelMissingMessage = "wk" + std::string(board.number) + "xファイルがありません",
      .kernelTooLargeMessage = "Kernel file too large (limit 65535 bytes)",
      .transferMessage = "ファイル転送－＞ＣＰＵボード",
      .echoTimeoutMessage = "",
      .erasingMessage = "FROM消去中",
      .eraseTimeoutMessage = "ファイルトランスエラー",
      .kernelAcceptedMessage = "書き込みファイル選択",
      .loadingMessage = "ファイル転送中です",
      .sizeOkMessage = "File Size SUM CK OK",
      .sizeNgMessage = "File Size SUM CK NG",
      .blockTimeoutMessage = "TIME OUT Err1",
      .blockOkMessage = "TRANS and WRITE OK",
      .blockErrorMessage = "TRANS or WRITE ERR",
      .doneMessage = "書き込み正常終了",
  };
  MonitorProfile& m = p.monitor;
  m.rect = {762, 364, 465, 314};
  m.memo.rect = {168, 16, 273, 225};
  m.memo.readOnly = false;
  m.clearButton.rect = {176, 248, 65, 25};
  // Replaces the whole list of buttons from the shared base. The two differ in the level of RTS
  // during the DTR pulse: LOADER_RESET keeps it set and so starts the loader, USER_RESET keeps it
  // clear. Both are refused while a write runs.
  m.resetButtons = {
      {
          .name = "Button42",
          .button = {.rect = {256, 248, 97, 25},
                     .caption = "LOADER_RESET",
                     .font = {.face = kPGothic, .pixelHeight = 13, .colour = kBlack}},
          .refusedDuringWrite = true,
          .press = {line::BeepAlways, line::ClearDtr, line::SetRts, line::Wait(2), line::SetDtr,
                    line::SetRts},
      },
      {
          .name = "Button44",
          .button = {.rect = {368, 248, 73, 25}, .caption = "USER_RESET"},
          .refusedDuringWrite = true,
          .press = {line::BeepAlways, line::ClearDtr, line::ClearRts, line::Wait(2), line::SetDtr,
                    line::ClearRts},
      },
  };
  return p;
}

}  // namespace tavo::profiles
