// Every field of every deliverable's profile, held byte for byte to the dump
// committed in tests/shell/golden/: the profiles may be written in any form
// (a family base and a board's differences), but what they hold stays the
// same. The dumper takes each struct apart with a structured binding, so a
// field added to a profile struct fails to compile here until it is dumped.
// A board without a golden file (one just added) is dumped, not held; run
// the test with TAVO_WRITE_PROFILE_GOLDEN=1 to write the golden files anew.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "shell/writer_profile.h"
#include "tests/support/text_files.h"

namespace tavo::testing {
namespace {

class Dumper {
 public:
  std::string Take() { return std::move(out_); }

#define TAVO_DUMP(field) Put(at + "." #field, field)

  void Put(const std::string& at, const WriterProfile& v) {
    const auto& [deliverable, chip, boardClockHz, flashSize, family, window, parameterFileName,
                 parameterFileMessage, parameterDefaults, link, srec, kernel, boot, monitor,
                 passThrough] = v;
    TAVO_DUMP(deliverable);
    TAVO_DUMP(chip);
    TAVO_DUMP(boardClockHz);
    TAVO_DUMP(flashSize);
    TAVO_DUMP(family);
    TAVO_DUMP(window);
    TAVO_DUMP(parameterFileName);
    TAVO_DUMP(parameterFileMessage);
    TAVO_DUMP(parameterDefaults);
    TAVO_DUMP(link);
    TAVO_DUMP(srec);
    TAVO_DUMP(kernel);
    TAVO_DUMP(boot);
    TAVO_DUMP(monitor);
    TAVO_DUMP(passThrough);
  }

  void Put(const std::string& at, const WindowProfile& v) {
    const auto& [caption, rect, background, font, scalesWithPixelDensity, chipTitle, notice,
                 versionText, statusLine, progressScale, clockLabel, progressBar, portGroup,
                 writeButton, loadButton, soundBox, viewButton, openDialog, focusOrder] = v;
    TAVO_DUMP(caption);
    TAVO_DUMP(rect);
    TAVO_DUMP(background);
    TAVO_DUMP(font);
    TAVO_DUMP(scalesWithPixelDensity);
    TAVO_DUMP(chipTitle);
    TAVO_DUMP(notice);
    TAVO_DUMP(versionText);
    TAVO_DUMP(statusLine);
    TAVO_DUMP(progressScale);
    TAVO_DUMP(clockLabel);
    TAVO_DUMP(progressBar);
    TAVO_DUMP(portGroup);
    TAVO_DUMP(writeButton);
    TAVO_DUMP(loadButton);
    TAVO_DUMP(soundBox);
    TAVO_DUMP(viewButton);
    TAVO_DUMP(openDialog);
    TAVO_DUMP(focusOrder);
  }

  void Put(const std::string& at, const LinkProfile& v) {
    const auto& [startupBitRate, bootEntryBitRate, monitorBitRate, openFailureWaitTicks,
                 setQueueSizes, openFailureAlwaysFatal, resetPulseRtsClear, resetPulseRtsSet,
                 endOfWriteReset] = v;
    TAVO_DUMP(startupBitRate);
    TAVO_DUMP(bootEntryBitRate);
    TAVO_DUMP(monitorBitRate);
    TAVO_DUMP(openFailureWaitTicks);
    TAVO_DUMP(setQueueSizes);
    TAVO_DUMP(openFailureAlwaysFatal);
    TAVO_DUMP(resetPulseRtsClear);
    TAVO_DUMP(resetPulseRtsSet);
    TAVO_DUMP(endOfWriteReset);
  }

  void Put(const std::string& at, const SRecordProfile& v) {
    const auto& [decodesS2, imageCapacity, foldS3Addresses, endMessageS7, endMessageS8,
                 endMessageS9, usesKernelImage, passThroughStopsAtS7] = v;
    TAVO_DUMP(decodesS2);
    TAVO_DUMP(imageCapacity);
    TAVO_DUMP(foldS3Addresses);
    TAVO_DUMP(endMessageS7);
    TAVO_DUMP(endMessageS8);
    TAVO_DUMP(endMessageS9);
    TAVO_DUMP(usesKernelImage);
    TAVO_DUMP(passThroughStopsAtS7);
  }

