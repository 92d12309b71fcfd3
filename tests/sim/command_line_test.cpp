// tavo-sim's own options, read from the command line as main gets it.
#include "sim/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavo::sim {
namespace {

// "" or the reason, with `line` as the command line left it.
std::string Parse(std::vector<std::string> args, CommandLine& line) {
  // The program name has to go in before any pointer is taken, since inserting moves the strings.
  // The pointers lead into this function's own copy of the arguments, which lives until the call
  // returns. No null pointer ends the array, so the parser must stop at the count.
  args.insert(args.begin(), "tavo-sim");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data(), line);
}

TEST(SimCommandLine, EachOptionSetsWhatItNames) {
  CommandLine l;
  // Values come both after a space and after "=". "--pacing" is followed by another option, so it
  // has no value of its own.
  ASSERT_EQ(Parse({"--board", "1653", "--listen=[::1]:0", "--flash-out", "f-%d.bin",
                   "--flash-in=in.bin", "--ports-file", "ports.txt", "--verbose", "--boards", "3",
                   "--erase-time", "2s", "--pacing", "--2:refuse-block", "4"},
                  l),
            "");
  EXPECT_EQ(l.board, "1653");
  // "--boards 3" does not multiply this list: one "--board" gives one entry, and the count is kept
  // apart.
  ASSERT_EQ(l.boards.size(), 1u);
  EXPECT_EQ(l.boards[0].id, "1653");
  EXPECT_EQ(l.listen, "[::1]:0");
  EXPECT_EQ(l.flashOut, "f-%d.bin");
  EXPECT_EQ(l.flashIn, "in.bin");
  EXPECT_EQ(l.portsFile, "ports.txt");
  EXPECT_TRUE(l.verbose);
  EXPECT_EQ(l.boardCount, 3u);
  // A bare on/off setting is on; the board's own settings keep their order.
  using Option = std::pair<std::string, std::string>;
  EXPECT_EQ(l.boardOptions, (std::vector<Option>{{"erase-time", "2s"}, {"pacing", "on"}}));
  // "--2:refuse-block" splits at the colon into the number 2 and the setting's name, and stays out
  // of boardOptions.
  ASSERT_EQ(l.indexedOptions.size(), 1u);
  EXPECT_EQ(l.indexedOptions[0].first, 2u);
  EXPECT_EQ(l.indexedOptions[0].second, (Option{"refuse-block", "4"}));
}

TEST(SimCommandLine, HelpAndVersionEndTheReading) {
  for (const char* stop : {"--help", "-h", "--version"}) {
    CommandLine l;
    // Two things here would otherwise be refused: the unknown option after the stop, and the lack
    // of "--board". An empty reason shows that neither is looked at.
    EXPECT_EQ(Parse({"--listen", "x", stop, "--no-such-thing"}, l), "") << stop;
    EXPECT_TRUE(l.help || l.version) << stop;
  }
}

TEST(SimCommandLine, RefusesWithTheReason) {
  // The reasons are compared whole, so a change of wording in the parser needs the same change
  // here. 257 is the first count above the range.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "--board is needed (see --help)"},
      {{"1653"}, "unexpected argument '1653'"},
      {{"--board"}, "--board needs a value"},
      {{"--board", "1653", "--no-such-thing", "1"},
       "unknown option '--no-such-thing' (see --help)"},
      {{"--board", "1653", "--2:listen", "x"}, "'--2:listen' cannot be given for one board"},
      {{"--board", "1653", "--0:pacing", "off"}, "bad board index in '--0:pacing'"},
      {{"--board", "1653", "--boards", "257"}, "--boards takes a count from 1 to 256, not 257"},
  };
  for (const auto& [args, reason] : cases) {
    CommandLine l;
    EXPECT_EQ(Parse(args, l), reason) << reason;
  }
}

TEST(SimCommandLine, HelpListsTheOptionsInTheirColumn) {
  const std::string help = CommandLineHelp();
  // The + 1 keeps the newline, so text added to the end of the first line fails too. Descriptions
  // start after 23 characters, as do continued lines.
  EXPECT_EQ(help.substr(0, help.find('\n') + 1), "  --board ID           the board (below)\n");
  EXPECT_NE(help.find("  --listen ADDR:PORT   where to listen (default 127.0.0.1:0, any free "
                      "port);\n                       an address other than loopback"),
            std::string::npos)
      << help;
  // The space after the last three names makes sure that the name ends there and is not the start
  // of a longer one.
  for (const char* name : {"--flash-out FILE", "--flash-in FILE", "--ports-file FILE", "--verbose ",
                           "--help ", "--version "}) {
    EXPECT_NE(help.find(name), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace tavo::sim
