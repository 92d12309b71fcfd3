#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_bytes.h"
#include "platform/file_text.h"

namespace tavo {

void FileText::Release() {
  if (mapped_ != nullptr) ::munmap(mapped_, mappedLength_);
  mapped_ = nullptr;
  mappedLength_ = 0;
  length_ = 0;
}

std::optional<FileText> ReadFileText(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  const bool regular = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
                       static_cast<uint64_t>(st.st_size) <= kMaxInputFileBytes;
  if (!regular) {
    if (fd >= 0) ::close(fd);
    // Every other case, the failures and their errno included, is ReadFileBytes's.
    return FileText::FromFileBytes(path);
  }
  const auto length = static_cast<size_t>(st.st_size);
  // The file's own pages, mapped at once: no copy, no page faults while the
  // decoder reads. A file that shrinks while it is read ends the process
  // (SIGBUS) before anything is written; no decoder ever sees wrong bytes.
  void* pages = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  ::close(fd);
  if (pages == MAP_FAILED) return FileText::FromFileBytes(path);
  FileText text;
  text.mapped_ = pages;
  text.mappedLength_ = length;
  text.length_ = length;
  return text;
}

}  // namespace tavo
