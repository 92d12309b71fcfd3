#include "platform/comm/termios_port.h"

// The kernel's termios2 (any bit rate through BOTHER) clashes with the C
// library's <termios.h>, so this file speaks to the tty layer through ioctl
// alone and never includes the latter.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/comm/low_latency.h"

namespace tavo {

namespace {

using std::chrono::microseconds;
using Clock = std::chrono::steady_clock;

struct StandardRate {
  uint32_t rate;
  tcflag_t code;
};

// Rates with a classic code are set with it, so that tools reading the device
// through the old interface see them; any other goes through BOTHER.
constexpr std::array kStandardRates{
    StandardRate{50, B50},           StandardRate{75, B75},
    StandardRate{110, B110},         StandardRate{134, B134},
    StandardRate{150, B150},         StandardRate{200, B200},
    StandardRate{300, B300},         StandardRate{600, B600},
    StandardRate{1200, B1200},       StandardRate{1800, B1800},
    StandardRate{2400, B2400},       StandardRate{4800, B4800},
    StandardRate{9600, B9600},       StandardRate{19200, B19200},
    StandardRate{38400, B38400},     StandardRate{57600, B57600},
    StandardRate{115200, B115200},   StandardRate{230400, B230400},
    StandardRate{460800, B460800},   StandardRate{500000, B500000},
    StandardRate{576000, B576000},   StandardRate{921600, B921600},
    StandardRate{1000000, B1000000}, StandardRate{1152000, B1152000},
    StandardRate{1500000, B1500000}, StandardRate{2000000, B2000000},
    StandardRate{2500000, B2500000}, StandardRate{3000000, B3000000},
    StandardRate{3500000, B3500000}, StandardRate{4000000, B4000000},
};

constexpr uint8_t kSmallestByteSize = 5;
constexpr uint8_t kLargestByteSize = 8;
constexpr std::array<tcflag_t, 4> kSizeCodes{CS5, CS6, CS7, CS8};
constexpr tcflag_t kSoftwareFlow = IXON | IXOFF;

constexpr size_t kReadChunk = 4096;
// Start, 8 data, parity and 2 stop bits: the longest frame on the line.
constexpr uint32_t kLongestFrameBits = 12;
constexpr microseconds kOneSecond = std::chrono::seconds(1);
// Long enough for a USB adapter to report what it has sent.
constexpr microseconds kShortestDrainSleep = std::chrono::milliseconds(10);
// A driver that has taken no byte for this long, with its own output queue
// not shrinking, is stalled (flow control holding it, or a peer that reads
// nothing); at any rate the writers use its queue moves many times a second.
constexpr microseconds kWriteStallCheck = kOneSecond;

bool Vanished(int err) { return err == EIO || err == ENXIO || err == ENODEV; }

std::string DescribeOpenFailure(int err) {
  std::string text = std::strerror(err);
  switch (err) {
    case EACCES:
    case EPERM:
      return text +
             " (the user needs read and write access to the device, usually through "
             "the group that owns it, such as dialout)";
    case EBUSY:
    case EWOULDBLOCK:
      return std::string(std::strerror(EBUSY)) + " (another program has the port open)";
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return text + " (is the adapter plugged in and the device name right?)";
    case ENOTTY:
      return text + " (not a serial device)";
    default:
      return text;
  }
}

timespec ToTimespec(microseconds duration) {
  constexpr int64_t kMicrosPerSecond = 1000000;
  constexpr int64_t kNanosPerMicro = 1000;
  const int64_t us = std::max<int64_t>(duration.count(), 0);
  return timespec{static_cast<time_t>(us / kMicrosPerSecond),
                  static_cast<long>(us % kMicrosPerSecond * kNanosPerMicro)};
}

uint32_t RateOf(const termios2& t) {
  if (t.c_ospeed != 0) return t.c_ospeed;
  const tcflag_t code = t.c_cflag & CBAUD;
  for (const StandardRate& r : kStandardRates) {
    if (r.code == code) return r.rate;
  }
  return 0;
}

void SetRate(termios2& t, uint32_t rate) {
  // Input speed bits left at zero make the input rate follow the output rate.
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  tcflag_t code = BOTHER;
  for (const StandardRate& r : kStandardRates) {
    if (r.rate == rate) code = r.code;
  }
  t.c_cflag |= code;
  t.c_ispeed = rate;
  t.c_ospeed = rate;
}

void MakeRaw(termios2& t) {
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXON | IXOFF |
                 IXANY | INPCK);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  // HUPCL: the kernel drops DTR and RTS at the last close even when the
  // process dies without closing.
  t.c_cflag |= CS8 | CLOCAL | CREAD | HUPCL;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

bool IsValid(const PortSettings& s) {
  return s.BaudRate != 0 && s.ByteSize >= kSmallestByteSize && s.ByteSize <= kLargestByteSize &&
         s.Parity <= kSpaceParity && s.StopBits <= kTwoStopBits;
}

void ApplyFrame(termios2& t, const PortSettings& s) {
  SetRate(t, s.BaudRate);
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  t.c_cflag |= kSizeCodes[s.ByteSize - kSmallestByteSize];
  switch (s.Parity) {
    case kOddParity:
      t.c_cflag |= PARENB | PARODD;
      break;
    case kEvenParity:
      t.c_cflag |= PARENB;
      break;
    case kMarkParity:
      t.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case kSpaceParity:
      t.c_cflag |= PARENB | CMSPAR;
      break;
    default:
      break;
  }
  // The line has no 1.5 stop bits at these sizes; two is the nearest.
  if (s.StopBits != kOneStopBit) t.c_cflag |= CSTOPB;
  if (s.HardwareFlowControl) t.c_cflag |= CRTSCTS;
  t.c_iflag &= ~(kSoftwareFlow | IXANY);
  if (s.SoftwareFlowControl) t.c_iflag |= kSoftwareFlow;
}

PortSettings ReadFrame(const termios2& t) {
  PortSettings s;
  s.BaudRate = RateOf(t);
  const tcflag_t size = t.c_cflag & CSIZE;
  for (size_t i = 0; i < kSizeCodes.size(); ++i) {
    if (kSizeCodes[i] == size) s.ByteSize = static_cast<uint8_t>(kSmallestByteSize + i);
  }
  if ((t.c_cflag & PARENB) == 0) {
    s.Parity = kNoParity;
  } else if ((t.c_cflag & CMSPAR) != 0) {
    s.Parity = (t.c_cflag & PARODD) != 0 ? kMarkParity : kSpaceParity;
  } else {
    s.Parity = (t.c_cflag & PARODD) != 0 ? kOddParity : kEvenParity;
  }
  s.StopBits = (t.c_cflag & CSTOPB) != 0 ? kTwoStopBits : kOneStopBit;
  s.HardwareFlowControl = (t.c_cflag & CRTSCTS) != 0;
  s.SoftwareFlowControl = (t.c_iflag & kSoftwareFlow) != 0;
  return s;
}

}  // namespace

std::unique_ptr<CommPort> OpenTermiosPort(const std::string& path, std::string& error,
                                          const std::string& sysRoot) {
  // Without O_NONBLOCK the opening would wait for carrier on a modem port.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = DescribeOpenFailure(errno);
    return nullptr;
  }
  auto fail = [&](int err) -> std::unique_ptr<CommPort> {
    ::close(fd);  // also releases the lock, if taken
    error = DescribeOpenFailure(err);
    return nullptr;
  };
  // TIOCEXCL turns away a second opening by an ordinary user but not by root;
  // the lock turns away everyone who asks for it the same way.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(errno);
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return fail(errno);
  if (::ioctl(fd, TIOCEXCL) != 0) return fail(errno);
  MakeRaw(t);
  if (::ioctl(fd, TCSETS2, &t) != 0) {
    const int err = errno;
    ::ioctl(fd, TIOCNXCL);
    return fail(err);
  }
  // A bridge's latency timer would delay every answer; where the request
  // fails, the port works as before.
  std::vector<std::string> notes = RequestLowLatency(fd, sysRoot);
  const int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd, TIOCMBIS, &lines);  // fails on a pty, which has no modem lines
  auto port = std::make_unique<TermiosPort>(fd);
  port->SetOpeningNotes(std::move(notes));
  return port;
}

