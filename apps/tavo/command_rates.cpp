/*
 * Lists the programming rates of one chip on standard output. The chip must be known and of the
 * inquiry family; otherwise the command ends with a usage error and prints no listing.
 */
#include <cstdio>

#include "apps/tavo/commands.h"
#include "apps/tavo/help_texts.h"
#include "apps/tavo/rate_option.h"
#include "platform/exit_status.h"
#include "shell/writer_profile.h"

namespace tavo {

int RatesCommand(const Arguments& a) {
  if (a.help) return PrintHelp(kRatesHelp);
  const WriterProfile* profile = FindProfile(a.chip);
  if (profile == nullptr) {
    return UsageError(a.chip.empty() ? "--chip is required" : "unknown chip " + a.chip, "rates");
  }
  // The refusal names the chips that rates does accept.
  if (profile->family != ProtocolFamily::kInquiry) {
    return UsageError("chip " + a.chip +
                          " is programmed at its write kernel's rate; rates is for " +
                          BootProgramChips(),
                      "rates");
  }
  std::fputs(RatesListing(*profile).c_str(), stdout);
  return kExitOk;
}

}  // namespace tavo
