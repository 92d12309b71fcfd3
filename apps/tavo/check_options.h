// tavo write's checks for the boot-program chips: --verify[=sum|read] and
// --skip-blank. The write-kernel chips cannot do them; tavo says why.
#pragma once

#include <optional>
#include <string>

#include "bootproto/write_checks.h"
#include "shell/writer_profile.h"

namespace tavo {

struct CheckOptions {
  std::optional<WriteChecks> checks;  // none: refused, `error` says why
  std::string error;
};

// `verify` is the text of --verify ("" when not given, "sum" for the bare
// option); checked against the profile's chip before the board is touched.
CheckOptions ParseCheckOptions(const std::string& verify, bool skipBlank,
                               const WriterProfile& profile);

}  // namespace tavo
