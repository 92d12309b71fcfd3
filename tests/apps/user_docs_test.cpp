// The user documentation against the programs: tavo(1), written by hand,
// names every option of tavo's own help, and the user guide's production
// chapter's commands run as they stand.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/apps/install_process.h"
#include "tests/support/skip_unless.h"

namespace tavo::install_testing {
namespace {

TEST(ManPage, NamesEveryOptionOfTheHelp) {
  TAVO_SKIP_UNLESS(::tavo::testing::IsProgram(TAVO_CLI_EXE), "tavo is not built");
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

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The fenced blocks of `language` in `markdown`, in order.
std::vector<std::string> Blocks(const std::string& markdown, const std::string& language) {
  std::vector<std::string> blocks;
  const std::string fence = "```" + language + "\n";
  for (size_t open = markdown.find(fence); open != std::string::npos;
       open = markdown.find(fence, open + 1)) {
    const size_t from = open + fence.size();
    const size_t close = markdown.find("```\n", from);
    if (close == std::string::npos) break;
    blocks.push_back(markdown.substr(from, close - from));
  }
  return blocks;
}

// Every command of the production chapter, as a user copies them, in one
// folder in order: the recommended line against a rack of simulated boards
// (rack.ports) with prog.mot the sample, then the try-outs. The installed
// package's paths stand for the source tree's.
TEST(UserGuide, EveryCommandOfTheProductionChapterRunsAsWritten) {
  TAVO_SKIP_UNLESS(::tavo::testing::ArePrograms({TAVO_CLI_EXE, TAVO_SIM_EXE}),
                   "tavo or tavo-sim is not built");
  const std::string chapter =
      ReadText(fs::path(TAVO_SOURCE_DIR) / "docs" / "user-guide" / "production.md");
  const std::vector<std::string> scripts = Blocks(chapter, "sh");
  ASSERT_GE(scripts.size(), 3u);
  for (const std::string& yaml : Blocks(chapter, "yaml")) {
    EXPECT_EQ(yaml.find("kickolduser: true"), std::string::npos) << yaml;
  }
  ScratchFolder work("tavo-tryout");
  fs::copy_file(std::string(TAVO_EXAMPLES_DIR) + "/hello_s1.mot", work.Path() / "prog.mot");
  ChildProcess rack(Command{{TAVO_SIM_EXE, "--boards", "7", "--board", "1653", "--ports-file",
                             (work.Path() / "rack.ports").string()}});
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(rack.ReadLine(20s).has_value());
  const std::string path = fs::path(TAVO_CLI_EXE).parent_path().string() + ":" +
                           fs::path(TAVO_SIM_EXE).parent_path().string() + ":/usr/bin:/bin";
  const std::pair<std::string, std::string> installed[] = {
      {"/usr/share/doc/tavo-cli/examples", TAVO_EXAMPLES_DIR},
      {"/usr/share/tavo-sim/kernels", TAVO_SIM_KERNELS_DIR},
  };
  for (std::string script : scripts) {
    for (const auto& [from, to] : installed) {
      for (size_t at = script.find(from); at != std::string::npos; at = script.find(from, at)) {
        script.replace(at, from.size(), to);
        at += to.size();
      }
    }
    Command c{{"/bin/bash", "-euc", script}, {}, {{"PATH", path}}, work.Path().string()};
    const Outcome r = RunCommand(c, 120s);
    EXPECT_EQ(r.status, 0) << script << r.out << r.err;
    // What the check proved, board by board.
    const bool verified = script.find("--verify") != std::string::npos;
    EXPECT_NE(r.out.find(verified ? "  sum ok  " : "  not verified  "), std::string::npos) << r.out;
  }
  rack.Signal(SIGTERM);
  EXPECT_EQ(rack.Finish(10s).status, 0);
  const struct {
    const char* report;
    size_t boards;
    const char* verified;
  } reports[] = {{"run.json", 7, "\"verified\": \"sum\""},
                 {"try.json", 16, "\"verified\": \"sum\""},
                 {"try3052.json", 4, "\"verified\": false"}};
  for (const auto& want : reports) {
    const std::string report = ReadText(work.Path() / want.report);
    EXPECT_EQ(Count(report, "\"result\": {\"ok\": true"), want.boards) << report;
    EXPECT_EQ(Count(report, want.verified), want.boards) << report;
  }
}

}  // namespace
}  // namespace tavo::install_testing