TermiosPort::TermiosPort(int fd) : fd_(fd) {}

TermiosPort::~TermiosPort() {
  if (!dead_) {
    LetOutputLeave();
    const int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd_, TIOCMBIC, &lines);
    ::ioctl(fd_, TIOCNXCL);
  }
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
}

bool TermiosPort::Fail(int err) {
  if (Vanished(err)) {
    MarkDead(std::strerror(err));
  } else if (!dead_) {
    error_.reason = std::strerror(err);
  }
  return false;
}

void TermiosPort::MarkDead(const std::string& reason) {
  if (!dead_) error_ = PortError{true, reason + " (the device has gone away)"};
  dead_ = true;
}

bool TermiosPort::GetSettings(PortSettings& out) {
  if (dead_) return false;
  termios2 t{};
  if (::ioctl(fd_, TCGETS2, &t) != 0) return Fail(errno);
  out = ReadFrame(t);
  return true;
}

bool TermiosPort::SetSettings(const PortSettings& settings) {
  if (dead_ || !IsValid(settings)) return false;
  termios2 t{};
  if (::ioctl(fd_, TCGETS2, &t) != 0) return Fail(errno);
  ApplyFrame(t, settings);
  LetOutputLeave();
  if (::ioctl(fd_, TCSETS2, &t) != 0) return Fail(errno);
  return true;
}

// Linux sizes a tty's buffers itself and offers no call to change them; the
// port's own receive queue is larger than any size the writers ask for.
bool TermiosPort::SetQueueSizes(uint32_t, uint32_t) {
  if (dead_) return false;
  termios2 t{};
  if (::ioctl(fd_, TCGETS2, &t) != 0) return Fail(errno);  // only whether the device is there
  return true;
}