  void Put(const std::string& at, const KernelWriteProfile& v) {
    const auto& [entry, afterOpening, maxMatchTries, matchTryLimitTicks, purgeBeforeEachMatchByte,
                 entryPulseBeforeOpening, entryPulseAtRestart, entryPulseDuringMatching,
                 handshakeLimitTicks, restartOnMissingHandshake, maxHandshakeRestarts,
                 connectionLimitTicks, transfer, kernelFileName, echoLimitTicks, eraseLimitTicks,
                 lastEchoEndsEraseWait, kernelTextProgressMaximum, eraseProgressMaximum,
                 programBitRate, programRateSetByKernelTransfer, exitReopenBitRate, exit,
                 sizeFrameLimitTicks, blockReplyLimitTicks, beepOnFailureAndCancel, imageTailTag,
                 matchingMessage, matchedMessage, noMatchMessage, handshakeMessage,
                 handshakeOkMessage, missingHandshakeMessage, connectionCheckMessage,
                 connectionOkMessage, noConnectionMessage, kernelMissingMessage,
                 kernelTooLargeMessage, transferMessage, echoTimeoutMessage, erasingMessage,
                 eraseTimeoutMessage, kernelAcceptedMessage, loadingMessage, sizeOkMessage,
                 sizeNgMessage, blockTimeoutMessage, blockOkMessage, blockErrorMessage,
                 doneMessage] = v;
    TAVO_DUMP(entry);
    TAVO_DUMP(afterOpening);
    TAVO_DUMP(maxMatchTries);
    TAVO_DUMP(matchTryLimitTicks);
    TAVO_DUMP(purgeBeforeEachMatchByte);
    TAVO_DUMP(entryPulseBeforeOpening);
    TAVO_DUMP(entryPulseAtRestart);
    TAVO_DUMP(entryPulseDuringMatching);
    TAVO_DUMP(handshakeLimitTicks);
    TAVO_DUMP(restartOnMissingHandshake);
    TAVO_DUMP(maxHandshakeRestarts);
    TAVO_DUMP(connectionLimitTicks);
    TAVO_DUMP(transfer);
    TAVO_DUMP(kernelFileName);
    TAVO_DUMP(echoLimitTicks);
    TAVO_DUMP(eraseLimitTicks);
    TAVO_DUMP(lastEchoEndsEraseWait);
    TAVO_DUMP(kernelTextProgressMaximum);
    TAVO_DUMP(eraseProgressMaximum);
    TAVO_DUMP(programBitRate);
    TAVO_DUMP(programRateSetByKernelTransfer);
    TAVO_DUMP(exitReopenBitRate);
    TAVO_DUMP(exit);
    TAVO_DUMP(sizeFrameLimitTicks);
    TAVO_DUMP(blockReplyLimitTicks);
    TAVO_DUMP(beepOnFailureAndCancel);
    TAVO_DUMP(imageTailTag);
    TAVO_DUMP(matchingMessage);
    TAVO_DUMP(matchedMessage);
    TAVO_DUMP(noMatchMessage);
    TAVO_DUMP(handshakeMessage);
    TAVO_DUMP(handshakeOkMessage);
    TAVO_DUMP(missingHandshakeMessage);
    TAVO_DUMP(connectionCheckMessage);
    TAVO_DUMP(connectionOkMessage);
    TAVO_DUMP(noConnectionMessage);
    TAVO_DUMP(kernelMissingMessage);
    TAVO_DUMP(kernelTooLargeMessage);
    TAVO_DUMP(transferMessage);
    TAVO_DUMP(echoTimeoutMessage);
    TAVO_DUMP(erasingMessage);
    TAVO_DUMP(eraseTimeoutMessage);
    TAVO_DUMP(kernelAcceptedMessage);
    TAVO_DUMP(loadingMessage);
    TAVO_DUMP(sizeOkMessage);
    TAVO_DUMP(sizeNgMessage);
    TAVO_DUMP(blockTimeoutMessage);
    TAVO_DUMP(blockOkMessage);
    TAVO_DUMP(blockErrorMessage);
    TAVO_DUMP(doneMessage);
  }

