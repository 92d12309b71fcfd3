/*
 * Turns the port names and the report path of a run into checked values, with failures handed back
 * as text and an empty string meaning no objection. Names from the command line and from ports
 * files go through the same name check and gather in one list, which is searched for repeats
 * before each name is resolved and compared by identity. The report half keeps state between two
 * calls: preparing stages a file, and committing needs that staged file to exist.
 */
#include "apps/tavo/run_checks.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "platform/comm/system_opener.h"
#include "platform/file_bytes.h"
#include "platform/port_map.h"
#include "platform/shown_text.h"

namespace tavo {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The next line of `text` without its end (LF, CR LF or a lone CR).
std::string_view TakeLine(std::string_view& text) {
  const size_t end = text.find_first_of("\r\n");
  const std::string_view line = text.substr(0, end);
  size_t next = end == std::string_view::npos ? text.size() : end + 1;
  // CR LF is taken as one end: in "a\r\nb" the CR is at 1 and next moves from 2 to 3. Stopping at
  // 2 would yield an extra empty line and put later line numbers out.
  if (end != std::string_view::npos && text[end] == '\r' && next < text.size() &&
      text[next] == '\n') {
    ++next;
  }
  text.remove_prefix(next);
  return line;
}

std::string_view Trimmed(std::string_view line) {
  const size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return line.substr(first, line.find_last_not_of(" \t") - first + 1);
}

// The ports of one --ports file, each line checked; the error names the file.
std::string ReadPortsFile(const std::string& path, std::vector<std::string>& into) {
  const FileBytes file = ReadFileWithReason(path);
  if (!file.bytes) return "cannot read the ports file " + path + ": " + file.reason;
  const PortListResult list = ParsePortList(*file.bytes);
  if (!list.ok) return path + ": " + list.error;
  if (list.ports.empty()) return path + " names no port";
  // A name repeated across two files passes here, since ParsePortList sees one file at a time;
  // CollectPorts catches it.
  into.insert(into.end(), list.ports.begin(), list.ports.end());
  return "";
}

// What each port stands for, in `into`; "" or why the run is refused: a
// malformed comports.conf, or two names of one port.
std::string ResolvePorts(const std::vector<std::string>& names, const std::string& folder,
                         std::vector<RunPort>& into) {
  const bool anyCom = std::any_of(names.begin(), names.end(),
                                  [](const std::string& n) { return ComNumber(n).has_value(); });
  LoadedPortMap loaded;
  std::vector<std::string> defaults;
  // The map is loaded only when a COM name is present, so a malformed comports.conf does not
  // refuse a run of device paths or URLs.
  if (anyCom) {
    loaded = LoadPortMap(folder);
    if (!loaded.ok) return loaded.error;
    defaults = DefaultSerialDevices();
  }
  for (const std::string& name : names) {
    const PortResolution as = ResolvePortName(name, loaded.map ? &*loaded.map : nullptr, defaults);
    // A COM name with no device yet is opened by its name: the opening says why not.
    const std::string target = as.ok ? as.target : name;
    into.push_back({name, target, IdentifyPort(target)});
  }
  for (size_t i = 0; i < into.size(); ++i) {
    // Each pair is compared once, with j below i, so the message gives the earlier name first.
    for (size_t j = 0; j < i; ++j) {
      if (SamePort(into[j].identity, into[i].identity)) {
        return ShownText(into[j].name) + " and " + ShownText(into[i].name) + " are one port (" +
               ShownText(into[j].identity.shown) + "): a board is written once a run";
      }
    }
  }
  return "";
}

}  // namespace

std::string PortNameError(std::string_view name) {
  if (ComNumber(name)) return "";
  // A COM name resolves through comports.conf when its board is opened; any
  // other name must be a port as it stands.
  const PortResolution as = ResolvePortName(name, nullptr, {});
  return as.ok ? "" : ShownText(as.error);
}

