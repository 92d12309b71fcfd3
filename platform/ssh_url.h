// ssh://[user@]host[:port]/PORT: a board on a machine one logs in to, written
// by the tavo there. PORT is that machine's own name of the port: "/COMn" is
// its COMn, "/rfc2217://..." that URL as seen from there, any other path the
// device itself. The parts are checked strictly, since they end up on the ssh
// command line and on the far machine's shell: none can start an option or
// carry a word of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavo {

inline constexpr std::string_view kSshScheme = "ssh://";

struct SshUrl {
  std::string user;     // "" for the ssh configuration's own
  std::string host;     // a name or an address; an IPv6 address without its brackets
  int port = 0;         // 0 for the ssh configuration's own
  std::string farPort;  // the far machine's name of the port

  // "user@host:port" as written, naming the machine in messages.
  std::string Machine() const;
  // The connection's identity: boards with the same one share it.
  std::string ConnectionKey() const { return user + "@" + host + ":" + std::to_string(port); }
};

bool IsSshUrl(std::string_view text);

// The parts of an ssh:// URL, or nullopt with why not in `error`.
std::optional<SshUrl> ParseSshUrl(std::string_view text, std::string& error);

// `word` quoted for a POSIX shell: the far machine's shell reads it back as
// this one word whatever bytes it holds.
std::string ShellQuoted(std::string_view word);

}  // namespace tavo
