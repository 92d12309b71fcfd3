/*
 * Works out why a port did not open on a POSIX system and what its user can do about it.
 * OpenFailureAdvice has ClassifyOpenFailure weigh the error text against a fresh look at the
 * device, then picks the text for that kind; for a permission failure, PermissionFactsOf first
 * gathers the owner, group and memberships that PermissionAdvice puts into words. The look comes
 * after the failed opening, so it shows the device as it is now, not as it was then. The checks
 * for a vanished device and for ModemManager stand apart from this path.
 */
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/open_advice.h"

namespace tavo {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRfc2217Scheme = "rfc2217://";

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

bool AllDigits(const std::string& s) {
  // Without this the loop would accept an empty name as a number.
  if (s.empty()) return false;
  for (char c : s) {
    // isdigit is undefined for negative values, which a plain char can hold for bytes above 127,
    // hence the cast.
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string UnresolvedAdvice(std::string_view name, const PortResolution& where) {
  const std::optional<int> com = ComNumber(name);
  if (!com) {
    return "  Name the port as COM1 to COM6, a device path such as /dev/ttyUSB0, or\n"
           "  rfc2217://HOST:PORT for a board behind a network serial server.\n";
  }
  const std::string comName = "COM" + std::to_string(*com);
  // Tells a missing line from a faulty one by the wording of the resolver's error, so the two
  // texts must change together.
  if (Contains(where.error, " has no line in ")) {
    return "  " + comName + " stands for no device.\n" +
           "  Give it a line in comports.conf (in the program's folder, or in\n"
           "  ~/.config/tavo/comports.conf), such as\n"
           "      " +
           comName + " = /dev/serial/by-id/usb-...\n" +
           "  or name the device itself with --port. `tavo ports` lists the serial\n"
           "  devices present and the COM name each has now.\n";
  }
  return "  Correct that line of comports.conf: each line is 'COMn = /dev/...' or\n"
         "  'COMn = rfc2217://host:port', and '#' starts a comment.\n";
}

std::string MissingDeviceAdvice(const std::string& device) {
  return "  " + device + " is not there.\n" +
         "  The adapter is unplugged, or it came back under another name (ttyUSB1\n"
         "  instead of ttyUSB0). `tavo ports` lists the devices present; a\n"
         "  /dev/serial/by-id/ name in comports.conf keeps standing for the same\n"
         "  adapter wherever it is plugged in.\n";
}

std::string BusyAdvice(const std::string& device, bool modemManagerRunning) {
  std::string advice = "  Another program has " + device + " open.\n" +
                       "  A terminal program (minicom, screen, picocom), another writer or\n"
                       "  ModemManager; this names it (package psmisc):\n"
                       "      fuser -v " +
                       device + "\n" + "  Close it and try again.\n";
  if (modemManagerRunning) {
    advice +=
        "  ModemManager runs on this machine: it opens a newly plugged adapter for\n"
        "  a while to look for a modem. Wait half a minute and try again. To keep\n"
        "  it away from the adapter for good, give the adapter a udev rule with\n"
        "  ENV{ID_MM_DEVICE_IGNORE}=\"1\" (see ModemManager in the user guide), or, on a\n"
        "  machine without a modem: sudo systemctl disable --now ModemManager\n";
  }
  return advice;
}

// The facts of `st` for this process and its user.
PermissionFacts PermissionFactsOf(const struct stat& st) {
  PermissionFacts f;
  // The entry lives in storage that a later lookup may overwrite, so the name is copied at once.
  // An id without an entry leaves owner empty, which PermissionAdvice words as "its owner".
  if (const passwd* pw = ::getpwuid(st.st_uid)) f.owner = pw->pw_name;
  if (const group* g = ::getgrgid(st.st_gid)) f.group = g->gr_name;
  f.groupMayReadWrite = (st.st_mode & S_IRGRP) != 0 && (st.st_mode & S_IWGRP) != 0;
  // A size of 0 asks only for the number of groups, which then sizes the vector.
  const int count = ::getgroups(0, nullptr);
  if (count > 0) {
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) f.inGroupNow = f.inGroupNow || groups[i] == st.st_gid;
  }
  // POSIX leaves open whether getgroups includes the effective group, so it is compared
  // separately.
  f.inGroupNow = f.inGroupNow || ::getegid() == st.st_gid;
  // These groups come from the user database, not from the process. A group found here but not
  // above was added after the session began.
  if (const passwd* me = ::getpwuid(::geteuid())) {
    int n = 64;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    // With more than 64 groups the call returns a negative value and puts the number needed into
    // n: for 70 groups, n becomes 70, the vector grows to that and the second call fills it.
    if (::getgrouplist(me->pw_name, me->pw_gid, groups.data(), &n) < 0 && n > 0) {
      groups.resize(static_cast<size_t>(n));
      ::getgrouplist(me->pw_name, me->pw_gid, groups.data(), &n);
    }
    // Bounded by the vector as well as by n, since n may be larger than the space when a call did
    // not fit everything.
    for (int i = 0; i < n && i < static_cast<int>(groups.size()); ++i) {
      f.inGroupAtLogin = f.inGroupAtLogin || groups[static_cast<size_t>(i)] == st.st_gid;
    }
  }
  return f;
}

}  // namespace

std::string PermissionAdvice(const std::string& device, const PermissionFacts& facts) {
  std::string advice = "  You may not open " + device + ".\n";
  // Joining the group helps only if the group may both read and write; otherwise the advice turns
  // to a udev rule.
  if (!facts.group.empty() && facts.groupMayReadWrite) {
    // The user database already lists the user, so usermod would change nothing; only a new login
    // gives the session the group.
    if (facts.inGroupAtLogin && !facts.inGroupNow) {
      return advice + "  You are in its group '" + facts.group +
             "', but this session started before you were\n"
             "  added: log out and in again (`id -nG` lists the groups you have now).\n";
    }
    return advice + "  Join its group '" + facts.group + "':\n" + "      sudo usermod -aG " +
           facts.group + " $USER\n" +
           "  then log out and in again (a running session keeps its groups).\n";
  }
  const std::string owner = facts.owner.empty() ? "its owner" : "'" + facts.owner + "'";
  return advice + "  Only " + owner +
         " may open it. A udev rule can give the adapter to the group\n"
         "  dialout, which you can then join, such as\n"
         "      SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"0403\", GROUP=\"dialout\", MODE=\"0660\"\n"
         "  in /etc/udev/rules.d/99-tavo-serial.rules (`ls -l " +
         device + "` shows its owner, group and mode).\n";
}

// The order of the tests matters. where.target is used only once the name has resolved, a URL must
// not reach stat, and a missing device is sorted out before access, which would fail on it as
// well. What can be seen on the device comes before most of the matching on error text.
OpenFailureKind ClassifyOpenFailure(const PortResolution& where, const std::string& error) {
  if (!where.ok) return OpenFailureKind::kUnresolved;
  const std::string& target = where.target;
  if (target.starts_with(kRfc2217Scheme)) return OpenFailureKind::kNetwork;
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    // ENOTDIR means that a part of the path before the last is no directory, so the device cannot
    // be there either.
    return errno == ENOENT || errno == ENOTDIR ? OpenFailureKind::kMissing
                                               : OpenFailureKind::kOther;
  }
  // Only EACCES counts as a lack of permission; another failure, such as EROFS on a read-only file
  // system, goes on to the tests below.
  if (::access(target.c_str(), R_OK | W_OK) != 0 && errno == EACCES) {
    return OpenFailureKind::kPermission;
  }
  // Only the text of the error arrives here, so its number is recognised by strerror's wording.
  // This holds as long as the opening wrote its message with strerror under the same locale.
  if (Contains(error, std::strerror(EBUSY))) return OpenFailureKind::kBusy;
  // A terminal is a character device, so a regular file or a directory is no serial device
  // whatever the error says.
  if (Contains(error, std::strerror(ENOTTY)) || !S_ISCHR(st.st_mode)) {
    return OpenFailureKind::kNotSerial;
  }
  if (Contains(error, std::strerror(EIO)) || Contains(error, std::strerror(ENXIO)) ||
      Contains(error, std::strerror(ENODEV))) {
    return OpenFailureKind::kNoHardware;
  }
  return OpenFailureKind::kOther;
}

