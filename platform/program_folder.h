// The per-board folder: where a program looks for its parameter file, its
// write kernel and comports.conf. The programs keep them "beside the executable"; on
// Linux that is the folder the program was started from, so that a folder
// holding a symbolic link to an installed program (or a copy of it) together
// with that board's files is a board folder of its own.
//
// The rule, in order:
//   1. argv[0] names a path (it holds a '/', as "./tavo3052" or
//      "/home/me/boards/lab/tavo3052" do, and the shell passes such a path
//      unchanged): the folder of that path, made absolute against the working
//      directory at start, symbolic links not resolved.
//   2. argv[0] is a bare name (the program was found through PATH, as a
//      desktop menu starts it) and the program has a name: the user's folder
//      for it, $XDG_DATA_HOME/tavo/NAME/ (~/.local/share/tavo/NAME/), since
//      the installation's bin/ holds no board's files and is not writable.
//      A path into the folder the programs were installed to (/usr/bin for
//      the package) counts as a bare name too: a launcher that passes the
//      full path must not make the program keep its files under /usr.
//   3. Otherwise: the folder of the executable itself (/proc/self/exe).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavo {

enum class FolderRule {
  kStartedPath,  // rule 1
  kUserFolder,   // rule 2
  kExecutable,   // rule 3
};

struct ProgramFolder {
  std::string dir;  // absolute, ending in "/"
  FolderRule rule = FolderRule::kExecutable;
  // The executable's folder where the files a program reads (its write
  // kernel, comports.conf) are looked for after `dir`: in the Windows
  // fallback to %APPDATA%, where they may still lie beside the program.
  // Empty otherwise.
  std::string besideProgram;
};

// The folders a program reads its files from, in order: `dir`, then
// `besideProgram` where there is one.
std::vector<std::string> ReadFolders(const ProgramFolder& folder);

// The first of `folders` that holds `name` (whatever the case of its
// letters, FindFileIgnoringCase); the path in the first folder when none does.
std::string FindInFolders(const std::vector<std::string>& folders, const std::string& name);

// "C:/a/ and C:/b/": the folders a message says were looked in.
std::string FolderList(const std::vector<std::string>& folders);

// Whether the system's file names match whatever the case of their letters
// (Windows): its own file dialog then matches the patterns so too.
#ifdef _WIN32
inline constexpr bool kFileNamesIgnoreCase = true;
#else
inline constexpr bool kFileNamesIgnoreCase = false;
#endif

// What the rule reads, given instead of taken from the process so that the
// rule can be tested.
struct FolderInputs {
  std::string cwd;  // the working directory at start
  const char* xdgDataHome = nullptr;
  const char* home = nullptr;
  std::string executableDir;    // ExecutableDirectory(), ending in "/"
  std::string installedBinDir;  // where `cmake --install` puts the programs; may be empty
};

// `name` is the program's name for rule 2 ("tavo3052"); empty skips rule 2.
// A path in argv[0] that does not exist (a launcher that passes some other
// text) falls through to the later rules.
ProgramFolder ChooseProgramFolder(std::string_view argv0, std::string_view name,
                                  const FolderInputs& inputs);

// The same with the process's own working directory, environment and
// executable.
ProgramFolder ChooseProgramFolder(const char* argv0, std::string_view name);

// The folder of a program that keeps its parameter file there. On Windows it
// is the executable's folder as the programs always kept it, or, when no file
// can be made there (a folder under Program Files) or the installer made it,
// the user's folder for the program, %APPDATA%\tavo\NAME\ (kUserFolder).
// Elsewhere ChooseProgramFolder.
ProgramFolder ChooseWritableProgramFolder(const char* argv0, std::string_view name);

// The Windows rule with its inputs given: `writable` says whether a file can
// be made in a folder. The executable's folder when it is writable, when
// `name` is empty or when APPDATA is unset; the fallback keeps the
// executable's folder as the one read after it (besideProgram).
ProgramFolder WritableExecutableFolder(const std::string& executableDir, std::string_view name,
                                       const char* appData,
                                       bool (*writable)(const std::string& dir));

// Whether a new file can be made in `dir` (tried with a file made and removed).
bool FolderTakesNewFiles(const std::string& dir);

// The file the Windows installer leaves in the folder it installed to. Such a
// folder keeps no user files even where it is writable (a per-user
// installation): an upgrade replaces what is in it and the uninstaller
// removes it, while the user's files live on under %APPDATA%\tavo.
inline constexpr const char* kInstallationMarker = "tavo-installation.txt";

// Whether `dir` may hold the user's files: it takes new files and holds no
// kInstallationMarker.
bool FolderKeepsUserFiles(const std::string& dir);

// $XDG_DATA_HOME/tavo/NAME/ or $HOME/.local/share/tavo/NAME/; empty when
// neither variable is set.
std::string UserProgramFolder(std::string_view name, const char* xdgDataHome, const char* home);

// A file of the program's folder by its name whatever the case of its
// letters, as files copied from other media often come ("WK3052.S"): `path`
// itself when it exists, else the first entry of its folder, in name order,
// that differs from its last part only in case; `path` when none does.
std::string FindFileIgnoringCase(const std::string& path);

}  // namespace tavo
