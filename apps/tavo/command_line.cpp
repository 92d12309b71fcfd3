/*
 * Reads argv into Arguments in one pass driven by a table. Each row ties an option's name to a
 * member of Arguments, and the type of that member decides how the option is read: a flag, a
 * single value or a list. The first refusal ends the pass and becomes the error text. The usage
 * message and the program folder, which commands need after parsing, are also made here.
 */
#include "apps/tavo/command_line.h"

#include <array>
#include <cstdio>
#include <variant>

#include "platform/program_folder.h"
#include "shell/parameter_file.h"

namespace tavo {

namespace {

using ValueField = std::string Arguments::*;
using ListField = std::vector<std::string> Arguments::*;
using FlagField = bool Arguments::*;

struct OptionRow {
  std::string_view name;
  std::string_view alias;  // a short form, or ""
  // A pointer to member, so the table holds no Arguments of its own and the reader applies it to
  // the object being filled.
  std::variant<ValueField, ListField, FlagField> field;
  // A value option whose bare form (no "=VALUE") means this value; it never
  // takes the next argument, which is the file. "" for none.
  std::string_view bare = "";
};

// Every option of every command; a new option is one row here.
constexpr std::array kOptionTable = {
    OptionRow{"--help", "-h", &Arguments::help},
    OptionRow{"--chip", "", &Arguments::chip},
    OptionRow{"--port", "", &Arguments::ports},
    OptionRow{"--ports", "", &Arguments::portsFiles},
    OptionRow{"--retries", "", &Arguments::retries},
    OptionRow{"--report", "", &Arguments::report},
    OptionRow{"--report-overwrite", "", &Arguments::reportOverwrite},
    OptionRow{"--output", "-o", &Arguments::output},
    OptionRow{"--kernel", "", &Arguments::kernel},
    OptionRow{"--rate", "", &Arguments::rate},
    OptionRow{"--verify", "", &Arguments::verify, "sum"},
    OptionRow{"--skip-blank", "", &Arguments::skipBlank},
    OptionRow{"--beep", "", &Arguments::beep},
    OptionRow{"--trace", "", &Arguments::trace},
    OptionRow{"--events", "", &Arguments::events},
    OptionRow{"--held-input", "", &Arguments::heldInput},
    OptionRow{"--remote-tavo", "", &Arguments::remoteTavo},
};

// The alias is compared only when the row has one, so an empty name matches no row. Returns a
// pointer into the static table, which callers may keep and compare.
const OptionRow* FindOptionRow(std::string_view name) {
  for (const OptionRow& row : kOptionTable) {
    if (row.name == name || (!row.alias.empty() && row.alias == name)) return &row;
  }
  return nullptr;
}

// The state of one pass over argv: which value options were already given.
class ArgumentReader {
 public:
  ArgumentReader(std::vector<std::string> args, Arguments& into)
      : args_(std::move(args)), into_(into) {}

  // "" when every argument was taken; else why not.
  std::string ReadAll() {
    // ReadOne also moves next_ when an option takes the following argument as its value, so the
    // loop has no step of its own.
    for (next_ = 0; next_ < args_.size();) {
      const std::string arg = args_[next_++];
      if (std::string error = ReadOne(arg); !error.empty()) return error;
    }
    return "";
  }

 private:
  std::string ReadOne(const std::string& arg) {
    // A lone "-" is an operand, not an option. The first operand is the command and later ones are
    // files, wherever options stand between them.
    if (!arg.starts_with("-") || arg == "-") {
      if (into_.command.empty()) {
        into_.command = arg;
      } else {
        into_.files.push_back(arg);
      }
      return "";
    }
    // Only the first '=' splits: "--verify=read" gives the name "--verify" and the value "read".
    // Without '=', equals is npos and substr returns the whole argument.
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const OptionRow* row = FindOptionRow(name);
    if (row == nullptr) return "unknown option " + name;
    if (const auto* flag = std::get_if<FlagField>(&row->field)) {
      if (equals != std::string::npos) return std::string(row->name) + " takes no value";
      into_.*(*flag) = true;
      return "";
    }
    std::string value;
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (!row->bare.empty()) {
      value = row->bare;
    } else if (next_ < args_.size()) {
      // "--port --verify": the value was left out, and the option is no port.
      const std::string& next = args_[next_];
      // Only a known option is refused here. In "--retries -5" the text "-5" is in no row, so it
      // is taken as the value and left for the command to judge.
      if (next.starts_with("-") && FindOptionRow(next.substr(0, next.find('='))) != nullptr) {
        return std::string(row->name) + " needs a value before " + next;
      }
      value = args_[next_++];
    } else {
      return std::string(row->name) + " needs a value";
    }
    if (const auto* list = std::get_if<ListField>(&row->field)) {
      (into_.*(*list)).push_back(value);
      return "";
    }
    const ValueField field = std::get<ValueField>(row->field);
    // Rows are compared, not spellings, so "-o a --output b" counts as given twice. List options
    // have returned before this point.
    for (const OptionRow* seen : given_) {
      if (seen == row) return std::string(row->name) + " is given twice";
    }
    given_.push_back(row);
    into_.*field = value;
    return "";
  }

  std::vector<std::string> args_;
  Arguments& into_;
  size_t next_ = 0;
  std::vector<const OptionRow*> given_;
};

}  // namespace

std::optional<Arguments> ParseArguments(int argc, char** argv, std::string& error) {
  Arguments a;
  if (argc > 0 && argv[0] != nullptr) a.argv0 = argv[0];
  // With argc 0 both ends of the range are argv, which gives an empty list.
  ArgumentReader reader(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), a);
  error = reader.ReadAll();
  if (!error.empty()) return std::nullopt;
  return a;
}

int UsageError(std::string_view message, std::string_view command) {
  const std::string help =
      command.empty() ? "tavo --help" : "tavo " + std::string(command) + " --help";
  // A string_view need not end in a null character, so its length is passed along.
  std::fprintf(stderr, "tavo: %.*s; see %s\n", static_cast<int>(message.size()), message.data(),
               help.c_str());
  return kExitUsage;
}

std::string ProgramDir(const Arguments& a, const WriterProfile* profile) {
  return ChooseProgramFolder(a.argv0.c_str(), profile != nullptr ? ProgramFolderName(*profile) : "")
      .dir;
}

}  // namespace tavo
