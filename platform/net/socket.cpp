#include "platform/net/socket.h"

#include <cerrno>

namespace tavo::net {

namespace {

constexpr uint8_t kWakeByte = 'w';
constexpr size_t kDrainChunk = 64;

}  // namespace

Wake::~Wake() {
  Close(read_);
  Close(write_);
}

void Wake::Notify() const {
  const int saved = errno;  // a signal handler must leave errno as it found it
  const uint8_t c = kWakeByte;
  [[maybe_unused]] long n = Send(write_, std::span<const uint8_t>(&c, 1));
  errno = saved;
}

void Wake::Drain() const {
  uint8_t buffer[kDrainChunk];
  while (Receive(read_, buffer) > 0) {
  }
}

}  // namespace tavo::net
