/*
 * Implements the socket layer on POSIX calls, with descriptors that are non-blocking and
 * close-on-exec from the moment they exist. Calls report failure by their return value and leave
 * the reason in errno, which LastError passes on; Wait is the place to sleep until a socket can go
 * on. Wake uses a socket pair, so its read end can stand in the same Wait as network sockets.
 */
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/net/socket.h"

namespace tavo::net {

void Startup() {}
int LastError() { return errno; }
std::string ErrorText(int error) { return std::strerror(error); }
std::string ResolveErrorText(int rc) {
  return rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc);
}
// POSIX lets the two codes differ, so both are tested.
bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }
bool Interrupted(int error) { return error == EINTR; }
bool InProgress(int error) { return error == EINPROGRESS; }
int TimedOutError() { return ETIMEDOUT; }

Socket Open(int family, int type, int protocol) {
  // Setting the flags in the call itself leaves no moment in which another thread's fork and exec
  // could pass the descriptor on.
  const int s = ::socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
  return s < 0 ? kNoSocket : s;
}

Socket Accept(Socket listener) {
  const int s = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  return s < 0 ? kNoSocket : s;
}

void Close(Socket s) {
  if (s != kNoSocket) ::close(s);
}

void ShutdownWrite(Socket s) { ::shutdown(s, SHUT_WR); }

void SetNoDelay(Socket s) {
  int one = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void AllowAddressReuse(Socket s) {
  int on = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

int PendingError(Socket s) {
  int error = 0;
  socklen_t length = sizeof error;
  // A failed query returns its own errno, so 0 comes back only when the query worked and found no
  // error.
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

size_t ReadableBytes(Socket s) {
  int waiting = 0;
  return ::ioctl(s, FIONREAD, &waiting) == 0 && waiting > 0 ? static_cast<size_t>(waiting) : 0;
}

long Send(Socket s, std::span<const uint8_t> bytes) {
  return ::send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

long Receive(Socket s, std::span<uint8_t> buffer) {
  return ::recv(s, buffer.data(), buffer.size(), MSG_DONTWAIT);
}

int Wait(std::span<Watch> watches, std::chrono::nanoseconds timeout) {
  std::vector<pollfd> fds;
  fds.reserve(watches.size());
  for (Watch& w : watches) {
    // Cleared before the wait, so a time-out or failure leaves no results of an earlier round.
    w.readable = w.writable = false;
    short events = 0;
    if (w.read) events |= POLLIN;
    if (w.write) events |= POLLOUT;
    // A negative descriptor is skipped by poll itself.
    fds.push_back(pollfd{w.socket, events, 0});
  }
  // To the nanosecond: a time-out in whole milliseconds would add up to one
  // to every answer of the simulator.
  constexpr int64_t kNanosPerSecond = 1'000'000'000;
  // ppoll rejects a negative time-out with EINVAL; a deadline already passed becomes a plain look
  // without waiting.
  const int64_t ns = std::max<int64_t>(timeout.count(), 0);
  const timespec ts{.tv_sec = static_cast<time_t>(ns / kNanosPerSecond),
                    .tv_nsec = static_cast<long>(ns % kNanosPerSecond)};
  // The null mask leaves the signal mask as it is. A handled signal ends the wait with -1 and
  // EINTR, which Interrupted recognises.
  const int ready = ::ppoll(fds.data(), fds.size(), &ts, nullptr);
  if (ready <= 0) return ready;
  // Skipped sockets keep their entry in fds, so one index serves both lists.
  for (size_t i = 0; i < fds.size(); ++i) {
    watches[i].readable = (fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
    watches[i].writable = (fds[i].revents & (POLLOUT | POLLHUP | POLLERR)) != 0;
  }
  return ready;
}

Wake::Wake() {
  int pair[2];
  // On failure both ends stay kNoSocket, so Ok() is false and the destructor closes nothing.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) {
    error_ = std::string("cannot make a wake-up pair: ") + std::strerror(errno);
    return;
  }
  read_ = pair[0];
  write_ = pair[1];
}

}  // namespace tavo::net
