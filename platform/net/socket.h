// The one socket layer of the RFC 2217 client and of tavo-sim: BSD sockets
// on POSIX systems, winsock on Windows. Every socket made here is
// non-blocking, is not inherited by child processes, and never raises
// SIGPIPE; sends and receives return at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tavo::net {

#ifdef _WIN32
using Socket = uintptr_t;  // winsock's SOCKET
#else
using Socket = int;
#endif
inline constexpr Socket kNoSocket = static_cast<Socket>(-1);

// Readies the socket library once a process (winsock's start-up); the calls
// below do it themselves, getaddrinfo does not.
void Startup();

// The error of the last failed call of this thread, and its text.
int LastError();
std::string ErrorText(int error);
// What getaddrinfo's non-zero result `rc` means.
std::string ResolveErrorText(int rc);
bool WouldBlock(int error);   // try again later
bool Interrupted(int error);  // a signal cut the call short
bool InProgress(int error);   // a non-blocking connect goes on
int TimedOutError();          // the code of "connection timed out"

// A socket for getaddrinfo's family, type and protocol; kNoSocket on failure.
Socket Open(int family, int type, int protocol);
Socket Accept(Socket listener);
void Close(Socket s);
// Ends our sending side; the peer reads end-of-file.
void ShutdownWrite(Socket s);
void SetNoDelay(Socket s);
// Lets a listener bind an address that an ended connection still holds.
// Nothing on Windows, where the option would let a second program take the
// same port.
void AllowAddressReuse(Socket s);
// The error a non-blocking connect ended with (0 for none).
int PendingError(Socket s);
// Bytes received and not yet read; 0 when unknown.
size_t ReadableBytes(Socket s);

// Bytes sent or received, 0 for end-of-file on receiving, -1 with LastError().
long Send(Socket s, std::span<const uint8_t> bytes);
long Receive(Socket s, std::span<uint8_t> buffer);

// A listening socket on `host` and `port` (a number; 0 takes any free
// port): the first of the host's addresses that binds. kNoSocket with why in
// `error`, the place named as `shown`.
Socket Listen(const std::string& host, const std::string& port, std::string_view shown,
              std::string& error);

// Where a bound socket is.
struct BoundAddress {
  std::string host;  // numeric, without brackets
  uint16_t port = 0;
  bool loopback = false;
};
BoundAddress LocalAddress(Socket s);

// Connects to every address of `host` in turn, all within `timeout`, with no
// delay for small writes. kNoSocket with the system's reason in `error`.
Socket Connect(const std::string& host, uint16_t port, std::chrono::nanoseconds timeout,
               std::string& error);

// What a wait watches on one socket, and what it found.
struct Watch {
  Socket socket = kNoSocket;  // kNoSocket entries are skipped
  bool read = false;
  bool write = false;
  bool readable = false;  // data, a connection to accept, end-of-file or an error
  bool writable = false;
};
// Waits until a watched condition holds or `timeout` has passed (rounded up
// to what the system can wait for). Returns the number of sockets that are
// ready, 0 on time-out, -1 with LastError().
int Wait(std::span<Watch> watches, std::chrono::nanoseconds timeout);

// A wake-up that a wait on sockets can watch: Notify() makes ReadEnd()
// readable until Drain(). Notify may be called from a signal handler or from
// any other thread.
class Wake {
 public:
  Wake();
  ~Wake();
  Wake(const Wake&) = delete;
  Wake& operator=(const Wake&) = delete;

  bool Ok() const { return read_ != kNoSocket; }
  const std::string& Error() const { return error_; }
  Socket ReadEnd() const { return read_; }
  void Notify() const;
  void Drain() const;

 private:
  Socket read_ = kNoSocket;
  Socket write_ = kNoSocket;
  std::string error_;
};

}  // namespace tavo::net
