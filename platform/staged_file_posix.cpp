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

}  // namespace tavo
