/*
 * Turns a port name into a target that can be opened. The parser reads the map file's text into
 * entries and stops at the first error. The resolver takes a device path or URL as given; for a
 * COM name it looks among the entries first, then picks a default device by position. Both put
 * names and targets through the same checks, so a bad URL is refused in the file and as a direct
 * name alike.
 */
#include "platform/port_map.h"

#include <algorithm>
#include <cctype>

#include "platform/comm/rfc2217_port.h"
#include "platform/shown_text.h"
#include "platform/ssh_url.h"

namespace tavo {

namespace {

constexpr std::string_view kRfc2217Scheme = "rfc2217://";
constexpr std::string_view kComPrefix = "COM";

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Looks at the start alone. The rest of a URL is left to NetworkTargetError, which lets through
// what it does not recognise and so must come second.
bool IsPortTarget(std::string_view target) {
  return target.starts_with(SystemDevicePaths().prefix) || target.starts_with(kRfc2217Scheme) ||
         IsSshUrl(target);
}

// "" or why an rfc2217:// target cannot be connected to (no port, a port
// past 65535); found here rather than when the write opens the port.
std::string NetworkTargetError(std::string_view target) {
  std::string error;
  if (IsSshUrl(target)) return ParseSshUrl(target, error) ? "" : error;
  if (!target.starts_with(kRfc2217Scheme)) return "";
  if (ParseRfc2217Url(target, error)) return "";
  return "'" + std::string(target) + "' is no rfc2217://host:port URL (the port is 1 to 65535)";
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string Where(std::string_view file, int line) {
  return std::string(file) + ":" + std::to_string(line);
}

}  // namespace

std::optional<int> ComNumber(std::string_view name) {
  // One digit is all that fits: com3 gives 3, while COM10 fails here on its length and COM0 or
  // COM7 below on the range. kComCount must stay below 10 for this to hold.
  if (name.size() != kComPrefix.size() + 1) return std::nullopt;
  for (size_t i = 0; i < kComPrefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) != kComPrefix[i]) return std::nullopt;
  }
  const char digit = name.back();
  if (digit < '1' || digit > '0' + kComCount) return std::nullopt;
  return digit - '0';
}

// Empty text is a valid map with no entries. After an error the map still holds the entries before
// it, so look at ok first.
PortMapParseResult ParsePortMap(std::string_view text, std::string_view fileName) {
  PortMapParseResult result;
  result.map.file = std::string(fileName);
  int lineNumber = 0;
  // Files saved by Windows editors start with a byte-order mark.
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  while (!text.empty()) {
    // LF, CR LF and a lone CR each end a line.
    const size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    size_t next = end == std::string_view::npos ? text.size() : end + 1;
    // In A, CR, LF, B the CR is at 1 and next becomes 3, so the pair ends one line. Without this
    // each CR LF would add a blank line to the numbering.
    if (end != std::string_view::npos && text[end] == '\r' && next < text.size() &&
        text[next] == '\n') {
      ++next;
    }
    text.remove_prefix(next);
    // Counted before blank and comment lines are skipped, so that messages give the line as an
    // editor shows it.
    ++lineNumber;
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) {
      line = line.substr(0, hash);
    }
    line = Trim(line);
    if (line.empty()) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      result.error = Where(fileName, lineNumber) + ": expected 'COMn = device', found '" +
                     ShownText(line) + "'";
      return result;
    }
    const std::string_view name = Trim(line.substr(0, eq));
    const std::string_view target = Trim(line.substr(eq + 1));
    const std::optional<int> com = ComNumber(name);
    if (!com) {
      result.error =
          Where(fileName, lineNumber) + ": '" + ShownText(name) + "' is not one of COM1 to COM6";
      return result;
    }
    if (!IsPortTarget(target)) {
      result.error = Where(fileName, lineNumber) + ": '" + ShownText(target) +
                     "' is neither a device path (" + std::string(SystemDevicePaths().example) +
                     ") nor an rfc2217://host:port URL";
      return result;
    }
    if (const std::string e = NetworkTargetError(target); !e.empty()) {
      result.error = Where(fileName, lineNumber) + ": " + ShownText(e);
      return result;
    }
    // Numbers are compared, not text, so com1 and COM1 clash.
    const bool duplicate = std::any_of(result.map.entries.begin(), result.map.entries.end(),
                                       [&](const PortMapEntry& e) { return e.com == *com; });
    if (duplicate) {
      result.error =
          Where(fileName, lineNumber) + ": COM" + std::to_string(*com) + " is mapped twice";
      return result;
    }
    result.map.entries.push_back({*com, std::string(target), lineNumber});
  }
  result.ok = true;
  return result;
}

PortResolution ResolvePortName(std::string_view name, const PortMap* map,
                               const std::vector<std::string>& defaults) {
  PortResolution r;
  const std::optional<int> com = ComNumber(name);
  if (!com) {
    if (!IsPortTarget(name)) {
      r.error = "'" + std::string(name) +
                "' is not a port: use COM1 to COM6, a device path or rfc2217://host:port";
      return r;
    }
    if (std::string e = NetworkTargetError(name); !e.empty()) {
      r.error = std::move(e);
      return r;
    }
    r.ok = true;
    r.target = std::string(name);
    r.origin = "as given";
    return r;
  }
  if (map) {
    // A mapped target wins without a look at whether its device is present.
    for (const PortMapEntry& e : map->entries) {
      if (e.com == *com) {
        r.ok = true;
        r.target = e.target;
        r.origin = Where(map->file, e.line);
        return r;
      }
    }
  }
  // COM3 takes index 2, so two devices are not enough for it. Mapping COM1 moves nothing up: COM2
  // still takes index 1.
  const size_t index = static_cast<size_t>(*com - 1);
  if (index >= defaults.size()) {
    r.error = "COM" + std::to_string(*com) + " has no line in " + kPortMapFileName + " and " +
              std::to_string(defaults.size()) + " serial device(s) are present";
    return r;
  }
  r.ok = true;
  r.target = defaults[index];
  r.origin = "default";
  return r;
}

std::vector<std::string> PortMapSearchPaths(const std::string& executableDir,
                                            const char* xdgConfigHome, const char* home) {
  // Joined without a separator, so the folder must end in one.
  std::vector<std::string> paths{executableDir + kPortMapFileName};
  // An empty variable counts as unset. HOME is looked at only in that case, so there are at most
  // two paths.
  if (xdgConfigHome && *xdgConfigHome) {
    paths.push_back(std::string(xdgConfigHome) + "/tavo/" + kPortMapFileName);
  } else if (home && *home) {
    paths.push_back(std::string(home) + "/.config/tavo/" + kPortMapFileName);
  }
  return paths;
}

}  // namespace tavo
