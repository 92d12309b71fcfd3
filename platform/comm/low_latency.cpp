/*
 * Asks a tty's driver for low latency and lowers its latency timer, turning each outcome into a
 * line of text instead of an error. The descriptor form of RequestLowLatency wraps two ioctls and
 * finds the timer's path in sysfs by device number, then hands both to the form that takes
 * callbacks. DescribeSerialDriver looks at the same kind of sysfs directory, found by node name,
 * and only reads. The last two functions build the text of a udev rule and of the command that
 * loads it.
 */
#include "platform/comm/low_latency.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tavo {

namespace {

namespace fs = std::filesystem;

// Both the value written and the threshold: a timer at or below it is left alone.
constexpr int kLowestTimerMs = 1;

std::string Reason(int err) { return std::strerror(err); }

// The whole small file, or nullopt with the errno.
std::optional<std::string> ReadAttribute(const std::string& path, int& err) {
  std::ifstream in(path);
  if (!in) {
    err = errno;
    return std::nullopt;
  }
  std::ostringstream text;
  // An empty file gives an empty string, not nullopt; ParseMs then turns it down.
  text << in.rdbuf();
  return text.str();
}

// 0 or the errno. Never makes a file: only an attribute that is there is written.
int WriteAttribute(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return errno;
  const ssize_t n = ::write(fd, text.data(), text.size());
  // A short write sets no errno, so it is reported as EIO.
  int err = n == static_cast<ssize_t>(text.size()) ? 0 : (n < 0 ? errno : EIO);
  // A close error counts only after a good write, so the first failure is the one returned.
  if (::close(fd) != 0 && err == 0) err = errno;
  return err;
}

// Reads the number before the first space or newline: "16\n" gives 16. That whole piece must
// parse, so "16ms", an empty text, a leading space or an overflowing value gives nullopt.
std::optional<int> ParseMs(const std::string& text) {
  size_t end = text.find_first_of(" \n");
  if (end == std::string::npos) end = text.size();
  int value = 0;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + end, value);
  if (ec != std::errc() || p != text.data() + end || end == 0) return std::nullopt;
  return value;
}

// Adds exactly one note on every path. The flags are read first so that the set call can hand the
// others back unchanged with one bit added.
void FlagNotes(const SerialFlagCalls& calls, std::vector<std::string>& notes) {
  int flags = 0;
  if (const int err = calls.get(flags); err != 0) {
    notes.push_back("low latency: the driver has no serial flags (TIOCGSERIAL: " + Reason(err) +
                    ")");
    return;
  }
  if ((flags & ASYNC_LOW_LATENCY) != 0) {
    notes.push_back("low latency: ASYNC_LOW_LATENCY was already set");
    return;
  }
  if (const int err = calls.set(flags | ASYNC_LOW_LATENCY); err != 0) {
    notes.push_back(
        "low latency: the driver refused ASYNC_LOW_LATENCY (TIOCSSERIAL: " + Reason(err) + ")");
    return;
  }
  notes.push_back("low latency: ASYNC_LOW_LATENCY set");
}

// Adds one note on every path. A reading of 16 writes "1\n" and notes both values; a reading of 1
// is noted without a write.
void TimerNotes(const std::string& path, std::vector<std::string>& notes) {
  if (path.empty()) {
    notes.push_back("latency timer: none (the device is no USB bridge with a latency_timer)");
    return;
  }
  int err = 0;
  const std::optional<std::string> text = ReadAttribute(path, err);
  if (!text) {
    // A missing attribute is an ordinary case and is worded as "none"; other errors, such as a
    // lack of permission, are shown as a failed read.
    notes.push_back(err == ENOENT ? "latency timer: none (no " + path + ")"
                                  : "latency timer: cannot read " + path + ": " + Reason(err));
    return;
  }
  const std::optional<int> ms = ParseMs(*text);
  if (!ms) {
    notes.push_back("latency timer: " + path + " does not hold a number");
    return;
  }
  const std::string was = "latency timer: " + std::to_string(*ms) + " ms";
  if (*ms <= kLowestTimerMs) {
    notes.push_back(was);
    return;
  }
  if (const int werr = WriteAttribute(path, std::to_string(kLowestTimerMs) + "\n"); werr != 0) {
    notes.push_back(was + ", left as it is: cannot write " + path + ": " + Reason(werr));
    return;
  }
  notes.push_back(was + ", set to " + std::to_string(kLowestTimerMs) + " ms (" + path + ")");
}

