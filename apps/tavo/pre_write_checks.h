// What `tavo` checks before the board is touched, and the English line it
// prints under a failure's status message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_text.h"
#include "shell/writer_profile.h"
#include "srec/program_image.h"

namespace tavo {

// A program file read and decoded as the write will read it.
struct ProgramCheck {
  std::string readError;       // "cannot read FILE: reason"; else decoded is set
  ProgramImageResult decoded;  // its message is the status line's
  std::string flashError;      // the decoded image is larger than the chip's flash
  std::optional<FileText>
      text;  // the file, mapped; kept so that a caller may leave without unmapping
  bool Ok() const { return readError.empty() && decoded.ok && flashError.empty(); }
};
ProgramCheck CheckProgramFile(const WriterProfile& profile, const std::string& path);

// "" when the profile downloads no write kernel or the file at `path` is one
// the write can send; else what is wrong with it, naming the path.
std::string CheckKernelFile(const WriterProfile& profile, const std::string& path);

// "" or why `output` must not be written: it is the input itself.
std::string CheckDecodeOutput(const std::string& input, const std::string& output);

// The meaning of a failure's status message and what to do, or "".
std::string FailureExplanation(std::string_view status);
// The same for a write at --rate `rate` (0: the chip's own rate): the advice
// names the rate the line was asked to carry.
std::string FailureExplanation(std::string_view status, uint32_t rate);

// The message that ends a write that succeeded.
const std::string& DoneMessage(const WriterProfile& profile);

// Under a failed write's messages: when a call on the network serial port
// `target` failed, that its connection closed.
void PrintConnectionLoss(std::string_view target, bool portCallFailed);

}  // namespace tavo
