#include "apps/tavo/run_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "platform/file_bytes.h"
#include "platform/port_map.h"
#include "platform/shown_text.h"

namespace tavo {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr mode_t kNewFileMode = 0666;  // less the user's umask, as any new file

// The next line of `text` without its end (LF, CR LF or a lone CR).
std::string_view TakeLine(std::string_view& text) {
  const size_t end = text.find_first_of("\r\n");
  const std::string_view line = text.substr(0, end);
  size_t next = end == std::string_view::npos ? text.size() : end + 1;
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

std::string ErrnoText() { return std::strerror(errno); }

// The ports of one --ports file, each line checked; the error names the file.
std::string ReadPortsFile(const std::string& path, std::vector<std::string>& into) {
  const FileBytes file = ReadFileWithReason(path);
  if (!file.bytes) return "cannot read the ports file " + path + ": " + file.reason;
  const PortListResult list = ParsePortList(*file.bytes);
  if (!list.ok) return path + ": " + list.error;
  if (list.ports.empty()) return path + " names no port";
  into.insert(into.end(), list.ports.begin(), list.ports.end());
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
  for (size_t lineNumber = 1; !text.empty(); ++lineNumber) {
    std::string_view line = TakeLine(text);
    line = Trimmed(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    const std::string where = "line " + std::to_string(lineNumber) + ": ";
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
                      const std::vector<std::string>& portsFiles) {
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
  std::set<std::string_view> seen;
  for (const std::string& port : r.ports) {
    if (!seen.insert(port).second) {
      r.error = ShownText(port) + " is named twice";
      return r;
    }
  }
  return r;
}

std::chrono::milliseconds RetryPause(unsigned retry) {
  std::chrono::milliseconds pause = kFirstRetryPause;
  for (unsigned i = 1; i < retry && pause < kLongestRetryPause; ++i) pause *= 2;
  return std::min(pause, kLongestRetryPause);
}

ReportFile::~ReportFile() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(temp_.c_str());
  }
}

std::string ReportFile::Prepare(const std::string& path, bool overwrite) {
  namespace fs = std::filesystem;
  const std::string named = "--report " + ShownText(path);
  std::error_code ec;
  const fs::path target(path);
  if (target.filename().empty()) return named + ": names a folder, not a file";
  const fs::file_status status = fs::symlink_status(target, ec);
  if (fs::is_directory(status)) return named + ": is a folder";
  if (fs::exists(status) && !overwrite) {
    return named + ": the file exists (give --report-overwrite to replace it)";
  }
  const fs::path folder = target.parent_path();
  if (!folder.empty() && !fs::exists(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec) return named + ": cannot make its folder: " + ec.message();
  }
  std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  fd_ = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd_ < 0) return named + ": cannot write there: " + ErrnoText();
  // A temporary file is made 0600; the report is an ordinary file. Only
  // this thread runs yet, so reading the umask by setting it is safe.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, kNewFileMode & ~mask);
  temp_ = std::move(temp);
  path_ = path;
  return "";
}

std::string ReportFile::Commit(std::string_view text) {
  if (fd_ < 0) return "the report was not prepared";
  size_t put = 0;
  while (put < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + put, text.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrnoText();
    put += static_cast<size_t>(n);
  }
  if (::fsync(fd_) != 0) return ErrnoText();
  ::close(fd_);
  fd_ = -1;
  if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
    const std::string why = ErrnoText();
    ::unlink(temp_.c_str());
    return why;
  }
  return "";
}

}  // namespace tavo