// The hardware device behind a tty's sysfs directory; "" when it has none (a pty).
std::string DeviceDir(const fs::path& ttyDir) {
  std::error_code ec;
  const fs::path device = ttyDir / "device";
  // With the error_code overload a filesystem error does not throw; it counts as no device.
  if (!fs::exists(device, ec)) return "";
  return device.string();
}

}  // namespace

// The timer step runs even when the flag was refused, so the result holds two lines, the flag's
// first.
std::vector<std::string> RequestLowLatency(const SerialFlagCalls& calls,
                                           const std::string& latencyTimer) {
  std::vector<std::string> notes;
  FlagNotes(calls, notes);
  // After the flag, which a bridge's driver may have turned into a 1 ms timer.
  TimerNotes(latencyTimer, notes);
  return notes;
}

std::vector<std::string> RequestLowLatency(int fd, const std::string& sysRoot) {
  SerialFlagCalls calls;
  calls.get = [fd](int& flags) {
    serial_struct s{};
    if (::ioctl(fd, TIOCGSERIAL, &s) != 0) return errno;
    flags = s.flags;
    return 0;
  };
  calls.set = [fd](int flags) {
    // The driver takes the whole record back; only the flags change.
    serial_struct s{};
    if (::ioctl(fd, TIOCGSERIAL, &s) != 0) return errno;
    s.flags = flags;
    return ::ioctl(fd, TIOCSSERIAL, &s) != 0 ? errno : 0;
  };
  std::string timer;
  struct stat st {};
  // Only a character device has a number to look up here. Otherwise the path stays empty, and
  // TimerNotes says there is no timer.
  if (::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode)) {
    // Major 188 and minor 0, for example, lead to dev/char/188:0 below sysRoot.
    const fs::path byNumber =
        fs::path(sysRoot) / "dev/char" /
        (std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)));
    if (const std::string device = DeviceDir(byNumber); !device.empty()) {
      // Whether the file exists is not checked here; TimerNotes finds out when it reads it.
      timer = device + "/latency_timer";
    }
  }
  return RequestLowLatency(calls, timer);
}

// The fields are filled independently: a link or attribute that cannot be read leaves its own
// field empty and does not stop the others.
SerialDriverInfo DescribeSerialDriver(const std::string& name, const std::string& sysRoot) {
  SerialDriverInfo info;
  const std::string device = DeviceDir(fs::path(sysRoot) / "class/tty" / name);
  if (device.empty()) return info;
  std::error_code ec;
  // The link's target ends in the driver's name, so only its last component is kept.
  const fs::path driver = fs::read_symlink(fs::path(device) / "driver", ec);
  if (!ec) info.driver = driver.filename().string();
  const fs::path subsystem = fs::read_symlink(fs::path(device) / "subsystem", ec);
  if (!ec) info.subsystem = subsystem.filename().string();
  int err = 0;
  if (const auto text = ReadAttribute(device + "/latency_timer", err)) {
    info.latencyTimerMs = ParseMs(*text);
  }
  return info;
}

// The trigger replays "add" for devices already plugged in, which is the action the rule matches.
// An empty subsystem falls back to the same default as in LowLatencyUdevRule; the two must stay
// alike.
std::string UdevReloadCommand(const std::string& subsystem) {
  return "sudo udevadm control --reload-rules && sudo udevadm trigger --action=add "
         "--subsystem-match=" +
         (subsystem.empty() ? std::string("usb-serial") : subsystem);
}

// In udev syntax == compares and a single = assigns, so the last term writes 1 to the matched
// device's attribute.
std::string LowLatencyUdevRule(const std::string& subsystem, const std::string& driver) {
  return "ACTION==\"add\", SUBSYSTEM==\"" + (subsystem.empty() ? "usb-serial" : subsystem) +
         "\", DRIVER==\"" + driver + "\", ATTR{latency_timer}=\"1\"";
}

}  // namespace tavo