  void Put(const std::string& at, const BootProtoProfile& v) {
    const auto& [matchTries, matchByteWaitTicks, handshakeLimitTicks, stepLimitTicks,
                 deviceInquiryMinCount, clockInquiryMinCount, inquiry22MinCount, inquiry23MinCount,
                 expectedDeviceCheckByte, fixedClockMode, newBitRate, frequencyField, multipliers,
                 pauseAfterNewBitRateTicks, newBitRateNeedsAck, eraseLimitTicks, wrongDeviceMessage,
                 blockSize, frameLength, tailLength, replyLimitTicks, showFileSelectBeforeDialog,
                 imageTailTag, matchingMessage, matchedMessage, noMatchMessage, handshakeMessage,
                 handshakeOkMessage, noHandshakeMessage, deviceInquiry, deviceSelection,
                 clockInquiry, clockSelection, inquiry22, inquiry23, newBitRateSelection,
                 bitRateConfirmation, eraseStartMessage, erase, programSelection, fileSelectMessage,
                 loadingMessage, transferMessage, frameOkMessage, frameErrorMessage,
                 frameTimeoutMessage, endTimeoutMessage, doneMessage, endErrorMessage] = v;
    TAVO_DUMP(matchTries);
    TAVO_DUMP(matchByteWaitTicks);
    TAVO_DUMP(handshakeLimitTicks);
    TAVO_DUMP(stepLimitTicks);
    TAVO_DUMP(deviceInquiryMinCount);
    TAVO_DUMP(clockInquiryMinCount);
    TAVO_DUMP(inquiry22MinCount);
    TAVO_DUMP(inquiry23MinCount);
    TAVO_DUMP(expectedDeviceCheckByte);
    TAVO_DUMP(fixedClockMode);
    TAVO_DUMP(newBitRate);
    TAVO_DUMP(frequencyField);
    TAVO_DUMP(multipliers);
    TAVO_DUMP(pauseAfterNewBitRateTicks);
    TAVO_DUMP(newBitRateNeedsAck);
    TAVO_DUMP(eraseLimitTicks);
    TAVO_DUMP(wrongDeviceMessage);
    TAVO_DUMP(blockSize);
    TAVO_DUMP(frameLength);
    TAVO_DUMP(tailLength);
    TAVO_DUMP(replyLimitTicks);
    TAVO_DUMP(showFileSelectBeforeDialog);
    TAVO_DUMP(imageTailTag);
    TAVO_DUMP(matchingMessage);
    TAVO_DUMP(matchedMessage);
    TAVO_DUMP(noMatchMessage);
    TAVO_DUMP(handshakeMessage);
    TAVO_DUMP(handshakeOkMessage);
    TAVO_DUMP(noHandshakeMessage);
    TAVO_DUMP(deviceInquiry);
    TAVO_DUMP(deviceSelection);
    TAVO_DUMP(clockInquiry);
    TAVO_DUMP(clockSelection);
    TAVO_DUMP(inquiry22);
    TAVO_DUMP(inquiry23);
    TAVO_DUMP(newBitRateSelection);
    TAVO_DUMP(bitRateConfirmation);
    TAVO_DUMP(eraseStartMessage);
    TAVO_DUMP(erase);
    TAVO_DUMP(programSelection);
    TAVO_DUMP(fileSelectMessage);
    TAVO_DUMP(loadingMessage);
    TAVO_DUMP(transferMessage);
    TAVO_DUMP(frameOkMessage);
    TAVO_DUMP(frameErrorMessage);
    TAVO_DUMP(frameTimeoutMessage);
    TAVO_DUMP(endTimeoutMessage);
    TAVO_DUMP(doneMessage);
    TAVO_DUMP(endErrorMessage);
  }

