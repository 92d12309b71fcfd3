#include "platform/file_text.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <utility>

#include "platform/file_bytes.h"

namespace tavo {

FileText::~FileText() { Release(); }

FileText::FileText(FileText&& other) noexcept
    : mapped_(std::exchange(other.mapped_, nullptr)),
      mappedLength_(std::exchange(other.mappedLength_, 0)),
      length_(std::exchange(other.length_, 0)),
      copy_(std::move(other.copy_)) {}

FileText& FileText::operator=(FileText&& other) noexcept {
  if (this != &other) {
    Release();
    mapped_ = std::exchange(other.mapped_, nullptr);
    mappedLength_ = std::exchange(other.mappedLength_, 0);
    length_ = std::exchange(other.length_, 0);
    copy_ = std::move(other.copy_);
  }
  return *this;
}

std::string_view FileText::Text() const {
  if (mapped_ != nullptr) return {static_cast<const char*>(mapped_), length_};
  return copy_;
}

void FileText::Release() {
#ifndef _WIN32
  if (mapped_ != nullptr) ::munmap(mapped_, mappedLength_);
#endif
  mapped_ = nullptr;
  mappedLength_ = 0;
  length_ = 0;
}

std::optional<FileText> FileText::FromFileBytes(const std::string& path) {
  std::optional<std::string> bytes = ReadFileBytes(path);
  if (!bytes) return std::nullopt;
  FileText text;
  text.copy_ = std::move(*bytes);
  return text;
}

#ifdef _WIN32

// Read whole: a mapping would lock the file against being replaced while
// the program runs.
std::optional<FileText> ReadFileText(const std::string& path) {
  return FileText::FromFileBytes(path);
}

#else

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

#endif

}  // namespace tavo
