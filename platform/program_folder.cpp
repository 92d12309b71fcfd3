/*
 * Picks the folder a program keeps its files in and finds files there. One chooser tries the path
 * the program was started by, then the user's folder, then the executable's; the other begins with
 * the executable's folder and leaves it only when the test passed in refuses it. The result
 * becomes an ordered list of folders, searched in turn whatever the case of the letters. Folder
 * strings must end in a slash, because file names are appended to them directly.
 */
#include "platform/program_folder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/port_map.h"

namespace tavo {

namespace {

namespace fs = std::filesystem;

// Joined with the working directory and without "." parts; ".." is kept, as
// it means the parent of a linked folder's target, not of the link.
fs::path Absolute(const fs::path& path, const std::string& cwd) {
  const fs::path joined = path.is_absolute() ? path : fs::path(cwd) / path;
  fs::path out;
  for (const fs::path& part : joined) {
    // A trailing slash gives an empty last part, so /home/me/./lab/ becomes /home/me/lab.
    if (part == "." || part.empty()) continue;
    out /= part;
  }
  return out;
}

// True when `dir` is the installation's bin folder, by any of its names
// (/bin and /usr/bin are one folder on a merged /usr).
bool IsInstalledBinDir(const fs::path& dir, const std::string& installedBinDir) {
  if (installedBinDir.empty()) return false;
  std::error_code ec;
  // Compares the folders on disk, not their text; when they cannot be examined the answer is
  // false.
  return fs::equivalent(dir, fs::path(installedBinDir), ec);
}

std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace

std::string UserProgramFolder(std::string_view name, const char* xdgDataHome, const char* home) {
  std::string base;
  // A relative value is passed over and HOME takes its place: /home/me and the name tavo3052 give
  // /home/me/.local/share/tavo/tavo3052/.
  if (xdgDataHome != nullptr && *xdgDataHome == '/') {
    base = xdgDataHome;
  } else if (home != nullptr && *home != '\0') {
    base = std::string(home) + "/.local/share";
  } else {
    return {};
  }
  return WithSlash(base) + "tavo/" + std::string(name) + "/";
}

ProgramFolder ChooseProgramFolder(std::string_view argv0, std::string_view name,
                                  const FolderInputs& inputs) {
  if (argv0.find('/') != std::string_view::npos) {
    const fs::path started = Absolute(fs::path(argv0), inputs.cwd);
    std::error_code ec;
    // Without a program name there is no user folder to turn to, so even the installed folder is
    // then accepted.
    if (fs::exists(started, ec) &&
        (name.empty() || !IsInstalledBinDir(started.parent_path(), inputs.installedBinDir))) {
      return {WithSlash(started.parent_path().string()), FolderRule::kStartedPath, {}};
    }
  }
  if (!name.empty()) {
    std::string user = UserProgramFolder(name, inputs.xdgDataHome, inputs.home);
    if (!user.empty()) return {std::move(user), FolderRule::kUserFolder, {}};
  }
  return {inputs.executableDir, FolderRule::kExecutable, {}};
}

ProgramFolder WritableExecutableFolder(const std::string& executableDir, std::string_view name,
                                       const char* appData,
                                       bool (*writable)(const std::string& dir)) {
  // The test comes last, so it is not called when there is no fallback to choose.
  if (name.empty() || appData == nullptr || *appData == '\0' || writable(executableDir)) {
    return {executableDir, FolderRule::kExecutable, {}};
  }
  return {WithSlash(appData) + "tavo/" + std::string(name) + "/", FolderRule::kUserFolder,
          executableDir};
}

std::vector<std::string> ReadFolders(const ProgramFolder& folder) {
  std::vector<std::string> out{folder.dir};
  if (!folder.besideProgram.empty() && folder.besideProgram != folder.dir) {
    out.push_back(folder.besideProgram);
  }
  return out;
}

std::string FindInFolders(const std::vector<std::string>& folders, const std::string& name) {
  std::error_code ec;
  for (const std::string& dir : folders) {
    const std::string found = FindFileIgnoringCase(dir + name);
    if (fs::exists(fs::path(found), ec)) return found;
  }
  // A path comes back even when nothing was found, so the caller must still expect opening it to
  // fail.
  return folders.empty() ? name : folders.front() + name;
}

std::string FolderList(const std::vector<std::string>& folders) {
  std::string out;
  for (size_t i = 0; i < folders.size(); ++i) {
    // Gives "A", "A and B" or "A, B and C".
    if (i > 0) out += i + 1 == folders.size() ? " and " : ", ";
    out += folders[i];
  }
  return out;
}

bool FolderTakesNewFiles(const std::string& dir) {
  const fs::path probe = fs::path(dir) / ".tavo-write-probe";
  // Making a file also answers for access lists and read-only mounts, which mode bits alone would
  // miss.
  std::FILE* file = std::fopen(probe.string().c_str(), "wb");
  if (file == nullptr) return false;
  std::fclose(file);
  std::error_code ec;
  fs::remove(probe, ec);
  return true;
}

bool FolderKeepsUserFiles(const std::string& dir) {
  std::error_code ec;
  // The marker is looked for first, so a folder seen to hold it is turned down without making the
  // probe file.
  return !fs::exists(fs::path(dir) / kInstallationMarker, ec) && FolderTakesNewFiles(dir);
}

namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::string FindFileIgnoringCase(const std::string& path) {
  std::error_code ec;
  const fs::path wanted(path);
  if (fs::exists(wanted, ec)) return path;
  // An empty path cannot be listed, so a bare name is looked for in the working directory.
  const fs::path folder = wanted.has_parent_path() ? wanted.parent_path() : fs::path(".");
  const std::string name = wanted.filename().string();
  std::vector<std::string> matches;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    const std::string candidate = entry.path().filename().string();
    if (SameIgnoringCase(candidate, name)) matches.push_back(candidate);
  }
  if (matches.empty()) return path;
  // A directory is listed in no set order; sorting makes the pick repeatable, with WK3052.S before
  // wk3052.s.
  std::sort(matches.begin(), matches.end());
  return (wanted.has_parent_path() ? folder / matches.front() : fs::path(matches.front())).string();
}

}  // namespace tavo
