// A network port's data path: the bytes both ways, the modem lines, the
// waits for input, and a connection that breaks.
#ifdef _WIN32
#include <winsock2.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <thread>

#include "platform/comm/rfc2217_port.h"

namespace tavo {

namespace {

using Clock = std::chrono::steady_clock;
using namespace rfc2217;

// A write that makes no progress for this long means a dead peer.
constexpr auto kWriteStallTimeout = std::chrono::seconds(10);
constexpr size_t kReadChunk = 4096;
// One drain reads at most this much, so a flooding peer cannot hold a call.
constexpr size_t kDrainLimit = 64 * 1024;
// Negotiation answers waiting to go out; a peer that floods requests without
// reading our answers loses the excess.
constexpr size_t kMaxPendingReplies = 4096;

// now + d, saturating instead of overflowing for "wait for ever" time-outs.
Clock::time_point DeadlineAfter(std::chrono::microseconds d) {
  const Clock::time_point now = Clock::now();
  const auto room =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::time_point::max() - now);
  return d >= room ? Clock::time_point::max() : now + d;
}

}  // namespace

bool Rfc2217Port::SetQueueSizes(uint32_t, uint32_t) {
  // The server's buffers are its own; ours is bounded (ReceiveQueue::kLimit).
  return !broken_;
}

bool Rfc2217Port::PurgeReceive() {
  if (broken_) return false;
  // First what has reached us: the queue and what the socket holds now.
  if (const size_t waiting = net::ReadableBytes(socket_); waiting > 0) {
    if (!Drain(waiting)) return false;
  }
  received_.Clear();
  // Then the server's side. Data that arrives before its acknowledgement left
  // the server before the purge (TCP keeps order), so it is dropped as well.
  purgePending_ = true;
  const Ack acks[] = {Ack::kPurge};
  bool ok = Exchange(EncodeComPortCommand(kPurgeData, kPurgeReceive), acks);
  purgePending_ = false;
  return ok;
}

bool Rfc2217Port::QueuedCount(uint32_t& count) {
  count = 0;
  if (!DrainAll()) return false;
  count = static_cast<uint32_t>(
      std::min<size_t>(received_.Size(), std::numeric_limits<uint32_t>::max()));
  return true;
}

bool Rfc2217Port::Read(std::span<uint8_t> buffer, uint32_t& got) {
  got = 0;
  if (!DrainAll()) return false;
  got = static_cast<uint32_t>(received_.Take(buffer));
  return true;
}

bool Rfc2217Port::Write(std::span<const uint8_t> bytes) {
  if (broken_ || rateRefused_) return false;
  const Clock::time_point sent = Clock::now();
  if (!SendRaw(EncodeData(bytes))) return false;
  if (!lineTimeRule_) return true;
  lineFreeAt_ = std::max(lineFreeAt_, sent) +
                std::chrono::duration_cast<Clock::duration>(LineTime(bytes.size()));
  return WaitUntil(lineFreeAt_ - kWriteLead);
}

bool Rfc2217Port::SetDtr(bool on) { return SetModemLine(on ? kControlDtrOn : kControlDtrOff); }

bool Rfc2217Port::SetRts(bool on) { return SetModemLine(on ? kControlRtsOn : kControlRtsOff); }

bool Rfc2217Port::SetModemLine(uint8_t value) {
  if (broken_) return false;
  if (!LetWrittenBytesLeave()) return false;
  // Not waited for: a hold that follows the change is timed from here, and
  // servers in front of a device without modem lines never answer. The
  // acknowledgement is taken whenever it comes.
  return SendRaw(EncodeComPortCommand(kSetControl, value)) && DrainAll();
}

bool Rfc2217Port::WaitForData(uint32_t moreThan, std::chrono::microseconds timeout) {
  const auto deadline = DeadlineAfter(timeout);
  for (;;) {
    // Draining everything each time lets poll sleep until new bytes come.
    if (!DrainAll()) return false;
    if (received_.Size() > moreThan) return true;
    if (!PollReadable(deadline)) return DrainAll() && received_.Size() > moreThan;
  }
}

bool Rfc2217Port::SendRaw(std::span<const uint8_t> bytes) {
  if (!SendAll(bytes)) return false;
  // Negotiation answers collected meanwhile go out after the whole frame.
  while (!pendingReplies_.empty()) {
    std::vector<uint8_t> replies;
    replies.swap(pendingReplies_);
    if (!SendAll(replies)) return false;
  }
  return true;
}

