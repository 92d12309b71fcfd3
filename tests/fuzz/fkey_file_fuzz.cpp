// ParseFKeyFile on any store contents, both as given and as the load builds
// the store (the characters that fit, the end marker, zeros behind it), and
// FKeyBytes on every entry it leaves.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "monitor/function_keys.h"

namespace {

void ParseAndSend(std::string_view store) {
  tavo::FunctionKeyTable table{};
  tavo::ParseFKeyFile(store, table);
  for (const tavo::FKeyEntry& entry : table) {
    if (entry[0] != 0) (void)tavo::FKeyBytes(entry);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ParseAndSend(std::string_view(reinterpret_cast<const char*>(data), size));

  std::array<uint8_t, tavo::kFKeyFileStoreLength> store{};
  const size_t stored = std::min(size, tavo::kFKeyFileMaxCharacters);
  std::copy_n(data, stored, store.begin());
  store[stored] = tavo::kFKeyEndMarker;
  ParseAndSend(std::string_view(reinterpret_cast<const char*>(store.data()), store.size()));
  return 0;
}