std::string OpenFailureAdvice(std::string_view name, const PortResolution& where,
                              const std::string& error, const AdviceContext& context) {
  const std::string& target = where.target;
  switch (ClassifyOpenFailure(where, error)) {
    case OpenFailureKind::kUnresolved:
      return UnresolvedAdvice(name, where);
    case OpenFailureKind::kNetwork:
      return NetworkServerAdvice(target, error);
    case OpenFailureKind::kMissing:
      return MissingDeviceAdvice(target);
    case OpenFailureKind::kPermission: {
      struct stat st {};
      ::stat(target.c_str(), &st);
      return PermissionAdvice(target, PermissionFactsOf(st));
    }
    case OpenFailureKind::kBusy:
      return BusyAdvice(target, context.modemManagerRunning);
    case OpenFailureKind::kNotSerial:
      return "  " + target + " is not a serial device.\n" +
             "  `tavo ports` lists the serial devices present.\n";
    case OpenFailureKind::kNoHardware:
      return "  " + target + " has no working hardware behind it now.\n" +
             "  An adapter that was just unplugged, or an on-board port without a UART;\n" +
             "  `tavo ports` lists the serial devices present.\n";
    case OpenFailureKind::kOther:
      break;
  }
  return {};
}

std::string VanishedDeviceAdvice(const std::string& target) {
  if (!target.starts_with('/')) return {};
  std::error_code ec;
  const bool there = fs::exists(target, ec);
  // A file that is absent sets no error here, so ec means that the look itself failed, and then
  // nothing is claimed.
  if (there || ec) return {};
  return "  " + target + " is gone.\n" +
         "  The adapter was unplugged or reset during the write (a loose USB cable,\n"
         "  or a board drawing its power through the same hub). Plug it in again,\n"
         "  see `tavo ports` for the name it has now, and write again.\n";
}

bool ModemManagerRunning(const std::string& procRoot) {
  std::error_code ec;
  // If procRoot cannot be opened, ec takes the error and the range is empty, so the answer is
  // false.
  for (const auto& entry : fs::directory_iterator(procRoot, ec)) {
    // In /proc the directories with numeric names are the processes.
    if (!AllDigits(entry.path().filename().string())) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string line;
    // A process may end between the listing and the reading; getline then fails and the search
    // goes on. Linux cuts these names to 15 characters, which the 12 of ModemManager fit into.
    if (std::getline(comm, line) && line == "ModemManager") return true;
  }
  return false;
}

}  // namespace tavo
