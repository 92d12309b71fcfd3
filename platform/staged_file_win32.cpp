/*
 * The Windows half of StagedFile, on Win32 handles. Create opens the temporary file and keeps its
 * handle, Fill writes, flushes and closes it, and PlaceNew moves it by name. The handle shares
 * nothing, so it has to be closed before the file can be moved or deleted.
 */
#include <windows.h>

#include <algorithm>

#include "platform/file_bytes.h"
#include "platform/staged_file.h"
#include "platform/windows_text.h"

namespace tavo {

namespace {

std::string LastErrorText() { return WindowsErrorText(GetLastError()); }

}  // namespace

std::string StagedFile::Create(const std::string& path) {
  // A name of this process and this file; one left by a process of the same
  // id that died is passed over.
  for (;;) {
    std::string temp = TempBeside(path, GetCurrentProcessId());
    HANDLE h = CreateFileW(WideFromUtf8(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (h == INVALID_HANDLE_VALUE &&
        (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS)) {
      // TempBeside counts up at each call, so the next round tries a new name.
      continue;
    }
    if (h == INVALID_HANDLE_VALUE) return LastErrorText();
    handle_ = reinterpret_cast<intptr_t>(h);
    temp_ = std::move(temp);
    path_ = path;
    return "";
  }
}

std::string StagedFile::Fill(std::string_view text) {
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  size_t put = 0;
  while (put < text.size()) {
    DWORD n = 0;
    // WriteFile takes a 32-bit count, so the text goes in pieces of at most 1 MiB; 2.5 MiB takes
    // three writes if each is taken whole.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - put, 1u << 20));
    if (!WriteFile(h, text.data() + put, chunk, &n, nullptr)) {
      // Read before Discard, whose own calls can change the last error.
      const std::string why = LastErrorText();
      Discard();
      return why;
    }
    put += n;
  }
  const std::string why = FlushFileBuffers(h) != 0 ? "" : LastErrorText();
  if (!why.empty()) {
    Discard();
    return why;
  }
  CloseHandle(h);
  handle_ = kNone;
  return "";
}

std::string StagedFile::PlaceNew(const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails where a file is there, so looking and placing
  // are one step.
  if (MoveFileExW(WideFromUtf8(temp_).c_str(), WideFromUtf8(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
    return "";
  }
  const DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return std::string(kTaken);
  return LastErrorText();
}

void StagedFile::RemoveFile(const std::string& path) { DeleteFileW(WideFromUtf8(path).c_str()); }

void StagedFile::Discard() {
  if (!Created()) return;
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kNone;
  DeleteFileW(WideFromUtf8(temp_).c_str());
}

std::tm UtcCalendar(std::time_t t) {
  std::tm utc{};
  // Microsoft's gmtime_s takes the result first, the time second.
  gmtime_s(&utc, &t);
  return utc;
}

}  // namespace tavo
