// Writing through the chip's own boot program: bit-rate matching, the 0x55
// handshake, device and clock selection, the new bit rate, erasure, and the
// user image in acknowledged programming frames. Plain functions over the
// session's state, the port and the desk, shared by the write button and
// the command-line writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bootproto/bit_rate.h"
#include "bootproto/boot_profile.h"
#include "bootproto/write_checks.h"
#include "platform/desk.h"
#include "serial/link.h"
#include "serial/write_outcome.h"
#include "srec/program_file.h"
#include "srec/program_image.h"
#include "srec/srec_profile.h"

namespace tavo {

struct InquiryWrite {
  Link& link;
  const BootProtoProfile& boot;
  const SRecordProfile& srec;
  FileFilter filter;  // of the file-open dialog
  bool readOnlyChecked = false;
  // A programming rate other than the profile's, asked for on the command
  // line; checked against the chip beforehand (DecideProgrammingRate).
  std::optional<ProgrammingRate> rate;
  uint32_t flashSize = 0;  // a larger image is refused; 0: no limit known
  // An image decoded (its tail placed) before the write, in place of the file
  // dialog and the reading; read only, so that many writes can share it.
  const ProgramImageResult* prepared = nullptr;
  // How the write ended; set by the stage that ends it.
  WriteOutcome outcome;
  // Checks beyond the acknowledged frames (tavo); off, the wire is the
  // desktop program's.
  WriteChecks checks;
  CheckResult checked;  // what the write sent, skipped and verified
  // The program file once taken: before the erase in a verified write, so
  // that an image larger than the chip's user area erases nothing; else
  // after programming selection, as the desktop programs take it.
  ProgramFile file;
};

// How the negotiation with the boot program ended.
enum class NegotiationResult : uint8_t { kOk, kFailed };

// The write button's handler: the whole write, from the reset to the closing
// line sequence. A press while a write runs is refused (a cancelled
// outcome at no step; the running write keeps its own).
WriteOutcome WriteThroughBootProgram(InquiryWrite& write);

// The command sequence from the supported-device inquiry to programming
// selection; shows its own messages. 0 on success, 1 on failure.
NegotiationResult NegotiateBootProgram(InquiryWrite& write);

// The file choice, the image and its tail, the programming frames and the end
// frame, then the checks asked for and the success message.
void ProgramUserImage(InquiryWrite& write);

}  // namespace tavo