PortListResult ParsePortList(std::string_view text) {
  PortListResult r;
  std::set<std::string, std::less<>> seen;
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  // The count rises on skipped lines too, so the number in an error matches the line in the file.
  for (size_t lineNumber = 1; !text.empty(); ++lineNumber) {
    std::string_view line = TakeLine(text);
    // The comment is cut before trimming, so "COM3  # left" gives "COM3"; without a '#', the whole
    // line is kept.
    line = Trimmed(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    const std::string where = "line " + std::to_string(lineNumber) + ": ";
    // The ends are already trimmed, so a blank found here lies inside the line, as in "COM3 COM4".
    if (line.find_first_of(" \t") != std::string_view::npos) {
      r.error = where + "one port a line";
      return r;
    }
    if (const std::string why = PortNameError(line); !why.empty()) {
      r.error = where + why;
      return r;
    }
    if (!seen.emplace(line).second) {
      r.error = where + ShownText(line) + " is named twice";
      return r;
    }
    r.ports.emplace_back(line);
  }
  r.ok = true;
  return r;
}

RunPorts CollectPorts(const std::vector<std::string>& ports,
                      const std::vector<std::string>& portsFiles, const std::string& folder) {
  RunPorts r;
  for (const std::string& port : ports) {
    if (const std::string why = PortNameError(port); !why.empty()) {
      r.error = "--port " + ShownText(port) + ": " + why;
      return r;
    }
    r.ports.push_back(port);
  }
  for (const std::string& file : portsFiles) {
    if (std::string why = ReadPortsFile(file, r.ports); !why.empty()) {
      r.error = std::move(why);
      return r;
    }
  }
  // The views point into the strings of r.ports, which must not change while this set is in use.
  std::set<std::string_view> seen;
  for (const std::string& port : r.ports) {
    if (!seen.insert(port).second) {
      r.error = ShownText(port) + " is named twice";
      return r;
    }
  }
  // The list may already be filled when this returns an error, so callers must look at error
  // first.
  r.error = ResolvePorts(r.ports, folder, r.resolved);
  return r;
}

std::chrono::milliseconds RetryPause(unsigned retry) {
  std::chrono::milliseconds pause = kFirstRetryPause;
  // Retry 3 doubles twice, to 4000 ms; from retry 4 on the loop stops at 8000, so a large count
  // cannot overflow the pause. Retry 0 gives the first pause as well.
  for (unsigned i = 1; i < retry && pause < kLongestRetryPause; ++i) pause *= 2;
  return std::min(pause, kLongestRetryPause);
}

std::string ReportFile::Prepare(const std::string& path, bool overwrite) {
  namespace fs = std::filesystem;
  const std::string named = "--report " + ShownText(path);
  std::error_code ec;
  const fs::path target(path);
  if (target.filename().empty()) return named + ": names a folder, not a file";
  // The link itself is examined, not what it points to, so a link whose target is gone still
  // counts as an existing file.
  const fs::file_status status = fs::symlink_status(target, ec);
  if (fs::is_directory(status)) return named + ": is a folder";
  if (fs::exists(status) && !overwrite) {
    return named + ": the file exists (give --report-overwrite to replace it)";
  }
  const fs::path folder = target.parent_path();
  // A bare file name has an empty parent path and needs no folder made.
  if (!folder.empty() && !fs::exists(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec) return named + ": cannot make its folder: " + ec.message();
  }
  if (const std::string why = staged_.Create(path); !why.empty()) {
    return named + ": cannot write there: " + why;
  }
  path_ = path;
  overwrite_ = overwrite;
  return "";
}

std::string ReportFile::Commit(std::string_view text) {
  if (!staged_.Created()) return "the report was not prepared";
  if (!overwrite_) return staged_.CommitKeeping(text, placed_);
  std::string why = staged_.Commit(text);
  // On this path placed_ is set only after a successful commit, so a failure does not name a place
  // the report never reached.
  if (why.empty()) placed_ = path_;
  return why;
}

}  // namespace tavo
