/*
 * Holds the status messages to the two texts that depend on them: the advice sentences, matched by
 * a message's exact text, and the table in the user guide. The tests build the list or the table
 * afresh from the shell code and share no state. A new or changed message therefore needs the
 * guide's table pasted in again.
 */
#include "shell/status_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "shell/status_advice.h"

namespace tavo {
namespace {

TEST(StatusMessages, EveryMessageHasItsMeaningWrittenDown) {
  const std::vector<StatusMessage> messages = StatusMessages();
  // Keeps the loop from passing on an empty or badly cut list.
  EXPECT_GT(messages.size(), 50u);
  for (const StatusMessage& m : messages) {
    EXPECT_FALSE(m.meaning.empty()) << "no meaning for \"" << m.text << "\"";
    EXPECT_FALSE(m.programs.empty()) << m.text;
  }
}

// Advice for a message that no program shows would never be read: a typing
// error in the advice table shows here.
TEST(StatusMessages, EveryAdviceBelongsToAMessageAndEndsItsMeaning) {
  const std::vector<StatusMessage> messages = StatusMessages();
  for (std::string_view advised : AdvisedMessages()) {
    const auto m = std::find_if(messages.begin(), messages.end(),
                                [&](const StatusMessage& s) { return s.text == advised; });
    ASSERT_NE(m, messages.end()) << "advice for an unknown message \"" << advised << "\"";
    EXPECT_TRUE(m->meaning.ends_with(" " + std::string(FailureAdvice(advised)))) << m->meaning;
  }
}

TEST(StatusMessages, TheUserGuideTableIsTheGeneratedOne) {
  std::ifstream in(TAVO_MESSAGES_DOC);
  std::stringstream text;
  text << in.rdbuf();
  const std::string doc = text.str();
  const std::string begin = "<!-- status messages: tavo messages -->\n";
  const std::string end = "<!-- end of status messages -->";
  const size_t from = doc.find(begin);
  const size_t to = doc.find(end);
  // A guide that cannot be opened leaves the text empty, so the test stops here, before npos
  // enters the arithmetic below.
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  EXPECT_EQ(doc.substr(from + begin.size(), to - from - begin.size()), StatusMessageTable())
      << "run `tavo messages` and paste its output into docs/user-guide/status-messages.md";
}

}  // namespace
}  // namespace tavo
