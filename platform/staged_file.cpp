#include "platform/staged_file.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/windows_text.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/file_bytes.h"

namespace tavo {

namespace {

std::string TempBeside(const std::string& path, std::string_view suffix) {
  const std::filesystem::path target(path);
  return (target.parent_path() / ("." + target.filename().string() + std::string(suffix))).string();
}

// "run.json", 3 -> "run-3.json"; a name without extension takes the number
// last. The folder stays as the path spells it.
std::string Numbered(const std::string& path, unsigned n) {
  const std::filesystem::path target(path);
  const std::string file = target.filename().string();
  const std::string name =
      target.stem().string() + "-" + std::to_string(n) + target.extension().string();
  return path.substr(0, path.size() - file.size()) + name;
}

// More taken names than this in one folder is no run's doing.
constexpr unsigned kMostNumbered = 1000;

}  // namespace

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

#ifdef _WIN32

namespace {

std::atomic<unsigned> stagedCount{0};

std::string LastErrorText() {
  char text[256] = {};
  const DWORD code = GetLastError();
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                 sizeof text, nullptr);
  std::string out(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
    out.pop_back();
  return out + " (Windows error " + std::to_string(code) + ")";
}

}  // namespace

std::string StagedFile::Create(const std::string& path) {
  const std::string temp = TempBeside(path, "." + std::to_string(GetCurrentProcessId()) + "." +
                                                std::to_string(stagedCount++) + ".tmp");
  HANDLE h = CreateFileW(WideFromUtf8(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastErrorText();
  handle_ = reinterpret_cast<intptr_t>(h);
  temp_ = temp;
  path_ = path;
  return "";
}

std::string StagedFile::Fill(std::string_view text) {
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  size_t put = 0;
  while (put < text.size()) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - put, 1u << 20));
    if (!WriteFile(h, text.data() + put, chunk, &n, nullptr)) {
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
  gmtime_s(&utc, &t);
  return utc;
}

#else

namespace {

constexpr mode_t kNewFileMode = 0666;  // less the user's umask, as any new file

std::string ErrnoText() { return std::strerror(errno); }

}  // namespace

std::string StagedFile::Create(const std::string& path) {
  std::string temp = TempBeside(path, ".XXXXXX");
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return ErrnoText();
  // A temporary file is made 0600; the file is an ordinary one. Only this
  // thread runs yet, so reading the umask by setting it is safe.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, kNewFileMode & ~mask);
  handle_ = fd;
  temp_ = std::move(temp);
  path_ = path;
  return "";
}

std::string StagedFile::Fill(std::string_view text) {
  const int fd = static_cast<int>(handle_);
  size_t put = 0;
  while (put < text.size()) {
    const ssize_t n = ::write(fd, text.data() + put, text.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string why = ErrnoText();
      Discard();
      return why;
    }
    put += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const std::string why = ErrnoText();
    Discard();
    return why;
  }
  ::close(fd);
  handle_ = kNone;
  return "";
}

std::string StagedFile::PlaceNew(const std::string& to) {
  // A second name made atomically fails where one is there; the temporary
  // name is then let go.
  if (::link(temp_.c_str(), to.c_str()) == 0) {
    ::unlink(temp_.c_str());
    return "";
  }
  if (errno == EEXIST) return std::string(kTaken);
  // A file system without hard links: a look before the rename, which only
  // a writer racing this very moment can beat.
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return ErrnoText();
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return std::string(kTaken);
  return RenameReplacing(temp_, to);
}

void StagedFile::RemoveFile(const std::string& path) { ::unlink(path.c_str()); }

void StagedFile::Discard() {
  if (!Created()) return;
  ::close(static_cast<int>(handle_));
  handle_ = kNone;
  ::unlink(temp_.c_str());
}

std::tm UtcCalendar(std::time_t t) {
  std::tm utc{};
  gmtime_r(&t, &utc);
  return utc;
}

#endif

}  // namespace tavo
