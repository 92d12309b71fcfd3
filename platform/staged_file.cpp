/*
 * The part of staging that is the same on every platform: naming the temporary file and the order
 * of a commit. Both commits need a successful Create, then Fill the file, which also closes it,
 * and only then move it into place. Once Fill has closed the handle, the destructor's Discard does
 * nothing, so a commit that fails later removes the temporary file itself.
 */
#include "platform/staged_file.h"

#include <atomic>
#include <filesystem>

#include "platform/file_bytes.h"

namespace tavo {

namespace {

// Atomic, so that threads staging at once draw different numbers.
std::atomic<unsigned> stagedCount{0};

// "run.json", 3 -> "run-3.json"; a name without extension takes the number
// last. The folder stays as the path spells it.
std::string Numbered(const std::string& path, unsigned n) {
  const std::filesystem::path target(path);
  const std::string file = target.filename().string();
  const std::string name =
      target.stem().string() + "-" + std::to_string(n) + target.extension().string();
  // Cutting the file name off the original string keeps its separators as written.
  return path.substr(0, path.size() - file.size()) + name;
}

// More taken names than this in one folder is no run's doing.
constexpr unsigned kMostNumbered = 1000;

}  // namespace

std::string StagedFile::TempBeside(const std::string& path, unsigned long processId) {
  const std::filesystem::path target(path);
  return (target.parent_path() /
          ("." + target.filename().string() + "." + std::to_string(processId) + "." +
           std::to_string(stagedCount++) + ".tmp"))
      .string();
}

StagedFile::~StagedFile() { Discard(); }

std::string StagedFile::Commit(std::string_view text) {
  if (!Created()) return "the file was not made";
  if (std::string why = Fill(text); !why.empty()) return why;
  std::string why = RenameReplacing(temp_, path_);
  if (!why.empty()) RemoveFile(temp_);
  return why;
}

std::string StagedFile::CommitKeeping(std::string_view text, std::string& placed) {
  if (!Created()) return "the file was not made";
  if (std::string why = Fill(text); !why.empty()) return why;
  for (unsigned n = 1; n <= kMostNumbered; ++n) {
    const std::string to = n == 1 ? path_ : Numbered(path_, n);
    const std::string why = PlaceNew(to);
    // The filled temporary file is still there, ready for the next name.
    if (why == kTaken) continue;
    if (why.empty()) {
      placed = to;
    } else {
      RemoveFile(temp_);
    }
    return why;
  }
  RemoveFile(temp_);
  return "every name from " + Numbered(path_, 2) + " to " + Numbered(path_, kMostNumbered) +
         " is taken";
}

}  // namespace tavo
