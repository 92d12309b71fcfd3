#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_bytes.h"
#include "platform/staged_file.h"

namespace tavo {

namespace {

// Less the user's umask, as any new file; the file is an ordinary one.
constexpr mode_t kNewFileMode = 0666;

std::string ErrnoText() { return std::strerror(errno); }

}  // namespace

std::string StagedFile::Create(const std::string& path) {
  // A name of this process and this file; one left by a process of the same
  // id that died is passed over.
  for (;;) {
    std::string temp = TempBeside(path, static_cast<unsigned long>(::getpid()));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return ErrnoText();
    handle_ = fd;
    temp_ = std::move(temp);
    path_ = path;
    return "";
  }
}

std::string StagedFile::Commit(std::string_view text) {
  if (!Created()) return "the file was not made";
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
  if (std::string why = RenameReplacing(temp_, path_); !why.empty()) {
    ::unlink(temp_.c_str());
    return why;
  }
  return "";
}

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

}  // namespace tavo
