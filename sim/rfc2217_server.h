// A board served over RFC 2217 (Telnet COM Port Control) on the real clock:
// tavo-sim's network side. One client at a time, any number in a row; a
// connection is an opened port (DTR and RTS raised), its end a closed one.
// Every SET command is answered with the value in force. Further clients
// wait in the listen queue until the one connected leaves. What a
// connection does with the bytes is Rfc2217Session's; this is its sockets.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/net/socket.h"
#include "platform/virtual_clock.h"
#include "sim/board.h"
#include "sim/rfc2217_session.h"

namespace tavo::sim {

class Rfc2217Server {
 public:
  Rfc2217Server(Board& board, const Clock& clock);
  ~Rfc2217Server();
  Rfc2217Server(const Rfc2217Server&) = delete;
  Rfc2217Server& operator=(const Rfc2217Server&) = delete;

  // "127.0.0.1:0", "[::1]:4001", "localhost:4001"; port 0 takes any free port.
  bool Listen(std::string_view address, std::string& error);
  // rfc2217://ADDRESS:PORT of the bound socket.
  const std::string& Url() const { return url_; }
  bool ListensOnLoopback() const { return loopback_; }

  // Called after every connection has ended.
  void SetOnDisconnect(std::function<void()> handler) { onDisconnect_ = std::move(handler); }
  // Serves until `wake` turns readable and `onWake` returns false.
  void Run(net::Socket wake, const std::function<bool()>& onWake);

 private:
  void Accept();
  // A connection while one is served: told so and closed.
  void RefuseBusy();
  // Takes what the client has sent, its end included, before a second
  // connection is judged: one that closed and came straight back is no second.
  void ReadClientToTheEnd();
  void CloseClient(std::string_view why);
  // Closes the client when the session says it has ended.
  void CloseIfEnded();
  void ReadClient();
  // Sends what the socket takes now; false when the connection failed.
  bool SendPending();
  void Flush();

  Board& board_;
  const Clock& clock_;
  Rfc2217Session session_;
  net::Socket listenFd_ = net::kNoSocket;
  net::Socket clientFd_ = net::kNoSocket;
  std::string url_;
  bool loopback_ = false;
  std::function<void()> onDisconnect_;
};

}  // namespace tavo::sim
