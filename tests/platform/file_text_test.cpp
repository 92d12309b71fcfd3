/*
 * Holds ReadFileText to the behaviour of ReadFileBytes: the same bytes for an empty, a short and a
 * large file, and the same answer for a folder. The fixture makes a scratch folder before each
 * test and removes it afterwards.
 */
#include "platform/file_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file_bytes.h"
#include "tests/support/scratch_folder.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;

class FileTextTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = ::tavo::testing::NewScratchFolder("tavo-file-text"); }
  void TearDown() override {
    // The error_code overload reports a failed removal here instead of throwing.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path Write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before a test reads it.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  fs::path dir_;
};

// The text is the file's bytes, whichever way it was read, and a moved text
// stays readable.
TEST_F(FileTextTest, GivesWhatReadFileBytesGives) {
  std::string large(200000, 'S');
  // A text cut at its first NUL would have 12345 characters, not 200000.
  large[12345] = '\0';
  for (const std::string& bytes : {std::string(), std::string("S1\r\n"), large}) {
    const fs::path path = Write("f.mot", bytes);
    std::optional<FileText> text = ReadFileText(path.string());
    ASSERT_TRUE(text.has_value());
    FileText moved = std::move(*text);
    EXPECT_EQ(moved.Text(), bytes);
    EXPECT_EQ(moved.Text(), *ReadFileBytes(path.string()));
  }
}

TEST_F(FileTextTest, FailsAsReadFileBytesFails) {
  // Cleared first, so a leftover ENOENT cannot satisfy the check below.
  errno = 0;
  EXPECT_FALSE(ReadFileText((dir_ / "missing.mot").string()).has_value());
  EXPECT_EQ(errno, ENOENT);
  // A folder is refused as it always was.
  EXPECT_EQ(ReadFileText(dir_.string()).has_value(), ReadFileBytes(dir_.string()).has_value());
}

}  // namespace
}  // namespace tavo
