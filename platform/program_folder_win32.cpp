#include <cstdlib>

#include "platform/port_map.h"
#include "platform/program_folder.h"

namespace tavo {

// Windows programs keep their files beside the executable, whatever the name
// they were started by (and HOME, which wine passes on, means nothing).
ProgramFolder ChooseProgramFolder(const char*, std::string_view) {
  return {ExecutableDirectory(), FolderRule::kExecutable, {}};
}

ProgramFolder ChooseWritableProgramFolder(const char*, std::string_view name) {
  return WritableExecutableFolder(ExecutableDirectory(), name, std::getenv("APPDATA"),
                                  FolderKeepsUserFiles);
}

}  // namespace tavo
