// What both write families do before their first block: take the image that
// was decoded beforehand, or let the user choose the program file, read it,
// decode it and see that it fits the flash, with its tail behind it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/desk.h"
#include "srec/program_image.h"
#include "srec/srec_profile.h"

namespace tavo {

struct ProgramFileStep {
  const FileFilter& filter;  // of the file-open dialog
  bool readOnlyChecked = false;
  const SRecordProfile& srec;
  uint32_t tailLength = 0;  // the block the tail fills
  std::string_view tailTag;
  uint32_t flashSize = 0;                        // 0: no limit known
  const ProgramImageResult* prepared = nullptr;  // decoded before the board was touched
  std::string_view loadingMessage;               // shown once the file is chosen
};

enum class ProgramFileEnd : uint8_t {
  kReady,       // `image` is the one to send
  kCancelled,   // no file was chosen
  kRefused,     // the file cannot be decoded or fitted; `reason` says why
  kUnreadable,  // the chosen file cannot be read; `reason` says why
};

struct ProgramFile {
  ProgramFileEnd end = ProgramFileEnd::kCancelled;
  const ProgramImageResult* prepared = nullptr;
  ProgramImageResult own;  // the image decoded here when none was prepared
  std::string reason;

  // kReady: the image to send.
  const SRecordImage& Image() const { return prepared != nullptr ? prepared->image : own.image; }
};

// Shows the statuses of the choice and the decode on the desk; on a refusal
// the status line says what is wrong, and nothing has been sent.
ProgramFile TakeProgramFile(Desk& desk, const ProgramFileStep& step);

}  // namespace tavo