  void Put(const std::string& at, const MonitorProfile& v) {
    const auto& [caption, rect, font, memo, keyGridOrigin, digitBlockTop, keyFont, smallLetterBox,
                 clearButton, noticeLabel, receiveDisplay, viewReopensEveryTime, resetButtons,
                 functionKeys] = v;
    TAVO_DUMP(caption);
    TAVO_DUMP(rect);
    TAVO_DUMP(font);
    TAVO_DUMP(memo);
    TAVO_DUMP(keyGridOrigin);
    TAVO_DUMP(digitBlockTop);
    TAVO_DUMP(keyFont);
    TAVO_DUMP(smallLetterBox);
    TAVO_DUMP(clearButton);
    TAVO_DUMP(noticeLabel);
    TAVO_DUMP(receiveDisplay);
    TAVO_DUMP(viewReopensEveryTime);
    TAVO_DUMP(resetButtons);
    TAVO_DUMP(functionKeys);
  }

  void Put(const std::string& at, const MemoSpec& v) {
    const auto& [rect, readOnly, font, verticalScrollBar, initialEmptyLines] = v;
    TAVO_DUMP(rect);
    TAVO_DUMP(readOnly);
    TAVO_DUMP(font);
    TAVO_DUMP(verticalScrollBar);
    TAVO_DUMP(initialEmptyLines);
  }

  void Put(const std::string& at, const ResetButtonSpec& v) {
    const auto& [name, button, refusedDuringWrite, press] = v;
    TAVO_DUMP(name);
    TAVO_DUMP(button);
    TAVO_DUMP(refusedDuringWrite);
    TAVO_DUMP(press);
  }

  void Put(const std::string& at, const FunctionKeySpec& v) {
    const auto& [name, button, sendingMessage, undefinedMessage] = v;
    TAVO_DUMP(name);
    TAVO_DUMP(button);
    TAVO_DUMP(sendingMessage);
    TAVO_DUMP(undefinedMessage);
  }

  void Put(const std::string& at, const FunctionKeyProfile& v) {
    const auto& [titleLabel, statusLabel, keys, setButtonName, setButton, fileFilter, loadedMessage,
                 loadFailedMessage] = v;
    TAVO_DUMP(titleLabel);
    TAVO_DUMP(statusLabel);
    TAVO_DUMP(keys);
    TAVO_DUMP(setButtonName);
    TAVO_DUMP(setButton);
    TAVO_DUMP(fileFilter);
    TAVO_DUMP(loadedMessage);
    TAVO_DUMP(loadFailedMessage);
  }

  void Put(const std::string& at, const PassThroughProfile& v) {
    const auto& [loadingMessage, doneMessage] = v;
    TAVO_DUMP(loadingMessage);
    TAVO_DUMP(doneMessage);
  }

  void Put(const std::string& at, const StepMessages& v) {
    const auto& [ok, fail] = v;
    TAVO_DUMP(ok);
    TAVO_DUMP(fail);
  }

  void Put(const std::string& at, const ProgressSpec& v) {
    const auto& [rect, minimum, maximum, position] = v;
    TAVO_DUMP(rect);
    TAVO_DUMP(minimum);
    TAVO_DUMP(maximum);
    TAVO_DUMP(position);
  }

  void Put(const std::string& at, const PortGroupSpec& v) {
    const auto& [rect, caption, radios] = v;
    TAVO_DUMP(rect);
    TAVO_DUMP(caption);
    TAVO_DUMP(radios);
  }

  void Put(const std::string& at, const FileDialogSpec& v) {
    const auto& [filter, readOnlyChecked] = v;
    TAVO_DUMP(filter);
    TAVO_DUMP(readOnlyChecked);
  }

  void Put(const std::string& at, const LabelSpec& v) {
    const auto& [rect, text, font, background] = v;
    TAVO_DUMP(rect);
    TAVO_DUMP(text);
    TAVO_DUMP(font);
    TAVO_DUMP(background);
  }

  void Put(const std::string& at, const ButtonSpec& v) {
    const auto& [rect, caption, font, checked] = v;
    TAVO_DUMP(rect);
    TAVO_DUMP(caption);
    TAVO_DUMP(font);
    TAVO_DUMP(checked);
  }

  void Put(const std::string& at, const FontSpec& v) {
    const auto& [face, pixelHeight, bold, colour] = v;
    TAVO_DUMP(face);
    TAVO_DUMP(pixelHeight);
    TAVO_DUMP(bold);
    TAVO_DUMP(colour);
  }

#undef TAVO_DUMP

