// A file read whole for a decoder that reads every byte once: mapped, so a
// large program costs neither a zero-filled buffer nor a copy.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavo {

class FileText {
 public:
  FileText() = default;
  ~FileText();
  FileText(FileText&& other) noexcept;
  FileText& operator=(FileText&& other) noexcept;
  FileText(const FileText&) = delete;
  FileText& operator=(const FileText&) = delete;

  std::string_view Text() const;

 private:
  friend std::optional<FileText> ReadFileText(const std::string& path);
  static std::optional<FileText> FromFileBytes(const std::string& path);
  void Release();

  void* mapped_ = nullptr;  // a read-only mapping of `mappedLength_` bytes
  size_t mappedLength_ = 0;
  size_t length_ = 0;
  std::string copy_;  // where the file was read otherwise
};

// What ReadFileBytes gives, with the same failures (nullopt, errno as that
// read leaves it): a regular file within the size limit is mapped, anything
// else is read exactly as ReadFileBytes reads it.
std::optional<FileText> ReadFileText(const std::string& path);

}  // namespace tavo
