// Resolving, listening and connecting: the same calls on both systems, from
// their own headers.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <memory>

#include "platform/net/address.h"
#include "platform/net/socket.h"

namespace tavo::net {

namespace {

constexpr int kListenBacklog = 4;
constexpr uint32_t kLoopbackNet = 0x7F000000;
constexpr uint32_t kNetMask = 0xFF000000;

struct AddressListFree {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListFree>;

// The stream addresses of `host` and the numeric `port`; nothing, with the
// resolver's reason in `why`.
AddressList Resolve(const std::string& host, const std::string& port, std::string& why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  Startup();
  if (const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    why = ResolveErrorText(rc);
    return nullptr;
  }
  return AddressList(found);
}

std::string ErrorOfLastCall(std::string_view what) {
  return std::string(what) + ": " + ErrorText(LastError());
}

}  // namespace

Socket Listen(const std::string& host, const std::string& port, std::string_view shown,
              std::string& error) {
  std::string why;
  const AddressList found = Resolve(host, port, why);
  if (!found) {
    error = "cannot resolve " + std::string(shown) + ": " + why;
    return kNoSocket;
  }
  error = "no address for " + std::string(shown);
  for (const addrinfo* a = found.get(); a != nullptr; a = a->ai_next) {
    const Socket s = Open(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == kNoSocket) {
      error = ErrorOfLastCall("socket");
      continue;
    }
    AllowAddressReuse(s);
    if (::bind(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0 ||
        ::listen(s, kListenBacklog) != 0) {
      error = ErrorOfLastCall("cannot listen on " + std::string(shown));
      Close(s);
      continue;
    }
    error.clear();
    return s;
  }
  return kNoSocket;
}

BoundAddress LocalAddress(Socket s) {
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &length);
  char text[INET6_ADDRSTRLEN] = {};
  BoundAddress out;
  if (bound.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&bound);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    out.port = ntohs(in6->sin6_port);
    out.loopback = IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
  } else {
    const auto* in4 = reinterpret_cast<const sockaddr_in*>(&bound);
    ::inet_ntop(AF_INET, &in4->sin_addr, text, sizeof text);
    out.port = ntohs(in4->sin_port);
    out.loopback = (ntohl(in4->sin_addr.s_addr) & kNetMask) == kLoopbackNet;
  }
  out.host = text;
  return out;
}

Socket Connect(const std::string& host, uint16_t port, std::chrono::nanoseconds timeout,
               std::string& error) {
  using Clock = std::chrono::steady_clock;
  std::string why;
  const AddressList list = Resolve(host, std::to_string(port), why);
  if (!list) {
    error = "cannot resolve " + host + ": " + why;
    return kNoSocket;
  }
  const auto deadline = Clock::now() + timeout;
  int lastError = TimedOutError();
  Socket connected = kNoSocket;
  for (const addrinfo* ai = list.get(); ai != nullptr && connected == kNoSocket; ai = ai->ai_next) {
    const Socket s = Open(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
    if (s == kNoSocket) {
      lastError = LastError();
      continue;
    }
    const int rc = ::connect(s, ai->ai_addr, static_cast<int>(ai->ai_addrlen));
    int failure = rc == 0 ? 0 : LastError();
    if (rc != 0 && InProgress(failure)) {
      Watch w{.socket = s, .write = true};
      int ready;
      do {
        ready = Wait(std::span<Watch>(&w, 1), deadline - Clock::now());
      } while (ready < 0 && Interrupted(LastError()));
      failure = ready > 0 ? PendingError(s) : TimedOutError();
    }
    if (failure == 0) {
      connected = s;
    } else {
      lastError = failure;
      Close(s);
      if (Clock::now() >= deadline) break;
    }
  }
  if (connected == kNoSocket) {
    error = "cannot connect to " + JoinHostPort(host, port) + ": " + ErrorText(lastError);
    return kNoSocket;
  }
  // Commands are small and wait for answers; do not let them sit in Nagle.
  SetNoDelay(connected);
  return connected;
}

}  // namespace tavo::net
