/*
 * Gathers the working directory, XDG_DATA_HOME, HOME and the executable's directory for the
 * overload that weighs them; the writable choice is the same one.
 */
#include <cstdlib>
#include <filesystem>

#include "platform/port_map.h"
#include "platform/program_folder.h"

namespace tavo {

ProgramFolder ChooseProgramFolder(const char* argv0, std::string_view name) {
  FolderInputs inputs;
  std::error_code ec;
  // With `ec` passed, a working directory that cannot be read gives an empty path, not an
  // exception.
  inputs.cwd = std::filesystem::current_path(ec).string();
  inputs.xdgDataHome = std::getenv("XDG_DATA_HOME");
  inputs.home = std::getenv("HOME");
  inputs.executableDir = ExecutableDirectory();
#ifdef TAVO_INSTALL_BINDIR
  inputs.installedBinDir = TAVO_INSTALL_BINDIR;
#endif
  // A string_view built from a null pointer is undefined, hence the empty one.
  return ChooseProgramFolder(argv0 != nullptr ? std::string_view(argv0) : std::string_view(), name,
                             inputs);
}

ProgramFolder ChooseWritableProgramFolder(const char* argv0, std::string_view name) {
  return ChooseProgramFolder(argv0, name);
}

}  // namespace tavo
