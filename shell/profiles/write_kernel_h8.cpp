// The base of the write-kernel boards with an H8 chip: the kernel goes through the chip's boot
// program after bit-rate matching, the entry pulse repeated while matching.
#include "shell/profiles/family_bases.h"

namespace tavo::profiles {

// A board's profile calls this first and then changes single fields of the result. Values common
// to both kinds of write-kernel board come from SharedBase().
WriterProfile WriteKernelH8Base(const BoardFacts& board, const KernelFacts& rates) {
  WriterProfile p = SharedBase(board);
  p.window.chipTitle.text = ChipName(board, '-') + " FLASH ROM WRITER ";
  p.window.clockLabel.text = "CLOCK=" + ClockMhzText(board.boardClockHz) + "MHz専用";
  // The two rates are stored apart: the one for entering the boot program belongs to the link, the
  // one for programming to the kernel settings below.
  p.link.bootEntryBitRate = rates.bootEntryBitRate;
  // The whole struct is replaced, so a field left out takes its own default and not a value from
  // SharedBase(). Designated initialisers must follow the order of declaration. The kernel file is
  // named after the board: number 3052 gives wk3052.s. The missing-file text has the letters nnnn
  // instead, so KernelMissingMeaning() finds no file name in it and the general meaning is used.
  // The echo and erase time-outs share one text, which makes them a single row in the message
  // table.
  p.kernel = {
      .entry = KernelEntry::kBitRateMatching,
      .afterOpening = {line::ClearRts, line::BeepIfSound},
      .maxMatchTries = 40,
      .matchTryLimitTicks = 1,
      .purgeBeforeEachMatchByte = true,
      .entryPulseBeforeOpening = true,
      .entryPulseAtRestart = true,
      .entryPulseDuringMatching = true,
      .handshakeLimitTicks = 10,
      .restartOnMissingHandshake = true,
      .maxHandshakeRestarts = 10,
      .connectionLimitTicks = 0,
      .transfer = KernelTransfer::kBootProgramBytes,
      .kernelFileName = "wk" + std::string(board.number) + ".s",
      .echoLimitTicks = 10,
      .eraseLimitTicks = 300,
      .lastEchoEndsEraseWait = false,
      .kernelTextProgressMaximum = 0,
      .eraseProgressMaximum = 0,
      .programBitRate = rates.programBitRate,
      .programRateSetByKernelTransfer = false,
      .exitReopenBitRate = 38400,
      .exit = KernelExit::kReopenClearReset,
      .sizeFrameLimitTicks = 10,
      .blockReplyLimitTicks = 100,
      .beepOnFailureAndCancel = false,
      .imageTailTag = "TAV070210",
      .matchingMessage = "ビットレート合わせ",
      .matchedMessage = "応答ありました1",
      .noMatchMessage = "ＣＰＵボードから応答がありません",
      .handshakeMessage = "ビットレート調整終了",
      .handshakeOkMessage = "応答ありました２",
      .missingHandshakeMessage = "ERR 0x55 応答ありません",
      .connectionCheckMessage = "CPU接続確認",
      .connectionOkMessage = "応答ありました",
      .noConnectionMessage = "CPUの応答ありません",
      .kernelMissingMessage = "wknnnnファイルがありません",
      .kernelTooLargeMessage = "Kernel file too large (limit 65535 bytes)",
      .transferMessage = "ファイル転送－＞ＣＰＵボード",
      .echoTimeoutMessage = "Err 2:Trans File Trans",
      .erasingMessage = "FROM消去中",
      .eraseTimeoutMessage = "Err 2:Trans File Trans",
      .kernelAcceptedMessage = "FROM Write File Select",
      .loadingMessage = "ファイル転送中です",
      .sizeOkMessage = "File Size SUM CK OK",
      .sizeNgMessage = "File Size SUM CK NG",
      .blockTimeoutMessage = "TIME OUT Err1",
      .blockOkMessage = "TRANS and WRITE OK",
      .blockErrorMessage = "TRANS or WRITE ERR",
      .doneMessage = "書き込み正常終了",
  };
  return p;
}

}  // namespace tavo::profiles
