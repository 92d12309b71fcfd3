/*
 * Reduces a port to a list of keys, so that two names can be compared by what they lead to.
 * IdentifyPort picks the way by the URL scheme: a network host is resolved to its numeric
 * addresses, a device path is followed to its character device. Where that fails, the name itself
 * becomes the key, and SamePort then matches equal names only.
 */
#include "platform/port_identity.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/comm/rfc2217_port.h"
#include "platform/net/socket.h"

namespace tavo {

namespace {

constexpr std::string_view kRfc2217Scheme = "rfc2217://";

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string HostAndPort(const std::string& host, uint16_t port) {
  // A colon in the host marks an IPv6 address, which needs brackets to keep its colons apart from
  // the port: "::1" and 4001 give "[::1]:4001".
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

PortIdentity NetworkIdentity(std::string_view target) {
  std::string error;
  const std::optional<Rfc2217Address> address = ParseRfc2217Url(target, error);
  if (!address) return {std::string(target), {Lower(target)}};
  PortIdentity id{std::string(target), {}};
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may list each address once for every type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  net::Startup();
  if (getaddrinfo(address->host.c_str(), nullptr, &hints, &list) != 0) {
    // The "host " prefix keeps a name that did not resolve from being taken for a numeric address
    // key.
    id.keys.push_back("host " + Lower(HostAndPort(address->host, address->port)));
    return id;
  }
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    char host[NI_MAXHOST] = {};
    if (getnameinfo(ai->ai_addr, static_cast<socklen_t>(ai->ai_addrlen), host, sizeof host, nullptr,
                    0, NI_NUMERICHOST) != 0) {
      continue;
    }
    const std::string key = HostAndPort(host, address->port);
    if (std::find(id.keys.begin(), id.keys.end(), key) == id.keys.end()) id.keys.push_back(key);
  }
  freeaddrinfo(list);
  if (id.keys.empty()) {
    id.keys.push_back("host " + Lower(HostAndPort(address->host, address->port)));
  } else {
    // The URL as given is replaced by the addresses found, so the text shows what was compared.
    id.shown.clear();
    for (const std::string& key : id.keys) {
      id.shown += (id.shown.empty() ? "" : ", ") + std::string(kRfc2217Scheme) + key;
    }
  }
  return id;
}

PortIdentity DeviceIdentity(std::string_view target) {
#ifdef _WIN32
  // \\.\COM3 and \\.\com3 are one device; Windows has no links to them.
  return {std::string(target), {Lower(target)}};
#else
  std::error_code ec;
  const std::filesystem::path device = std::filesystem::canonical(std::string(target), ec);
  if (ec) return {std::string(target), {"path " + std::string(target)}};
  struct stat st {};
  // The device number, not the path, is the key: two nodes with the same major and minor numbers
  // open the same device.
  if (::stat(device.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
    const std::string number =
        std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    return {device.string() + " (device " + number + ")", {"device " + number}};
  }
  return {device.string(), {"path " + device.string()}};
#endif
}

}  // namespace

PortIdentity IdentifyPort(std::string_view target) {
  return target.starts_with(kRfc2217Scheme) ? NetworkIdentity(target) : DeviceIdentity(target);
}

bool SamePort(const PortIdentity& a, const PortIdentity& b) {
  return std::any_of(a.keys.begin(), a.keys.end(), [&](const std::string& key) {
    return std::find(b.keys.begin(), b.keys.end(), key) != b.keys.end();
  });
}

}  // namespace tavo
