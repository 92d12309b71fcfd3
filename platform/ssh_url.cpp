#include "platform/ssh_url.h"

#include <algorithm>
#include <cctype>

namespace tavo {

namespace {

constexpr int kLargestTcpPort = 65535;
constexpr size_t kLongestName = 255;
constexpr std::string_view kFarComPrefix = "COM";

bool NameByte(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

// A user or host name ssh takes as it stands: letters, digits, '.', '-' and
// '_', not starting with '-' (which ssh would read as an option).
bool PlainName(std::string_view name) {
  return !name.empty() && name.size() <= kLongestName && name.front() != '-' &&
         std::all_of(name.begin(), name.end(), NameByte);
}

// Looks at the characters, not at their grouping; a zone such as "%eth0" is refused for its '%'.
bool Ipv6Address(std::string_view text) {
  return !text.empty() && text.size() <= kLongestName &&
         std::all_of(text.begin(), text.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
         });
}

std::optional<int> TcpPort(std::string_view text) {
  // Five digits at most keep the sum below 100000, so `port` cannot overflow. Leading zeros count
  // as digits: "00022" is 22, "000022" is refused.
  if (text.empty() || text.size() > 5) return std::nullopt;
  int port = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > kLargestTcpPort) return std::nullopt;
  return port;
}

// "/COM3" is the far machine's COM3; the COM names' digits are its own affair.
bool FarComName(std::string_view name) {
  // "COM" without a digit is no COM name and is then kept as a path, "/COM".
  if (name.size() <= kFarComPrefix.size()) return false;
  for (size_t i = 0; i < kFarComPrefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) != kFarComPrefix[i]) return false;
  }
  return std::all_of(name.begin() + kFarComPrefix.size(), name.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

// Puts back the brackets that parsing took off, since a ':' in the host marks an IPv6 address:
// "ann", "fe80::1" and 22 give "ann@[fe80::1]:22".
std::string SshUrl::Machine() const {
  std::string machine = user.empty() ? "" : user + "@";
  machine += host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (port != 0) machine += ":" + std::to_string(port);
  return machine;
}

bool IsSshUrl(std::string_view text) { return text.starts_with(kSshScheme); }

std::optional<SshUrl> ParseSshUrl(std::string_view text, std::string& error) {
  const std::string shown(text);
  const auto refuse = [&error, &shown](std::string_view why) -> std::optional<SshUrl> {
    error = "'" + shown + "' is no ssh://[user@]host[:port]/PORT URL: " + std::string(why);
    return std::nullopt;
  };
  if (!IsSshUrl(text)) return refuse("it does not start with ssh://");
  std::string_view rest = text.substr(kSshScheme.size());
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos)
    return refuse("the far port is missing (ssh://host/dev/ttyUSB0)");
  std::string_view authority = rest.substr(0, slash);
  const std::string_view path = rest.substr(slash);
  SshUrl url;
  // The last '@' divides, so an earlier one lands in the user, where PlainName refuses it. An '@'
  // with nothing before it is refused too, as an empty user.
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    url.user = std::string(authority.substr(0, at));
    authority.remove_prefix(at + 1);
    if (!PlainName(url.user)) {
      return refuse("the user is letters, digits, '.', '-' and '_', not starting with '-'");
    }
  }
  std::string_view portText;
  if (authority.starts_with("[")) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos || !Ipv6Address(authority.substr(1, close - 1))) {
      return refuse("a bracketed host is an IPv6 address");
    }
    url.host = std::string(authority.substr(1, close - 1));
    authority.remove_prefix(close + 1);
    if (!authority.empty() && !authority.starts_with(":")) return refuse("text after the address");
    if (!authority.empty()) portText = authority.substr(1);
    // Further down an empty `portText` means that no port was written, so "[::1]:" has to be
    // refused here or it would pass as port 0.
    if (!authority.empty() && portText.empty()) return refuse("the port is 1 to 65535");
  } else {
    // An IPv6 address without brackets fails here: "fe80::1" splits into host "fe80" and port
    // ":1", which TcpPort refuses. Without a colon, substr takes the whole authority.
    const size_t colon = authority.find(':');
    url.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      portText = authority.substr(colon + 1);
      if (portText.empty()) return refuse("the port is 1 to 65535");
    }
    if (!PlainName(url.host)) {
      return refuse("the host is letters, digits, '.', '-' and '_', not starting with '-'");
    }
  }
  if (!portText.empty()) {
    const std::optional<int> port = TcpPort(portText);
    if (!port) return refuse("the port is 1 to 65535");
    url.port = *port;
  }
  // The cast matters where char is signed: bytes of 0x80 and up would be negative and count as
  // control characters, refusing a UTF-8 path.
  const bool control = std::any_of(path.begin(), path.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
  if (control) return refuse("the far port holds a control character");
  const std::string_view name = path.substr(1);
  if (name.empty()) return refuse("the far port is missing (ssh://host/dev/ttyUSB0)");
  // The slash is dropped only for names that are not paths: "/COM3" becomes "COM3", while
  // "/dev/ttyUSB0" stays whole.
  if (FarComName(name) || name.starts_with("rfc2217://")) {
    url.farPort = std::string(name);
  } else {
    url.farPort = std::string(path);
  }
  return url;
}

std::string ShellQuoted(std::string_view word) {
  std::string quoted = "'";
  for (char c : word) {
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
    // and a new one opened: it's becomes 'it'\''s'.
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace tavo
