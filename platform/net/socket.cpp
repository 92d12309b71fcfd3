/*
 * Puts one set of socket calls over winsock or BSD sockets, chosen by _WIN32 at compile time. Open
 * and Accept hand out non-blocking sockets, so a Send or Receive that cannot go on returns -1 at
 * once; the caller then sorts LastError with WouldBlock or Interrupted and sleeps in Wait until
 * the socket is ready. Wake is built on the same calls: Notify sends a byte into one end of a
 * connected pair, a Wait that watches the other end returns, and Drain empties it. LastError has
 * to be read before another call can change it.
 */
#include "platform/net/socket.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h.
#include <windows.h>

#include "platform/windows_text.h"
#else
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include <algorithm>
#include <limits>
#include <mutex>
#include <vector>

namespace tavo::net {

namespace {

constexpr uint8_t kWakeByte = 'w';
constexpr size_t kDrainChunk = 64;

}  // namespace

#ifdef _WIN32

namespace {

// A wait for the system's calls that take milliseconds: rounded up, so that a
// short wait is no busy poll.
int Milliseconds(std::chrono::nanoseconds d) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
  // A negative wait becomes 0, because WSAPoll takes a negative time-out as "for ever". A wait of
  // more than about 24.8 days is cut to the largest int instead of wrapping in the cast.
  return static_cast<int>(std::clamp<decltype(ms)>(ms, 0, std::numeric_limits<int>::max()));
}

}  // namespace

void Startup() {
  static std::once_flag once;
  // Threads that arrive together wait here until the first has finished WSAStartup, so none goes
  // on to a socket call too early.
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

int LastError() { return WSAGetLastError(); }

std::string ErrorText(int error) { return WindowsErrorText(static_cast<uint32_t>(error)); }

std::string ResolveErrorText(int rc) { return ErrorText(rc); }
bool WouldBlock(int error) { return error == WSAEWOULDBLOCK; }
bool Interrupted(int error) { return error == WSAEINTR; }
// Winsock reports a connect under way as WSAEWOULDBLOCK, the code WouldBlock also accepts; only
// the call that failed tells the two cases apart.
bool InProgress(int error) { return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS; }
int TimedOutError() { return WSAETIMEDOUT; }

Socket Open(int family, int type, int protocol) {
  Startup();
  const SOCKET s = WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return kNoSocket;
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
  return s;
}

Socket Accept(Socket listener) {
  const SOCKET s = accept(listener, nullptr, nullptr);
  if (s == INVALID_SOCKET) return kNoSocket;
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
  return s;
}

void Close(Socket s) {
  if (s != kNoSocket) closesocket(s);
}

void ShutdownWrite(Socket s) { shutdown(s, SD_SEND); }

void SetNoDelay(Socket s) {
  BOOL one = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

void AllowAddressReuse(Socket) {}

int PendingError(Socket s) {
  int error = 0;
  int length = sizeof error;
  // Reading SO_ERROR also clears it, so keep the first answer: a second call may return 0.
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
    return LastError();
  return error;
}

size_t ReadableBytes(Socket s) {
  u_long waiting = 0;
  return ioctlsocket(s, FIONREAD, &waiting) == 0 ? waiting : 0;
}

long Send(Socket s, std::span<const uint8_t> bytes) {
  // Winsock takes the length as an int, so a larger span is cut. The caller has to go by the
  // returned count and send the rest.
  const int n = static_cast<int>(std::min<size_t>(bytes.size(), std::numeric_limits<int>::max()));
  const int sent = send(s, reinterpret_cast<const char*>(bytes.data()), n, 0);
  return sent == SOCKET_ERROR ? -1 : sent;
}

long Receive(Socket s, std::span<uint8_t> buffer) {
  const int n = static_cast<int>(std::min<size_t>(buffer.size(), std::numeric_limits<int>::max()));
  const int got = recv(s, reinterpret_cast<char*>(buffer.data()), n, 0);
  return got == SOCKET_ERROR ? -1 : got;
}

int Wait(std::span<Watch> watches, std::chrono::nanoseconds timeout) {
  std::vector<WSAPOLLFD> fds;
  // Maps a place in fds back to its place in watches, as kNoSocket entries are left out: with
  // watches {none, A, B} index is {1, 2}, and the result in fds[1] goes to watches[2].
  std::vector<size_t> index;
  for (size_t i = 0; i < watches.size(); ++i) {
    watches[i].readable = watches[i].writable = false;
    if (watches[i].socket == kNoSocket) continue;
    SHORT events = 0;
    if (watches[i].read) events |= POLLRDNORM;
    if (watches[i].write) events |= POLLWRNORM;
    fds.push_back(WSAPOLLFD{watches[i].socket, events, 0});
    index.push_back(i);
  }
  // WSAPoll refuses an empty list with an error, so the time-out is slept here and reported as 0.
  if (fds.empty()) {
    Sleep(static_cast<DWORD>(Milliseconds(timeout)));
    return 0;
  }
  const int ready = WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), Milliseconds(timeout));
  if (ready <= 0) return ready;
  for (size_t k = 0; k < fds.size(); ++k) {
    Watch& w = watches[index[k]];
    // Hang-ups and errors come back even when not asked for. They count as ready so that the
    // caller makes the call that reports them; a failed connect thus shows as writable, and
    // PendingError gives its reason.
    w.readable = (fds[k].revents & (POLLRDNORM | POLLHUP | POLLERR | POLLNVAL)) != 0;
    w.writable = (fds[k].revents & (POLLWRNORM | POLLHUP | POLLERR)) != 0;
  }
  return ready;
}

