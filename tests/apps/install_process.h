// What the install, folder and ports tests share: the programs run as a
// user's shell would (tests/support/child_process.h), a scratch folder, the
// files they read and write, and one tavo-sim.
#pragma once

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/scratch_folder.h"

namespace tavo::install_testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

using ::tavo::testing::ChildProcess;
using ::tavo::testing::Command;
using ::tavo::testing::Outcome;
using ::tavo::testing::RunCommand;
using ::tavo::testing::ScratchFolder;

// Waits until `path` exists; false after `limit`.
inline bool WaitForFile(const fs::path& path, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    std::error_code ec;
    if (fs::exists(path, ec)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// tavo-sim for one board, its URL read from its first line.
class Simulator {
 public:
  Simulator(const std::string& exe, const std::string& board, const fs::path& flashOut)
      : child_(Command{{exe, "--board", board, "--listen", "127.0.0.1:0", "--erase-time", "200ms",
                        "--flash-out", flashOut.string()}}) {
    if (std::optional<std::string> line = child_.ReadLine(10s)) url_ = *line;
  }
  const std::string& Url() const { return url_; }
  bool Ok() const { return url_.starts_with("rfc2217://"); }
  // Ends it (on SIGTERM it writes the flash file first) and waits.
  Outcome Stop() {
    child_.Signal(SIGTERM);
    return child_.Finish(10s);
  }
  std::string Errors() { return child_.ErrorsSoFar(); }

 private:
  ChildProcess child_;
  std::string url_;
};

}  // namespace tavo::install_testing
