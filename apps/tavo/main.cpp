// tavo: the command-line writer. It runs the same write code as the desktop
// programs on a terminal desk; the file named on the command line takes the
// place of the file dialog.
//
// main.cpp only picks the command: each has its file (command_NAME.cpp), the
// help texts theirs (help_texts.cpp).
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "apps/tavo/command_line.h"
#include "apps/tavo/commands.h"
#include "apps/tavo/help_texts.h"
#include "platform/console.h"
#include "platform/exit_status.h"

namespace tavo {
namespace {

int Main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::puts("tavo " TAVO_VERSION);
    return kExitOk;
  }
  std::string error;
  const std::optional<Arguments> a = ParseArguments(argc, argv, error);
  if (!a) {
    // The command, when it came before the fault, says which help to see.
    const std::string command = argc > 1 && argv[1][0] != '-' ? argv[1] : "";
    const bool known =
        command == "write" || command == "decode" || command == "ports" || command == "rates";
    return UsageError(error, known ? command : "");
  }
  if (a->command.empty()) {
    if (a->help) return PrintHelp(kMainHelp);
    return UsageError("no command given", "");
  }
  if (!a->rate.empty() && a->command != "write") return UsageError("--rate is for write", "");
  if ((!a->verify.empty() || a->skipBlank) && a->command != "write") {
    return UsageError("--verify and --skip-blank are for write", "");
  }
  if (a->command == "write") return WriteCommand(*a, TAVO_VERSION);
  if (a->command == "rates") return RatesCommand(*a);
  if (a->command == "decode") return DecodeCommand(*a);
  if (a->command == "ports") return PortsCommand(*a);
  if (a->command == "messages") return MessagesCommand();
  return UsageError("unknown command " + a->command, "");
}

}  // namespace
}  // namespace tavo

int main(int argc, char** argv) {
  tavo::PrepareConsole();
  return tavo::Main(argc, argv);
}