// Windows has no socket pair: a connection to ourselves over loopback.
Wake::Wake() {
  const Socket listener = Open(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  // The address is bound with port 0, so the system picks a free port; getsockname writes that
  // port into address, where the connect below finds it.
  const bool listening =
      listener != kNoSocket &&
      bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      listen(listener, 1) == 0 &&
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  if (listening) {
    write_ = Open(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // This connect returns before the connection stands, so its result says little; the listener
    // turning readable is what shows that it arrived.
    if (write_ != kNoSocket) connect(write_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    Watch w{.socket = listener, .read = true};
    if (Wait(std::span<Watch>(&w, 1), std::chrono::seconds(5)) > 0) read_ = Accept(listener);
  }
  // Ok() looks at read_ alone, so without a read end the write end is closed and reset too: either
  // both are set or neither is.
  if (read_ == kNoSocket) {
    error_ = "cannot make a wake-up connection: " + ErrorText(LastError());
    Close(write_);
    write_ = kNoSocket;
  } else {
    SetNoDelay(write_);
  }
  Close(listener);
}

#else

void Startup() {}
int LastError() { return errno; }
std::string ErrorText(int error) { return std::strerror(error); }
// EAI_SYSTEM means that the reason is in errno, so call this before anything else can change
// errno.
std::string ResolveErrorText(int rc) {
  return rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc);
}
bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }
bool Interrupted(int error) { return error == EINTR; }
bool InProgress(int error) { return error == EINPROGRESS; }
int TimedOutError() { return ETIMEDOUT; }

Socket Open(int family, int type, int protocol) {
  const int s = ::socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
  return s < 0 ? kNoSocket : s;
}

Socket Accept(Socket listener) {
  // On Linux an accepted socket does not take over the listener's non-blocking mode, so the flags
  // are given again here.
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

// The option is looked at by bind, so set it before binding.
void AllowAddressReuse(Socket s) {
  int on = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

int PendingError(Socket s) {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

size_t ReadableBytes(Socket s) {
  int waiting = 0;
  return ::ioctl(s, FIONREAD, &waiting) == 0 && waiting > 0 ? static_cast<size_t>(waiting) : 0;
}

long Send(Socket s, std::span<const uint8_t> bytes) {
  // Without MSG_NOSIGNAL, sending to a connection the peer has closed would raise SIGPIPE, which
  // ends the process by default; with it the call returns -1 and EPIPE.
  return ::send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

long Receive(Socket s, std::span<uint8_t> buffer) {
  return ::recv(s, buffer.data(), buffer.size(), MSG_DONTWAIT);
}

int Wait(std::span<Watch> watches, std::chrono::nanoseconds timeout) {
  std::vector<pollfd> fds;
  fds.reserve(watches.size());
  for (Watch& w : watches) {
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
  const int64_t ns = std::max<int64_t>(timeout.count(), 0);
  // ppoll wants the nanoseconds below one second: 1,500,000,000 ns becomes 1 s and 500,000,000 ns.
  const timespec ts{.tv_sec = static_cast<time_t>(ns / kNanosPerSecond),
                    .tv_nsec = static_cast<long>(ns % kNanosPerSecond)};
  const int ready = ::ppoll(fds.data(), fds.size(), &ts, nullptr);
  if (ready <= 0) return ready;
  for (size_t i = 0; i < fds.size(); ++i) {
    watches[i].readable = (fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
    watches[i].writable = (fds[i].revents & (POLLOUT | POLLHUP | POLLERR)) != 0;
  }
  return ready;
}

Wake::Wake() {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) {
    error_ = std::string("cannot make a wake-up pair: ") + std::strerror(errno);
    return;
  }
  read_ = pair[0];
  write_ = pair[1];
}

#endif

// No thread or signal handler may still call Notify by now: the system can give the closed
// descriptor's number to another socket.
Wake::~Wake() {
  Close(read_);
  Close(write_);
}

void Wake::Notify() const {
#ifndef _WIN32
  const int saved = errno;  // a signal handler must leave errno as it found it
#endif
  const uint8_t c = kWakeByte;
  // The result can be dropped when the buffer is full, as the bytes already waiting keep the read
  // end readable.
  [[maybe_unused]] long n = Send(write_, std::span<const uint8_t>(&c, 1));
#ifndef _WIN32
  errno = saved;
#endif
}

void Wake::Drain() const {
  uint8_t buffer[kDrainChunk];
  // Ends when the non-blocking read end has nothing left, so many notifications melt into one
  // wake-up. Drain before looking at the work that was announced; a Notify that comes later then
  // leaves a new byte for the next wait.
  while (Receive(read_, buffer) > 0) {
  }
}

}  // namespace tavo::net
