// A file written whole or not at all: made up front beside its place (so that
// a place that cannot be written is found before the work it records), filled
// at the end and renamed into place. A staged file never committed leaves
// nothing behind.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace tavo {

class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Makes the hidden temporary file beside `path` (its folder must exist),
  // with the mode of any new file and a name of this process and this
  // staging, so that two programs or threads staging one path never share
  // it; "" or why it cannot.
  std::string Create(const std::string& path);
  // Writes `text`, flushes it to the disk and renames it over `path`; "" or
  // why not (the temporary file is then removed).
  std::string Commit(std::string_view text);
  // As Commit, but over no file that is there by then: the file goes to
  // `path`, or where that exists to the first free "NAME-2.EXT",
  // "NAME-3.EXT", ... beside it. `placed` says where it went.
  std::string CommitKeeping(std::string_view text, std::string& placed);
  bool Created() const { return handle_ != kNone; }

 private:
  static constexpr intptr_t kNone = -1;
  // ".NAME.PID.N.tmp" beside `path`, N counting the process's stagings.
  static std::string TempBeside(const std::string& path, unsigned long processId);
  void Discard();
  // Writes `text` to the temporary file, flushes it to the disk and closes
  // it; "" or why not (the temporary file is then removed).
  std::string Fill(std::string_view text);
  // Moves the filled temporary file to `to` unless a file is there; "",
  // kTaken, or why not.
  std::string PlaceNew(const std::string& to);
  static constexpr std::string_view kTaken = "taken";
  static void RemoveFile(const std::string& path);
  std::string path_;
  std::string temp_;
  intptr_t handle_ = kNone;  // a descriptor, or a Windows handle
};

// The calendar time of `t` in UTC.
std::tm UtcCalendar(std::time_t t);

}  // namespace tavo
