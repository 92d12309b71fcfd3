/*
 * Turns argv into a CommandLine by way of one option table that also yields the help text. An
 * argument is split at its first "=" and freed of its board index, then looked up in this table
 * and among the board's settings. The program's own options act at once through their setter,
 * while settings are stored as name and value pairs, their values unchecked here. Errors travel as
 * text with "" for success, and the first one ends the parse, leaving what was already set.
 */
#include "sim/command_line.h"

#include <array>
#include <optional>
#include <string_view>

#include "sim/settings.h"

namespace tavo::sim {

namespace {

// The setter is a plain function pointer, so the lambdas in the table must capture nothing.
struct CommandOption {
  std::string_view name;   // without "--"
  std::string_view alias;  // a whole argument of its own ("-h"), or ""
  std::string_view value;  // what the value looks like; "" for an option without one
  // Its lines in --help, "\n" between them; "" for one told of elsewhere.
  std::string_view help;
  // Takes the value; "" or why it is refused.
  std::string (*set)(CommandLine& line, const std::string& value);
};

// Every option of tavo-sim's own; a new one is a row here.
constexpr std::array kCommandOptions = {
    CommandOption{"board", "", "ID", "the board (below)",
                  [](CommandLine& l, const std::string& v) {
                    l.board = v;
                    // A repeated --board adds a further entry, while `board` keeps just the last
                    // ID and serves the check at the end of parsing.
                    l.boards.push_back({v, {}});
                    return std::string();
                  }},
    CommandOption{"listen", "", "ADDR:PORT",
                  "where to listen (default 127.0.0.1:0, any free port);\n"
                  "an address other than loopback only when given here",
                  [](CommandLine& l, const std::string& v) {
                    l.listen = v;
                    return std::string();
                  }},
    CommandOption{"flash-out", "", "FILE",
                  "writes the flash (erased bytes 0xFF) after every\n"
                  "connection, on a dump request (below) and at exit",
                  [](CommandLine& l, const std::string& v) {
                    l.flashOut = v;
                    return std::string();
                  }},
    CommandOption{"flash-in", "", "FILE",
                  "starts with this flash content instead of an erased one;\n"
                  "the file holds exactly the flash's size",
                  [](CommandLine& l, const std::string& v) {
                    l.flashIn = v;
                    return std::string();
                  }},
    CommandOption{"ports-file", "", "FILE",
                  "also writes the URL to FILE before serving (see below)",
                  [](CommandLine& l, const std::string& v) {
                    l.portsFile = v;
                    return std::string();
                  }},
    CommandOption{"boards", "", "K", "",
                  [](CommandLine& l, const std::string& v) {
                    if (ParseBoardCount(v, l.boardCount)) return std::string();
                    return "--boards takes a count from 1 to " + std::to_string(kMostSimBoards) +
                           ", not " + v;
                  }},
    CommandOption{"verbose", "", "", "the board's log on standard error",
                  [](CommandLine& l, const std::string&) {
                    l.verbose = true;
                    return std::string();
                  }},
    CommandOption{"help", "-h", "", "this text",
                  [](CommandLine& l, const std::string&) {
                    l.help = true;
                    return std::string();
                  }},
    CommandOption{"version", "", "", "the version",
                  [](CommandLine& l, const std::string&) {
                    l.version = true;
                    return std::string();
                  }},
};

const CommandOption* FindCommandOption(std::string_view name) {
  for (const CommandOption& o : kCommandOptions) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

// An alias stands for its option's whole argument.
std::string Unaliased(const std::string& arg) {
  // The whole argument must match: "-h" becomes "--help", but "-hx" passes through and is refused
  // for lacking "--". Without the empty test, an empty argument would match the first row and turn
  // into "--board".
  for (const CommandOption& o : kCommandOptions) {
    if (!o.alias.empty() && o.alias == arg) return "--" + std::string(o.name);
  }
  return arg;
}

}  // namespace

std::string ParseCommandLine(int argc, char** argv, CommandLine& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = Unaliased(argv[i]);
    if (arg.rfind("--", 0) != 0) return "unexpected argument '" + arg + "'";
    std::string name = arg.substr(2);
    std::optional<std::string> value;
    // Splitting at the first "=" leaves later ones in the value: "--flash-in=a=b" gives the value
    // "a=b". "--listen=" gives a value that is present but empty, so the next argument is not
    // consumed.
    if (size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    // "--3:refuse-block 2": a setting or fault of board 3 only.
    size_t boardIndex = 0;
    // This must precede both lookups, which need the bare name. Index 0 means that no single board
    // was named.
    if (!SplitBoardIndex(name, boardIndex)) return "bad board index in '" + arg + "'";
    const CommandOption* own = FindCommandOption(name);
    const OptionInfo* info = FindOption(name);
    if (own != nullptr && boardIndex != 0) return "'" + arg + "' cannot be given for one board";
    if (own == nullptr && info == nullptr) return "unknown option '--" + name + "' (see --help)";
    if (own != nullptr && own->value.empty()) {
      // The result can be dropped because the setters of the valueless rows return "" in every
      // case.
      own->set(o, "");
      // Returning here skips the --board check below, so "--help" works alone; an error in an
      // earlier argument still wins.
      if (o.help || o.version) return "";
      continue;
    }
    if (!value) {
      // A flag may stand alone: followed by nothing or by another "--" argument it becomes "on",
      // otherwise it takes the next argument, such as "off".
      const bool next = i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0;
      if (info != nullptr && info->flag && !next) {
        value = "on";
      } else if (i + 1 < argc) {
        // An option that needs a value takes the next argument even if it begins with "--". The
        // increment keeps the loop from parsing it again.
        value = argv[++i];
      } else {
        return "--" + name + " needs a value";
      }
    }
    if (own != nullptr) {
      if (std::string e = own->set(o, *value); !e.empty()) return e;
    } else if (boardIndex != 0) {
      // Repeated settings are all kept, in the order given.
      o.indexedOptions.push_back({boardIndex, {name, *value}});
    } else {
      o.boardOptions.emplace_back(name, *value);
    }
  }
  if (o.board.empty()) return "--board is needed (see --help)";
  return "";
}

std::string CommandLineHelp() {
  constexpr size_t kColumn = 23;
  std::string out;
  for (const CommandOption& o : kCommandOptions) {
    if (o.help.empty()) continue;
    std::string left = "  --" + std::string(o.name);
    if (!o.value.empty()) left += " " + std::string(o.value);
    // This pads short text but would cut long text, so the left part must stay under 23
    // characters; the longest now, "  --listen ADDR:PORT", has 20.
    left.resize(kColumn, ' ');
    std::string_view help = o.help;
    // Each round prints one help line. On the last, `end` is npos, so substr takes all that
    // remains before the break.
    for (size_t end = help.find('\n');; end = help.find('\n')) {
      out += left + std::string(help.substr(0, end)) + "\n";
      if (end == std::string_view::npos) break;
      help.remove_prefix(end + 1);
      left = std::string(kColumn, ' ');
    }
  }
  return out;
}

}  // namespace tavo::sim
