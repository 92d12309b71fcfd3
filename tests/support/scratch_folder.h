// A fresh folder under the system's temporary folder for one test of the
// programs run as child processes: named by the test's kind, the process and
// a count, so that parallel test processes never share one. The fixture
// removes it when the test ends.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace tavo::testing {

inline std::filesystem::path NewScratchFolder(std::string_view kind) {
  static int made = 0;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      (std::string(kind) + "-" + std::to_string(getpid()) + "-" + std::to_string(++made));
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace tavo::testing
