/*
 * Turns the texts of the write checks into a WriteChecks for one chip, or into a refusal with its
 * reason. An unknown --verify value is refused for every chip; whether the chip can do the checks
 * is asked only after that.
 */
#include "apps/tavo/check_options.h"

namespace tavo {

CheckOptions ParseCheckOptions(const std::string& verify, bool skipBlank,
                               const WriterProfile& profile) {
  WriteChecks checks;
  checks.skipBlank = skipBlank;
  checks.nameRefusals = true;  // the reason is printed, so its code is worth the wait
  if (verify == "sum") {
    checks.verify = VerifyMode::kSum;
  } else if (verify == "read") {
    checks.verify = VerifyMode::kRead;
  } else if (!verify.empty()) {
    return {std::nullopt, "--verify takes sum or read, not '" + verify + "'"};
  }
  // Chips of the inquiry family take both checks. For the others, --verify is tested before
  // --skip-blank, so a command line with both gets the --verify message.
  if (profile.family == ProtocolFamily::kInquiry) return {checks, {}};
  const std::string chip = profile.deliverable;
  if (checks.verify != VerifyMode::kNone) {
    return {std::nullopt, "--verify cannot be done for " + chip +
                              ": the write kernel's protocol has no read command, and the kernel "
                              "already checks the sum of every block it takes"};
  }
  if (skipBlank) {
    return {std::nullopt, "--skip-blank cannot be done for " + chip +
                              ": the write kernel takes the image as one run of consecutive "
                              "blocks after its size, with no address to skip to"};
  }
  return {checks, {}};
}

}  // namespace tavo
