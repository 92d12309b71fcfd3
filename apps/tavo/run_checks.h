// What `tavo write` checks of a run before any board is touched: the ports
// and ports files, and the report's place. A refusal names the file and line
// or the option, so that the one line printed says what to mend.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/port_identity.h"
#include "platform/staged_file.h"

namespace tavo {

// "" when `name` can name a port (COM1 to COM6, a device path, an
// rfc2217://host:port URL); else why not. Whether it opens is found later.
std::string PortNameError(std::string_view name);

// A ports file: one port a line; '#' starts a comment to the line's end;
// blank lines are skipped; a leading byte-order mark and LF, CR LF or CR line
// ends are taken as in comports.conf. Every line must name a port, and no
// port twice: two writes on one line would garble each other.
struct PortListResult {
  bool ok = false;
  std::vector<std::string> ports;
  std::string error;  // "line N: ..."
};
PortListResult ParsePortList(std::string_view text);

// A port of the run as given and what it stands for.
struct RunPort {
  std::string name;    // as given
  std::string target;  // what is opened: a COM name's device or URL; else the name
  PortIdentity identity;
};

// Every --port, then the ports of every --ports file, in order, checked;
// then each resolved (a COM name through comports.conf in `folder`, whose
// every line is checked then) and two names of one port refused.
struct RunPorts {
  std::vector<std::string> ports;
  std::vector<RunPort> resolved;  // one a port, in order
  std::string error;              // one line naming the port, the file or its line
};
RunPorts CollectPorts(const std::vector<std::string>& ports,
                      const std::vector<std::string>& portsFiles, const std::string& folder);

// The pause before retry `retry` (from 1) of a board: 1 s, 2 s, 4 s, then
// kLongestRetryPause, so that a board being plugged in or a server being
// restarted gets its chance without a slow rack waiting long.
inline constexpr std::chrono::milliseconds kFirstRetryPause{1000};
inline constexpr std::chrono::milliseconds kLongestRetryPause{8000};
std::chrono::milliseconds RetryPause(unsigned retry);

// The report's file, made before the run: a hidden temporary file beside
// it takes the text, and moving it to the report's path at the end leaves
// either the old file or the whole new one. A missing folder is made; an
// existing report is replaced only when the user asked. A file that appeared
// at the path during the run (another run's report) is kept: this report
// then goes beside it under a free name.
class ReportFile {
 public:
  // "" when the report can be written at `path`; else why not.
  std::string Prepare(const std::string& path, bool overwrite);
  // Writes `text` and moves it into place; "" or why that failed.
  std::string Commit(std::string_view text);
  const std::string& Path() const { return path_; }
  // Where the committed report is: Path(), or the free name beside it.
  const std::string& Placed() const { return placed_; }

 private:
  std::string path_;
  std::string placed_;
  bool overwrite_ = false;
  StagedFile staged_;
};

}  // namespace tavo
