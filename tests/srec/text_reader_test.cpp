/*
 * Checks byte by byte how TextReader handles line ends in its two forms, what it answers past the
 * end and how it counts lines. ReadAll makes a fresh reader for each case and takes exactly as
 * many bytes as the case expects, so the reads past the end are checked along with the text. The
 * two parameterised suites share ReaderCase and differ in the TextForm they pass. The plain tests
 * call Next() themselves, because they look at Line() or PastEnd() between reads.
 */
#include "srec/text_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/case_name.h"

namespace tavo {
namespace {

using ::tavo::testing::PrintTo;  // case names, not byte dumps

std::vector<uint8_t> ReadAll(std::string_view text, size_t reads,
                             TextForm form = TextForm::kTextMode) {
  TextReader reader(text, form);
  std::vector<uint8_t> out;
  for (size_t i = 0; i < reads; ++i) out.push_back(reader.Next());
  return out;
}

struct ReaderCase {
  const char* name;
  std::string text;
  std::vector<uint8_t> expected;  // the text's characters, then reads past the end
};

class TextReaderTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(TextReaderTest, ReadsAsTextMode) {
  const ReaderCase& c = GetParam();
  EXPECT_EQ(ReadAll(c.text, c.expected.size()), c.expected);
}

// In text mode a CR is dropped only directly before an LF: in "A\r\r\n" the first CR stays as 0x0D
// and the second joins the LF.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextReaderTest,
    ::testing::Values(ReaderCase{"Empty", "", {0xFF, 0xFF, 0xFF}},
                      ReaderCase{"CrLfIsOneLf", "A\r\nB", {'A', 0x0A, 'B', 0xFF, 0xFF}},
                      ReaderCase{"LoneLf", "A\nB", {'A', 0x0A, 'B', 0xFF}},
                      ReaderCase{"LoneCrStays", "A\rB", {'A', 0x0D, 'B', 0xFF}},
                      ReaderCase{"CrCrLf", "A\r\r\n", {'A', 0x0D, 0x0A, 0xFF}},
                      ReaderCase{"CrAtEnd", "A\r", {'A', 0x0D, 0xFF, 0xFF}},
                      ReaderCase{"LfCr", "\n\r", {0x0A, 0x0D, 0xFF}}),
    [](const auto& info) { return info.param.name; });

class EditorTextTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(EditorTextTest, ReadsAsEditorsLeaveText) {
  const ReaderCase& c = GetParam();
  EXPECT_EQ(ReadAll(c.text, c.expected.size(), TextForm::kEditorText), c.expected);
}

// A run of CRs is judged by what follows it. Before an LF the last CR joins the LF and the others
// stay 0x0D; before text or the end each CR becomes 0x0A.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditorTextTest,
    ::testing::Values(
        ReaderCase{"ByteOrderMarkSkipped", "\xEF\xBB\xBFS1", {'S', '1', 0xFF}},
        ReaderCase{"OnlyAtTheStart", "A\xEF\xBB\xBF", {'A', 0xEF, 0xBB, 0xBF, 0xFF}},
        ReaderCase{"PartOfAMarkStays", "\xEF\xBBS", {0xEF, 0xBB, 'S', 0xFF}},
        ReaderCase{"LoneCrEndsTheLine", "A\rB\r", {'A', 0x0A, 'B', 0x0A, 0xFF}},
        ReaderCase{"CrCr", "A\r\rB", {'A', 0x0A, 0x0A, 'B', 0xFF}},
        ReaderCase{"CrLfStaysOne", "A\r\nB", {'A', 0x0A, 'B', 0xFF}},
        ReaderCase{"CrsBeforeLfStay", "A\r\r\r\nB", {'A', 0x0D, 0x0D, 0x0A, 'B', 0xFF}},
        ReaderCase{"CrsThenText", "\r\r\r\nA\r\r", {0x0D, 0x0D, 0x0A, 'A', 0x0A, 0x0A}}),
    [](const auto& info) { return info.param.name; });

TEST(TextReader, CountsCrOnlyLinesAsEditorText) {
  TextReader reader("A\rB\r\rC", TextForm::kEditorText);
  std::vector<uint32_t> lines;
  for (int i = 0; i < 7; ++i) {
    reader.Next();
    lines.push_back(reader.Line());
  }
  EXPECT_EQ(lines, (std::vector<uint32_t>{1, 1, 2, 2, 3, 4, 4}));
}

// A real 0xFF byte and the end return the same value. PastEnd() turns true only with the read
// beyond the last byte, not with the last byte itself.
TEST(TextReader, TellsTheEndFromAnFfByte) {
  TextReader reader(std::string_view("\xFF", 1));
  EXPECT_EQ(reader.Next(), 0xFF);
  EXPECT_FALSE(reader.PastEnd());
  EXPECT_EQ(reader.Next(), 0xFF);
  EXPECT_TRUE(reader.PastEnd());
}

TEST(TextReader, CountsLinesWithTheLineEndOnItsOwnLine) {
  TextReader reader("A\r\nB\n\nC");
  std::vector<uint32_t> lines;
  for (int i = 0; i < 7; ++i) {
    reader.Next();
    lines.push_back(reader.Line());
  }
  // A LF  B LF  LF  C  end
  EXPECT_EQ(lines, (std::vector<uint32_t>{1, 1, 2, 2, 3, 4, 4}));
}

}  // namespace
}  // namespace tavo
