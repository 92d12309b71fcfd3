#include "shell/status_messages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tavo {
namespace {

TEST(StatusMessages, EveryMessageHasItsMeaningWrittenDown) {
  const std::vector<StatusMessage> messages = StatusMessages();
  EXPECT_GT(messages.size(), 50u);
  for (const StatusMessage& m : messages) {
    EXPECT_FALSE(m.meaning.empty()) << "no meaning for \"" << m.text << "\"";
    EXPECT_FALSE(m.programs.empty()) << m.text;
  }
}

TEST(StatusMessages, TheReadmeTableIsTheGeneratedOne) {
  std::ifstream in(TAVO_README);
  std::stringstream text;
  text << in.rdbuf();
  const std::string readme = text.str();
  const std::string begin = "<!-- status messages: tavo messages -->\n";
  const std::string end = "<!-- end of status messages -->";
  const size_t from = readme.find(begin);
  const size_t to = readme.find(end);
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  EXPECT_EQ(readme.substr(from + begin.size(), to - from - begin.size()), StatusMessageTable())
      << "run `tavo messages` and paste its output into README.md";
}

}  // namespace
}  // namespace tavo
