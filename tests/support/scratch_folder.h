// A fresh folder under the system's temporary folder for one test: named by
// the test's kind and a random part, and made only where no folder was, so
// that parallel test processes never share one. NewScratchFolder leaves the
// removing to the fixture; ScratchFolder removes it when it goes.
#pragma once

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace tavo::testing {

// Empty when the system cannot make one.
inline std::filesystem::path NewScratchFolder(std::string_view kind) {
  constexpr int kTries = 100;
  static std::atomic<unsigned> made{0};
  std::random_device random;
  for (int i = 0; i < kTries; ++i) {
    char part[32];
    std::snprintf(part, sizeof part, "-%08x-%u", static_cast<unsigned>(random()), ++made);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / (std::string(kind) + part);
    std::error_code ec;
    // False, without an error, for a folder that was there.
    if (std::filesystem::create_directory(folder, ec)) return folder;
    if (ec) return {};
  }
  return {};
}

class ScratchFolder {
 public:
  explicit ScratchFolder(std::string_view kind) : path_(NewScratchFolder(kind)) {}
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tavo::testing
