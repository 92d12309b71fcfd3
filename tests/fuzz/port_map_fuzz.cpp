// ParsePortMap on any comports.conf, and the resolution of every COM name
// through what it gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/port_map.h"

// Parses the input as a port map, aborts if an accepted entry's COM number falls outside 1 to
// kComCount, then resolves every name in that range.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const tavo::PortMapParseResult result = tavo::ParsePortMap(text, "comports.conf");
  if (!result.ok) return 0;
  const std::vector<std::string> defaults = {"/dev/ttyUSB0", "/dev/ttyS0"};
  for (const tavo::PortMapEntry& e : result.map.entries) {
    if (e.com < 1 || e.com > tavo::kComCount) std::abort();
  }
  // The loop runs over the whole range, not the entries, so names the map leaves out are resolved
  // too.
  for (int com = 1; com <= tavo::kComCount; ++com) {
    (void)tavo::ResolvePortName("COM" + std::to_string(com), &result.map, defaults);
  }
  return 0;
}
