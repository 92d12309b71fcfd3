/*
 * Checks the files of a write before it begins and words what is told after it ends. The file
 * checks return their findings as text, where an empty string means no objection, and leave the
 * printing to the caller. Failure lines come from the shared table of status messages, adjusted to
 * the rate in use; only PrintConnectionLoss prints by itself.
 */
#include "apps/tavo/pre_write_checks.h"

#include <cstdio>
#include <filesystem>

#include "apps/tavo/events.h"
#include "kernelwrite/kernel_profile.h"
#include "platform/file_bytes.h"
#include "shell/status_advice.h"
#include "shell/status_messages.h"
#include "shell/writer_session.h"
#include "srec/flash_fit.h"
#include "srec/kernel_image.h"

namespace tavo {

ProgramCheck CheckProgramFile(const WriterProfile& profile, const std::string& path) {
  ProgramCheck check;
  std::string_view text;
  if (path == kStandardInputName) {
    const std::string* input = StandardInputProgram(check.readError);
    if (input == nullptr) return check;
    text = *input;
  } else {
    // Mapped rather than copied: a large program costs no second buffer.
    check.text = ReadFileText(path);
    if (!check.text) {
      check.readError = "cannot read " + path + ": " + ReadFileWithReason(path).reason;
      return check;
    }
    // The view points into the mapping, so check.text has to hold the file for as long as the text
    // is being decoded.
    text = check.text->Text();
  }
  check.decoded = ReadProgramImage(text, profile.srec, ImageTailLength(profile), [] {});
  // Only a decoded image has a size to hold against the flash. When decoding fails, flashError
  // stays empty and decoded.ok alone makes Ok() false.
  if (check.decoded.ok)
    check.flashError = FlashFitMessage(check.decoded.image.count, profile.flashSize);
  return check;
}

std::string CheckKernelFile(const WriterProfile& profile, const std::string& path) {
  if (profile.family != ProtocolFamily::kKernelDownload) return "";
  const FileBytes file = ReadFileWithReason(path);
  if (!file.bytes) return "cannot read the write kernel " + path + ": " + file.reason;
  // The loader takes the kernel file as text; only the boot program's
  // download decodes it.
  if (profile.kernel.transfer != KernelTransfer::kBootProgramBytes) return "";
  const KernelImageResult image = ReadKernelImage(*file.bytes, [] {});
  if (!image.ok) return "the write kernel " + path + ": " + image.message;
  // The limit itself is allowed: a kernel of exactly kKernelSizeLimit bytes passes, one byte more
  // is refused.
  if (image.bytes.size() > kernel::kKernelSizeLimit) {
    return "the write kernel " + path + ": " + profile.kernel.kernelTooLargeMessage;
  }
  return "";
}

std::string CheckDecodeOutput(const std::string& input, const std::string& output) {
  std::error_code ec;
  // Compares the files and not their names, so a link or another spelling of the path is caught
  // too. An output that does not exist yet sets `ec` and gives false, which lets the write go
  // ahead.
  if (std::filesystem::equivalent(input, output, ec)) {
    return "will not write the image over its own S-record file " + output;
  }
  return "";
}

std::string FailureExplanation(std::string_view status) {
  if (FailureAdvice(status).empty()) return "";
  // The status must equal a table entry's text exactly; one with anything added to it finds no
  // meaning.
  for (const StatusMessage& m : StatusMessages()) {
    if (m.text == status) return m.meaning;
  }
  return "";
}

std::string FailureExplanation(std::string_view status, uint32_t rate) {
  std::string line = FailureExplanation(status);
  // The messages' table speaks of the rate every write programs at.
  constexpr std::string_view kOwnRate = "38400 bit/s";
  const size_t at = line.find(kOwnRate);
  // At 57600 the words "38400 bit/s" become "57600 bit/s". Only the first mention is replaced, and
  // a line without one stays as it is.
  if (rate != 0 && at != std::string::npos) {
    line.replace(at, kOwnRate.size(), std::to_string(rate) + " bit/s");
  }
  return line;
}

const std::string& DoneMessage(const WriterProfile& profile) {
  return profile.family == ProtocolFamily::kInquiry ? profile.boot.doneMessage
                                                    : profile.kernel.doneMessage;
}

void PrintConnectionLoss(std::string_view target, bool portCallFailed) {
  constexpr std::string_view kNetworkScheme = "rfc2217://";
  if (portCallFailed && target.starts_with(kNetworkScheme)) {
    // A string_view need not end in a null character, so the length is passed along with the
    // pointer.
    std::fprintf(stderr, "tavo: connection to %.*s closed\n", static_cast<int>(target.size()),
                 target.data());
  }
}

}  // namespace tavo