  void Put(const std::string& at, const Rect& v) {
    const auto& [left, top, width, height] = v;
    Line(at, std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(width) + " " +
                 std::to_string(height));
  }

  void Put(const std::string& at, const Point& v) {
    const auto& [left, top] = v;
    Line(at, std::to_string(left) + " " + std::to_string(top));
  }

  void Put(const std::string& at, const Colour& v) {
    const auto& [rgb, windowText] = v;
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%06X", static_cast<unsigned>(rgb));
    Line(at, std::string(hex) + (windowText ? " window-text" : ""));
  }

  void Put(const std::string& at, const LineStep& v) {
    const auto& [op, ticks] = v;
    Line(at, "op " + std::to_string(static_cast<int>(op)) + " ticks " + std::to_string(ticks));
  }

  void Put(const std::string& at, const std::string& v) {
    std::string quoted = "\"";
    for (const char ch : v) {
      const auto byte = static_cast<unsigned char>(ch);
      if (ch == '"' || ch == '\\') {
        quoted += '\\';
        quoted += ch;
      } else if (byte < 0x20 || byte == 0x7F) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", byte);
        quoted += hex;
      } else {
        quoted += ch;  // UTF-8 text as its own bytes
      }
    }
    Line(at, quoted + "\"");
  }

  void Put(const std::string& at, bool v) { Line(at, v ? "true" : "false"); }

  template <class T>
  requires std::is_integral_v<T> || std::is_enum_v<T>
  void Put(const std::string& at, T v) {
    Line(at, std::to_string(static_cast<long long>(v)));  // an enum as its number
  }

  template <class T>
  void Put(const std::string& at, const std::optional<T>& v) {
    if (!v) {
      Line(at, "none");
      return;
    }
    Put(at, *v);
  }

  template <class T>
  void Put(const std::string& at, const std::vector<T>& v) {
    Line(at + ".size", std::to_string(v.size()));
    for (size_t i = 0; i < v.size(); ++i) Put(at + "[" + std::to_string(i) + "]", v[i]);
  }

  template <class T, size_t N>
  void Put(const std::string& at, const std::array<T, N>& v) {
    for (size_t i = 0; i < N; ++i) Put(at + "[" + std::to_string(i) + "]", v[i]);
  }

 private:
  void Line(const std::string& at, const std::string& value) { out_ += at + " = " + value + "\n"; }

  std::string out_;
};

std::string Dump(const WriterProfile& p) {
  Dumper d;
  d.Put(p.deliverable, p);
  return d.Take();
}

std::filesystem::path GoldenFile(const std::string& deliverable) {
  return std::filesystem::path(TAVO_SOURCE_DIR) / "tests/shell/golden" / (deliverable + ".txt");
}

TEST(ProfileGolden, EveryFieldOfEveryBoardIsTheCommittedOne) {
  const char* write = std::getenv("TAVO_WRITE_PROFILE_GOLDEN");
  const bool writing = write != nullptr && std::string(write) == "1";
  int held = 0;
  for (const WriterProfile& p : AllProfiles()) {
    SCOPED_TRACE(p.deliverable);
    const std::string dump = Dump(p);
    const std::filesystem::path golden = GoldenFile(p.deliverable);
    if (writing) {
      std::ofstream(golden, std::ios::binary) << dump;
      continue;
    }
    if (!std::filesystem::exists(golden)) continue;  // a board added since: nothing to hold it to
    ++held;
    const std::string want = ReadAll(golden);
    // Line by line, so that a difference names its field.
    std::istringstream got(dump), expected(want);
    std::string g, e;
    while (std::getline(expected, e)) {
      ASSERT_TRUE(std::getline(got, g)) << "the dump ends before " << e;
      ASSERT_EQ(g, e);
    }
    EXPECT_FALSE(std::getline(got, g)) << "the dump goes on with " << g;
  }
  if (!writing) {
    EXPECT_GE(held, 8) << "the golden files of the first eight boards are missing";
  }
}

}  // namespace
}  // namespace tavo::testing
