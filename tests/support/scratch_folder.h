// A fresh folder under the system's temporary folder for one test: named by
// the test's kind and made by the system under a name no other process has,
// so that parallel test processes never share one. NewScratchFolder leaves
// the removing to the fixture; ScratchFolder removes it when it goes.
#pragma once

#ifdef _WIN32
#include <process.h>
#else
#include <stdlib.h>
#endif

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace tavo::testing {

// Empty when the system cannot make one.
inline std::filesystem::path NewScratchFolder(std::string_view kind) {
#ifdef _WIN32
  // No mkdtemp: a name of this process and a count, made only where none is.
  static std::atomic<unsigned> made{0};
  for (int tries = 0; tries < 100; ++tries) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        (std::string(kind) + "-" + std::to_string(::_getpid()) + "-" + std::to_string(made++));
    std::error_code ec;
    if (std::filesystem::create_directory(dir, ec)) return dir;
  }
  return {};
#else
  std::string pattern =
      (std::filesystem::temp_directory_path() / (std::string(kind) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
#endif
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