bool Rfc2217Port::SendAll(std::span<const uint8_t> bytes) {
  if (broken_) return false;
  size_t sent = 0;
  auto stallDeadline = Clock::now() + kWriteStallTimeout;
  while (sent < bytes.size()) {
    const long n = net::Send(socket_, bytes.subspan(sent));
    if (n > 0) {
      sent += static_cast<size_t>(n);
      stallDeadline = Clock::now() + kWriteStallTimeout;
      continue;
    }
    const int failure = net::LastError();
    if (n < 0 && net::Interrupted(failure)) continue;
    if (n < 0 && net::WouldBlock(failure)) {
      // Keep reading while the server does not take our bytes, so that a
      // server blocked on sending to us does not block us both.
      net::Watch w{.socket = socket_, .read = true, .write = true};
      const int ready = net::Wait(std::span<net::Watch>(&w, 1), stallDeadline - Clock::now());
      if (ready < 0 && net::Interrupted(net::LastError())) continue;
      if (ready <= 0) {
        // A frame cut in the middle leaves the stream undecodable for the server.
        MarkBroken(ready < 0 ? net::ErrorText(net::LastError())
                             : "the server took no data for 10 s");
        return false;
      }
      if (w.readable && !Drain(kDrainLimit)) return false;
      continue;
    }
    MarkBroken(net::ErrorText(failure));
    return false;
  }
  return true;
}

bool Rfc2217Port::Drain(size_t limit) {
  if (broken_) return false;
#ifdef _WIN32
  // Reset before the reads: a receive re-arms FD_READ, so input still in the
  // socket afterwards, or arriving later, sets the event again.
  if (readEvent_ != nullptr) WSAResetEvent(static_cast<WSAEVENT>(readEvent_));
#endif
  uint8_t buffer[kReadChunk];
  size_t total = 0;
  while (total < limit) {
    const long n =
        net::Receive(socket_, std::span<uint8_t>(buffer, std::min(sizeof buffer, limit - total)));
    if (n == 0) {
      MarkBroken("the server closed the connection");
      return false;
    }
    if (n < 0) {
      const int failure = net::LastError();
      if (net::Interrupted(failure)) continue;
      if (net::WouldBlock(failure)) break;
      MarkBroken(net::ErrorText(failure));
      return false;
    }
    total += static_cast<size_t>(n);
    chunkData_.clear();
    chunkEvents_.clear();
    decoder_.Feed(std::span<const uint8_t>(buffer, static_cast<size_t>(n)), chunkData_,
                  chunkEvents_);
    // Data and events in stream order, so an acknowledgement splits the data
    // where the server sent it.
    size_t done = 0;
    for (const TelnetEvent& event : chunkEvents_) {
      Enqueue(std::span<const uint8_t>(chunkData_).subspan(done, event.dataPosition - done));
      done = event.dataPosition;
      HandleEvent(event);
    }
    Enqueue(std::span<const uint8_t>(chunkData_).subspan(done));
  }
  return true;
}

bool Rfc2217Port::DrainAll() {
  if (!Drain(kDrainLimit)) return false;
  return pendingReplies_.empty() || SendRaw({});
}

void Rfc2217Port::Enqueue(std::span<const uint8_t> data) { received_.Add(data); }

void Rfc2217Port::HandleEvent(const TelnetEvent& event) {
  if (event.kind == TelnetEvent::Kind::kNegotiation) {
    auto reply = negotiator_.Receive(event.code, event.option);
    if (pendingReplies_.size() + reply.size() <= kMaxPendingReplies) {
      pendingReplies_.insert(pendingReplies_.end(), reply.begin(), reply.end());
    }
    return;
  }
  if (auto reply = ParseComPortReply(event)) HandleReply(*reply);
}

void Rfc2217Port::MarkBroken(const std::string& reason) {
  if (broken_) return;
  broken_ = true;
  error_ = PortError{true, reason};
  // A closed connection reads as end-of-file for ever, which would keep an
  // event loop's notifier firing. Put a descriptor that never becomes
  // readable in the socket's place (dup2 closes the socket). On Windows the
  // end sets the event once (FD_CLOSE); it is not set again.
#ifdef _WIN32
  if (readEvent_ != nullptr) {
    WSAEventSelect(socket_, static_cast<WSAEVENT>(readEvent_), 0);
    WSAResetEvent(static_cast<WSAEVENT>(readEvent_));
  }
#else
  int quiet[2];
  if (pipe2(quiet, O_CLOEXEC) == 0) {
    dup2(quiet[0], socket_);
    close(quiet[0]);
    quietWriter_ = quiet[1];
  }
#endif
}

bool Rfc2217Port::PollReadable(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return false;
  net::Watch w{.socket = socket_, .read = true};
  const int ready = net::Wait(std::span<net::Watch>(&w, 1), left);
  // An interruption counts as a wake-up: the caller checks again.
  return ready > 0 || (ready < 0 && net::Interrupted(net::LastError()));
}

}  // namespace tavo
