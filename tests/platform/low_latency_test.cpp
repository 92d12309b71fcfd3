// Low latency on a local opening: the driver's serial flag and a USB
// bridge's latency timer in sysfs, each set where it can be and its failure
// only noted; on a pty, which has neither, the opening works as before.
#include "platform/comm/low_latency.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/serial.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/comm/termios_port.h"
#include "platform/comm/tracing_port.h"
#include "platform/virtual_clock.h"
#include "tests/support/scratch_folder.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;

constexpr int kOtherFlags = ASYNC_SKIP_TEST | ASYNC_SPD_HI;

std::string ReadText(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class FakeSysfs : public ::testing::Test {
 protected:
  void SetUp() override {
    root = ::tavo::testing::NewScratchFolder("tavo-sysfs");
    ASSERT_FALSE(root.empty());
  }
  void TearDown() override { fs::remove_all(root); }

  // A latency_timer holding `text` in a fresh device folder.
  std::string Timer(const std::string& text) {
    const fs::path dir = root / ("device" + std::to_string(++devices_));
    fs::create_directories(dir);
    std::ofstream(dir / "latency_timer") << text;
    return (dir / "latency_timer").string();
  }

  fs::path root;

 private:
  int devices_ = 0;
};

struct FlagCase {
  const char* what;
  int getError;
  int flags;
  int setError;
  std::optional<int> setTo;  // the flags TIOCSSERIAL was given; nullopt: not called
  std::string note;
};

TEST_F(FakeSysfs, TheFlagIsAddedToTheOthersAndItsFailureOnlyNoted) {
  const std::vector<FlagCase> cases = {
      {"a bridge's driver", 0, kOtherFlags, 0, kOtherFlags | ASYNC_LOW_LATENCY,
       "low latency: ASYNC_LOW_LATENCY set"},
      {"already set", 0, kOtherFlags | ASYNC_LOW_LATENCY, 0, std::nullopt,
       "low latency: ASYNC_LOW_LATENCY was already set"},
      {"a pty", ENOTTY, 0, 0, std::nullopt,
       std::string("low latency: the driver has no serial flags (TIOCGSERIAL: ") +
           std::strerror(ENOTTY) + ")"},
      {"a refusing driver", 0, 0, EPERM, ASYNC_LOW_LATENCY,
       std::string("low latency: the driver refused ASYNC_LOW_LATENCY (TIOCSSERIAL: ") +
           std::strerror(EPERM) + ")"},
  };
  for (const FlagCase& c : cases) {
    std::optional<int> setTo;
    SerialFlagCalls calls;
    calls.get = [&c](int& flags) {
      flags = c.flags;
      return c.getError;
    };
    calls.set = [&](int flags) {
      setTo = flags;
      return c.setError;
    };
    const std::vector<std::string> notes = RequestLowLatency(calls, "");
    ASSERT_EQ(notes.size(), 2u) << c.what;
    EXPECT_EQ(notes[0], c.note) << c.what;
    EXPECT_EQ(setTo, c.setTo) << c.what;
  }
}

TEST_F(FakeSysfs, ATimerAboveOneIsLoweredToOne) {
  SerialFlagCalls unsupported{[](int&) { return ENOTTY; }, [](int) { return ENOTTY; }};
  const std::string sixteen = Timer("16\n");
  EXPECT_EQ(RequestLowLatency(unsupported, sixteen)[1],
            "latency timer: 16 ms, set to 1 ms (" + sixteen + ")");
  EXPECT_EQ(ReadText(sixteen), "1\n");

  const std::string one = Timer("1\n");
  EXPECT_EQ(RequestLowLatency(unsupported, one)[1], "latency timer: 1 ms");
  EXPECT_EQ(ReadText(one), "1\n");

  const std::string garbled = Timer("fast\n");
  EXPECT_EQ(RequestLowLatency(unsupported, garbled)[1],
            "latency timer: " + garbled + " does not hold a number");
  EXPECT_EQ(ReadText(garbled), "fast\n");

  // Never made where the device has none.
  const std::string missing = (root / "none/latency_timer").string();
  EXPECT_EQ(RequestLowLatency(unsupported, missing)[1], "latency timer: none (no " + missing + ")");
  EXPECT_FALSE(fs::exists(missing));

  if (::geteuid() != 0) {  // root writes a read-only file all the same
    const std::string locked = Timer("16\n");
    fs::permissions(locked, fs::perms::owner_read);
    EXPECT_EQ(RequestLowLatency(unsupported, locked)[1],
              "latency timer: 16 ms, left as it is: cannot write " + locked + ": " +
                  std::strerror(EACCES));
  }
}

// A real opening of a pty, whose device number has a bridge's device folder
// in the fake sysfs tree: the serial flag fails on the pty, the timer is
// lowered, the port works, and the trace shows both.
TEST_F(FakeSysfs, ALocalOpeningAsksForLowLatencyAndToleratesAPty) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave = ::ptsname(master);
  struct stat st {};
  ASSERT_EQ(::stat(slave.c_str(), &st), 0);
  const fs::path device = root / "devices/usb1/1-1/1-1:1.0/ttyUSB0";
  fs::create_directories(device);
  std::ofstream(device / "latency_timer") << "16\n";
  const fs::path byNumber =
      root / "dev/char" /
      (std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)));
  fs::create_directories(byNumber);
  fs::create_directory_symlink(device, byNumber / "device");

  class LocalOpener : public PortOpener {
   public:
    explicit LocalOpener(std::string sysRoot) : sysRoot_(std::move(sysRoot)) {}
    std::unique_ptr<CommPort> Open(std::string_view name, std::string& error) override {
      return OpenTermiosPort(std::string(name), error, sysRoot_);
    }

   private:
    std::string sysRoot_;
  };
  LocalOpener local(root.string());
  VirtualClock clock;
  std::ostringstream trace;
  TracingOpener tracing(local, trace, clock);
  std::string error;
  std::unique_ptr<CommPort> port = tracing.Open(slave, error);
  ASSERT_NE(port, nullptr) << error;
  EXPECT_EQ(ReadText(device / "latency_timer"), "1\n");
  const std::string timer = (byNumber / "device/latency_timer").string();
  EXPECT_EQ(port->OpeningNotes(),
            (std::vector<std::string>{
                std::string("low latency: the driver has no serial flags (TIOCGSERIAL: ") +
                    std::strerror(ENOTTY) + ")",
                "latency timer: 16 ms, set to 1 ms (" + timer + ")"}));
  EXPECT_NE(trace.str().find("open " + slave + "\n"), std::string::npos) << trace.str();
  for (const std::string& note : port->OpeningNotes()) {
    EXPECT_NE(trace.str().find(note), std::string::npos) << trace.str();
  }
  // The port is as usable as ever.
  PortSettings s;
  ASSERT_TRUE(port->GetSettings(s));
  s.BaudRate = 19200;
  EXPECT_TRUE(port->SetSettings(s));
  const uint8_t byte = 0x55;
  EXPECT_TRUE(port->Write(std::span(&byte, 1)));
  port.reset();
  ::close(master);
}

}  // namespace
}  // namespace tavo
