// tavo write --ports FILE on any file contents: the list is one port a line,
// each named once, comments and blank lines left out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "apps/tavo/run_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const tavo::PortListResult list = tavo::ParsePortList(text);
  if (list.ok != list.error.empty()) std::abort();
  std::set<std::string, std::less<>> seen;
  for (const std::string& port : list.ports) {
    if (port.empty() || port.find_first_of(" \t\n#") != std::string::npos) std::abort();
    if (!seen.insert(port).second) std::abort();
  }
  return 0;
}
