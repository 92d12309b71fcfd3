// The user documentation against the programs: tavo(1), written by hand,
// names every option of tavo's own help, and the user guide's production try-out
// runs as it stands.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "tests/apps/install_process.h"

namespace tavo::install_testing {
namespace {

#if defined(TAVO_CLI_EXE)

TEST(ManPage, NamesEveryOptionOfTheHelp) {
  const std::string man = ReadText(fs::path(TAVO_SOURCE_DIR) / "docs" / "man" / "tavo.1");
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

#if defined(TAVO_SIM_EXE)

// The try-out's lines, from the user guide as a user copies them, with the
// example program of the source tree for the installed one.
TEST(UserGuide, TheProductionTryOutWaitsForItsPortsFileAndWritesEveryBoard) {
  const std::string readme =
      ReadText(fs::path(TAVO_SOURCE_DIR) / "docs" / "user-guide" / "production.md");
  const size_t intro = readme.find("`--ports-file` writes their URLs");
  ASSERT_NE(intro, std::string::npos);
  const size_t open = readme.find("```\n", intro);
  const size_t close = readme.find("```\n", open + 4);
  ASSERT_NE(close, std::string::npos);
  std::string script = readme.substr(open + 4, close - open - 4);
  const std::string installed = "/usr/share/doc/tavo-cli/examples/hello_s1.mot";
  const size_t at = script.find(installed);
  ASSERT_NE(at, std::string::npos) << script;
  script.replace(at, installed.size(), std::string(TAVO_EXAMPLES_DIR) + "/hello_s1.mot");
  ScratchFolder work("tavo-tryout");
  const std::string path = fs::path(TAVO_CLI_EXE).parent_path().string() + ":" +
                           fs::path(TAVO_SIM_EXE).parent_path().string() + ":/usr/bin:/bin";
  Command c{{"/bin/bash", "-euc", script}, {}, {{"PATH", path}}, work.Path().string()};
  const Outcome r = RunCommand(c, 120s);
  EXPECT_EQ(r.status, 0) << script << r.out << r.err;
  const std::string report = ReadText(work.Path() / "run.json");
  size_t written = 0;
  for (size_t p = report.find("\"result\": {\"ok\": true"); p != std::string::npos;
       p = report.find("\"result\": {\"ok\": true", p + 1)) {
    ++written;
  }
  EXPECT_EQ(written, 16u) << report;
}

#endif
#endif

}  // namespace
}  // namespace tavo::install_testing
