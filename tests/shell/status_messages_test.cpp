#include "shell/status_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/status_advice.h"
#include "shell/writer_profile.h"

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

// A row names only the programs that can show its message: the loader's
// connection check is not the bit-rate matching's, and a boot-program writer
// that opens the file dialog without a word does not show the prompt. (Boards
// added later may join a row, so the cases name some showers and some not.)
TEST(StatusMessages, ARowNamesOnlyTheProgramsThatCanShowIt) {
  struct Case {
    std::string text;
    std::vector<std::string> shownBy;
    std::vector<std::string> notShownBy;
  };
  const std::vector<Case> cases = {
      {"CPU接続確認", {"tavo7206"}, {"tavo3672", "tavo3052", "tavo3048"}},
      {"ＣＰＵボードから応答がありません", {"tavo3672", "tavo3052", "tavo3048"}, {"tavo7206"}},
      {"書き込みファイル選択", {"tavo7206", "tavo1653"}, {"tavo1657"}},
      {"Kernel file too large (limit 65535 bytes)", {"tavo3052"}, {"tavo7206"}},
  };
  const std::vector<StatusMessage> messages = StatusMessages();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto m = std::find_if(messages.begin(), messages.end(),
                                [&](const StatusMessage& s) { return s.text == c.text; });
    ASSERT_NE(m, messages.end());
    const auto credits = [&](const std::string& p) {
      return std::find(m->programs.begin(), m->programs.end(), p) != m->programs.end();
    };
    for (const std::string& p : c.shownBy) EXPECT_TRUE(credits(p)) << p;
    for (const std::string& p : c.notShownBy) EXPECT_FALSE(credits(p)) << p;
  }
  // The load stops only where there is a load button.
  const std::string table = StatusMessageTable();
  const size_t row = table.find("| Load stopped:");
  ASSERT_NE(row, std::string::npos);
  const std::string line = table.substr(row, table.find('\n', row) - row);
  for (const WriterProfile& w : AllProfiles()) {
    EXPECT_EQ(line.find(w.deliverable) != std::string::npos, w.window.loadButton.has_value())
        << w.deliverable;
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