bool TermiosPort::PurgeReceive() {
  if (dead_) return false;
  received_.Clear();
  if (::ioctl(fd_, TCFLSH, TCIFLUSH) != 0) return Fail(errno);
  return true;
}

bool TermiosPort::QueuedCount(uint32_t& count) {
  count = 0;
  if (!Drain()) return false;
  count = static_cast<uint32_t>(received_.Size());
  return true;
}

bool TermiosPort::Read(std::span<uint8_t> buffer, uint32_t& got) {
  got = 0;
  if (!Drain()) return false;
  got = static_cast<uint32_t>(received_.Take(buffer));
  return true;
}

bool TermiosPort::Write(std::span<const uint8_t> bytes) {
  if (dead_) return false;
  size_t done = 0;
  int lastQueued = INT_MAX;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      lastQueued = INT_MAX;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return Fail(errno);
    pollfd p{fd_, POLLOUT, 0};
    const timespec check = ToTimespec(kWriteStallCheck);
    const int ready = ::ppoll(&p, 1, &check, nullptr);
    if (ready < 0 && errno != EINTR) return Fail(errno);
    if (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      MarkDead("the device hung up");
      return false;
    }
    if (ready != 0) continue;
    // No room came free: go on only while the driver's queue still shrinks.
    int queued = 0;
    if (::ioctl(fd_, TIOCOUTQ, &queued) != 0) return Fail(errno);
    if (queued <= 0 || queued >= lastQueued) {
      error_.reason = "the device took no bytes for a second (output stalled)";
      return false;
    }
    lastQueued = queued;
  }
  return true;
}

bool TermiosPort::SetDtr(bool on) {
  if (dead_) return false;
  const int line = TIOCM_DTR;
  if (::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &line) != 0) return Fail(errno);
  return true;
}

bool TermiosPort::SetRts(bool on) {
  if (dead_) return false;
  const int line = TIOCM_RTS;
  if (::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &line) != 0) return Fail(errno);
  return true;
}

bool TermiosPort::WaitForData(uint32_t moreThan, microseconds timeout) {
  // Counted from the start rather than as a deadline, so that any timeout,
  // microseconds::max() included, works without overflow.
  const Clock::time_point start = Clock::now();
  auto remaining = [&] {
    return timeout - std::chrono::duration_cast<microseconds>(Clock::now() - start);
  };
  for (;;) {
    if (!Drain()) {
      if (dead_) SleepFor(remaining());
      return false;
    }
    if (received_.Size() > moreThan) return true;
    const microseconds left = remaining();
    if (left <= microseconds::zero()) return false;
    // The kernel's queue is empty now, so this sleeps until new input comes.
    pollfd p{fd_, POLLIN, 0};
    const timespec until = ToTimespec(left);
    ++waitSleeps_;
    const int ready = ::ppoll(&p, 1, &until, nullptr);
    if (ready == 0) return false;
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      // A hang-up stays signalled; looping on it would spin.
      Drain();
      MarkDead("the device hung up");
      SleepFor(remaining());
      return false;
    }
  }
}

bool TermiosPort::Drain() {
  if (dead_) return false;
  std::array<uint8_t, kReadChunk> chunk;
  for (;;) {
    const ssize_t n = ::read(fd_, chunk.data(), chunk.size());
    if (n > 0) {
      received_.Add(std::span<const uint8_t>(chunk).first(static_cast<size_t>(n)));
      continue;
    }
    if (n == 0) {  // a hung-up tty reads as end of file
      MarkDead("the device hung up");
      return false;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return true;
    return Fail(errno);
  }
}

void TermiosPort::LetOutputLeave() {
  termios2 t{};
  if (::ioctl(fd_, TCGETS2, &t) != 0) return;
  const uint64_t rate = std::max<uint32_t>(RateOf(t), 1);
  int lastQueued = INT_MAX;
  for (;;) {
    int queued = 0;
    if (::ioctl(fd_, TIOCOUTQ, &queued) != 0) return;
    if (queued <= 0) break;
    if (queued >= lastQueued) return;  // nothing left since the last look: stalled
    lastQueued = queued;
    const uint64_t us = uint64_t{static_cast<unsigned>(queued)} * kLongestFrameBits *
                        static_cast<uint64_t>(kOneSecond.count()) / rate;
    const microseconds sleep = std::clamp(microseconds(us), kShortestDrainSleep, kOneSecond);
    const timespec ts = ToTimespec(sleep);
    ::nanosleep(&ts, nullptr);
  }
  // The driver's queue is empty; tcdrain now waits only for the transmitter
  // to shift out its last characters.
  ::ioctl(fd_, TCSBRK, 1);
}

void TermiosPort::SleepFor(microseconds duration) {
  if (duration <= microseconds::zero()) return;
  ++waitSleeps_;
  timespec ts = ToTimespec(duration);
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace tavo
