#include "platform/staged_file.h"

#include <atomic>
#include <filesystem>

namespace tavo {

namespace {

std::atomic<unsigned> stagedCount{0};

}  // namespace

std::string StagedFile::TempBeside(const std::string& path, unsigned long processId) {
  const std::filesystem::path target(path);
  return (target.parent_path() /
          ("." + target.filename().string() + "." + std::to_string(processId) + "." +
           std::to_string(stagedCount++) + ".tmp"))
      .string();
}

StagedFile::~StagedFile() { Discard(); }

}  // namespace tavo
