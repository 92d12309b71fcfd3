#include "platform/file_text.h"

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

std::optional<FileText> FileText::FromFileBytes(const std::string& path) {
  std::optional<std::string> bytes = ReadFileBytes(path);
  if (!bytes) return std::nullopt;
  FileText text;
  text.copy_ = std::move(*bytes);
  return text;
}

}  // namespace tavo
