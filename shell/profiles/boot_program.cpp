// The base of the boot-program boards, H8SX and SH alike: the chip's boot program is programmed
// directly; the family's multipliers and clock ratio come with the board's boot facts.
#include "shell/profiles/family_bases.h"

namespace tavo::profiles {

WriterProfile BootProgramBase(const BoardFacts& board, const BootFacts& boot) {
  WriterProfile p = SharedBase(board);
  p.family = ProtocolFamily::kInquiry;
  WindowProfile& w = p.window;
  w.rect = {260, 274, 282, 244};
  w.chipTitle.rect = {19, 0, 234, 16};
  w.chipTitle.text = ChipName(board, '\0') + " FLASH ROM WRITER ";
  w.chipTitle.font.colour = kGreen;
  w.notice.rect = {14, 194, 246, 12};
  w.notice.font.colour = kBlue;
  w.clockLabel = {.rect = {168, 152, 58, 12},
                  .text = ClockMhzText(board.boardClockHz) + "MHz専用",
                  .font = {.face = kPGothic, .pixelHeight = 12, .colour = kNavy}};
  w.portGroup.rect = {16, 112, 137, 73};
  w.portGroup.radios = ComRadios({{{13, 16, 52, 17},
                                   {13, 32, 52, 17},
                                   {13, 48, 60, 17},
                                   {72, 16, 57, 14},
                                   {72, 32, 57, 17},
                                   {72, 48, 57, 17}}});
  w.loadButton = ButtonSpec{.rect = {88, 40, 75, 25}, .caption = "RAM_WRITE"};
  w.soundBox.rect = {192, 40, 65, 17};
  w.viewButton.rect = {168, 120, 75, 25};
  w.openDialog = {.filter = "MOTファイル(*.MOT,*.S)|*.MOT*;*.S", .readOnlyChecked = true};
  p.link.startupBitRate = 19200;
  p.link.openFailureWaitTicks = 20;
  p.link.endOfWriteReset = {line::SetRts, line::ClearDtr, line::Wait(2), line::SetDtr};
  p.srec.usesKernelImage = false;
  p.srec.passThroughStopsAtS7 = true;
  p.boot = {
      .matchTries = 10,
      .matchByteWaitTicks = 2,
      .handshakeLimitTicks = 10,
      .stepLimitTicks = 10,
      .deviceInquiryMinCount = 16,
      .clockInquiryMinCount = 2,
      .inquiry22MinCount = 9,
      .inquiry23MinCount = 11,
      .expectedDeviceCheckByte = DeviceSelectionCheckByte(boot.deviceCode),
      .fixedClockMode = 0x00,
      .newBitRate = boot.newBitRate,
      .frequencyField = boot.frequencyField,
      .multipliers = boot.family.multipliers,
      .pauseAfterNewBitRateTicks = 2,
      .newBitRateNeedsAck = false,
      .eraseLimitTicks = 300,
      .wrongDeviceMessage = ChipName(board, '\0') + "ではありません",
      .blockSize = boot.programmingUnit,
      .frameLength = ProgramFrameLength(boot.programmingUnit),
      .tailLength = boot.programmingUnit,
      .replyLimitTicks = 10,
      .showFileSelectBeforeDialog = true,
      .imageTailTag = "TAV090201",
      .matchingMessage = "ビットレート合わせ",
      .matchedMessage = "応答ありました1",
      .noMatchMessage = "ＣＰＵボード応答ありません",
      .handshakeMessage = "ビットレート調整終了",
      .handshakeOkMessage = "応答ありました２",
      .noHandshakeMessage = "ＣＰＵ応答ありません",
      .deviceInquiry = {.ok = "応答ありました３", .fail = "ERR1 応答ありません"},
      .deviceSelection = {.ok = "応答ありました4", .fail = "ERR 応答ありません4"},
      .clockInquiry = {.ok = "応答ありました5", .fail = "ERR 応答ありません5"},
      .clockSelection = {.ok = "応答ありました6", .fail = "クロックモードＥＲＲ６"},
      .inquiry22 = {.ok = "応答ありました7", .fail = "ERR 応答ありません7"},
      .inquiry23 = {.ok = "応答ありました8", .fail = "ERR 応答ありません8"},
      .newBitRateSelection = {.ok = "応答ありました9", .fail = "新ビットレートERR9"},
      .bitRateConfirmation = {.ok = "応答ありました10", .fail = "新ビットレートERR10"},
      .eraseStartMessage = "内部ＲＯＭ消去中",
      .erase = {.ok = "内部ＲＯＭ消去しました", .fail = "消去ERR11"},
      .programSelection = {.ok = "ブートマット選択", .fail = "書き込み選択ERR12"},
      .fileSelectMessage = "書き込みファイル選択",
      .loadingMessage = "ファイル転送中です",
      .transferMessage = "ファイル転送－＞ＣＰＵボード",
      .frameOkMessage = "レスポンスＯＫ",
      .frameErrorMessage = "レスポンスERR",
      .frameTimeoutMessage = "TIME OUT Err1",
      .endTimeoutMessage = "TIME OUT Err3",
      .doneMessage = "書き込み正常終了",
      .endErrorMessage = "書き込みERR",
  };
  MonitorProfile& m = p.monitor;
  m.rect = {553, 272, 512, 337};
  m.font.colour = kBlue;
  m.memo.rect = {160, 24, 329, 241};
  m.memo.readOnly = false;
  m.keyGridOrigin = {8, 24};
  m.digitBlockTop = 160;
  m.smallLetterBox.rect = {72, 128, 81, 17};
  m.clearButton.rect = {160, 272, 75, 25};
  m.noticeLabel.rect = {8, 280, 0, 0};
  m.noticeLabel.font.colour = kGreen;
  m.resetButtons[0].name = "Button43";
  m.resetButtons[0].button.rect = {392, 272, 97, 25};
  return p;
}

}  // namespace tavo::profiles
