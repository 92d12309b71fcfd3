#include "platform/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "platform/windows_text.h"
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace tavo {

namespace {

// Bytes as they are on every system (no CRLF translation on Windows), and no
// descriptor left to a child process.
#ifdef _WIN32
constexpr int kReadFlags = O_RDONLY | O_BINARY | O_NOINHERIT;
constexpr int kWriteFlags = O_WRONLY | O_CREAT | O_TRUNC | O_BINARY | O_NOINHERIT;
using ByteCount = int;
#else
// Non-blocking, so that a FIFO without a writer does not hang the open.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
constexpr int kWriteFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
using ByteCount = size_t;
#endif

// Closes the descriptor on every way out.
struct Descriptor {
  // A negative value means there is nothing to close: the open failed, or WriteFileBytes has taken
  // the descriptor back.
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

FileBytes ReadFileWithReason(const std::string& path) {
  FileBytes result;
  // Anything but a regular file is refused below.
  Descriptor file{::open(path.c_str(), kReadFlags)};
  if (file.fd < 0) {
    result.reason = std::strerror(errno);
    return result;
  }
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) {
    result.reason = std::strerror(errno);
    return result;
  }
  if (S_ISDIR(info.st_mode)) {
    result.reason = "is a directory";
    return result;
  }
  if (!S_ISREG(info.st_mode)) {
    result.reason = "not a regular file (a FIFO, socket or device)";
    return result;
  }
  // Checked before the buffer below is allocated, so an oversized file costs no memory. The shift
  // turns the limit into the 64 of the message.
  if (static_cast<uint64_t>(info.st_size) > kMaxInputFileBytes) {
    result.reason = "larger than " + std::to_string(kMaxInputFileBytes >> 20) +
                    " MiB, more than any program file holds";
    return result;
  }
  std::string bytes(static_cast<size_t>(info.st_size), '\0');
  size_t got = 0;
  // One read may give less than was asked for, so it is repeated until the size found by fstat is
  // reached. Bytes added to the file after that are not read.
  while (got < bytes.size()) {
    const auto n = ::read(file.fd, bytes.data() + got, static_cast<ByteCount>(bytes.size() - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.reason = std::strerror(errno);
      return result;
    }
    if (n == 0) break;  // shrank while being read: take what is there
    got += static_cast<size_t>(n);
  }
  // Cuts off the zero bytes left at the end when the file turned out shorter.
  bytes.resize(got);
  result.bytes = std::move(bytes);
  return result;
}

std::optional<std::string> ReadFileBytes(const std::string& path) {
  return ReadFileWithReason(path).bytes;
}

std::string WriteFileBytes(const std::string& path, std::string_view bytes) {
#ifdef _WIN32
  constexpr int kNewFileMode = _S_IREAD | _S_IWRITE;
#else
  constexpr mode_t kNewFileMode = 0666;  // less the user's umask
#endif
  Descriptor file{::open(path.c_str(), kWriteFlags, kNewFileMode)};
  // The open has already emptied an existing file, so a failure further down leaves it incomplete.
  if (file.fd < 0) return std::strerror(errno);
  size_t put = 0;
  while (put < bytes.size()) {
    const auto n = ::write(file.fd, bytes.data() + put, static_cast<ByteCount>(bytes.size() - put));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::strerror(errno);
    put += static_cast<size_t>(n);
  }
  const int fd = file.fd;
  // Given up before the close, so that the destructor does not close the same number again. The
  // close is made by hand because some file systems report a failed write only there.
  file.fd = -1;
  if (::close(fd) != 0) return std::strerror(errno);
  return "";
}

std::string RenameReplacing(const std::string& from, const std::string& to) {
#ifdef _WIN32
  // Write-through returns only after the move has reached the disk. Without MOVEFILE_COPY_ALLOWED
  // a move to another volume fails, as rename does between file systems.
  if (MoveFileExW(WideFromUtf8(from).c_str(), WideFromUtf8(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return "";
  }
  return WindowsErrorText(GetLastError());
#else
  return std::rename(from.c_str(), to.c_str()) == 0 ? "" : std::strerror(errno);
#endif
}

std::optional<std::string> ReadFileBytes(const std::string& path, std::string& error) {
  FileBytes file = ReadFileWithReason(path);
  // Set only on failure; after a successful read the caller's string keeps its old content.
  if (!file.bytes) error = file.reason;
  return std::move(file.bytes);
}

bool OpensAsFile(std::FILE* file) {
  struct stat info {};
  return ::fstat(::fileno(file), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::string UnreadableFileMessage(const std::string& path, const std::string& error) {
  // "fw/app.mot" with "Permission denied" gives "Cannot read app.mot: Permission denied".
  return "Cannot read " + std::filesystem::path(path).filename().string() + ": " + error;
}

}  // namespace tavo
