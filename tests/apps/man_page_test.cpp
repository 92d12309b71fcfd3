// The man page tavo(1) is written by hand; it must name every option that
// tavo's own help names, for every command.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "tests/apps/install_process.h"

namespace tavo::install_testing {
namespace {

#if defined(TAVO_CLI_EXE)

TEST(ManPage, NamesEveryOptionOfTheHelp) {
  const std::string man = ReadText(fs::path(TAVO_README).parent_path() / "docs" / "man" / "tavo.1");
  ASSERT_FALSE(man.empty());
  std::set<std::string> options;
  for (const char* command : {"write", "decode", "ports", "rates"}) {
    const Outcome help = RunCommand(Command{{TAVO_CLI_EXE, command, "--help"}}, 20s);
    ASSERT_EQ(help.status, 0) << command;
    const std::regex option("--[a-z][a-z-]*[a-z]");
    for (std::sregex_iterator it(help.out.begin(), help.out.end(), option), end; it != end; ++it) {
      options.insert(it->str());
    }
  }
  EXPECT_GT(options.size(), 10u);
  for (const std::string& o : options) {
    std::string roff;
    for (char c : o) roff += c == '-' ? "\\-" : std::string(1, c);
    EXPECT_NE(man.find(roff), std::string::npos) << o << " is not in tavo(1)";
  }
}

#endif

}  // namespace
}  // namespace tavo::install_testing
