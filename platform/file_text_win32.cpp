#include "platform/file_text.h"

namespace tavo {

void FileText::Release() {
  mapped_ = nullptr;
  mappedLength_ = 0;
  length_ = 0;
}

// Read whole: a mapping would lock the file against being replaced while
// the program runs.
std::optional<FileText> ReadFileText(const std::string& path) {
  return FileText::FromFileBytes(path);
}

}  // namespace tavo
