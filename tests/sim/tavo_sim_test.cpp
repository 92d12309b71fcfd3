// tavo-sim over loopback, driven by pyserial's RFC 2217 client (strict about
// acknowledgements): for every board a connection, rate changes, the reset
// lines and its family's exchange up to a small write, then a second
// connection that shows the banner of what landed; the flash file it writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "sim/settings.h"
#include "tests/sim/sim_host.h"
#include "tests/support/child_process.h"
#include "tests/support/deliverables.h"
#include "tests/support/pinned_table.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/skip_unless.h"

namespace tavo::sim::testing {
namespace {

using ::tavo::testing::ChildProcess;

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// The host's side, written from the protocol as the boards' users know it.
constexpr const char* kPeerScript = R"PY(
import sys, time, serial

# KIND is h8 RATE, loader, or inquiry CODE_SUM DEVICE_MINIMUM CLOCK_MODE
# (- : from the reply) RATE_FRAME BLOCK: the board's facts from the pinned table.
url, board, kernel_path, kind = sys.argv[1:5]
facts = sys.argv[5:]
step = "connect"

def fail(why):
    sys.exit("%s, step %s: %s" % (board, step, why))

def expect(s, want, timeout=2.0):
    s.timeout = timeout
    got = s.read(len(want))
    if got != want:
        fail("expected %s, got %s" % (want.hex(), got.hex()))

def reset(s, rts_set):
    s.dtr = False
    s.rts = rts_set
    time.sleep(0.1)
    s.dtr = True

def match(s):
    s.timeout = 0.1
    for _ in range(10):
        s.write(b"\x00")
        if s.read(1):
            return
    fail("no answer to the bit-rate matching")

def checked(frame):
    return bytes(frame) + bytes([(-sum(frame)) & 0xFF])

def s3_data(path):
    data = b""
    for line in open(path):
        line = line.strip()
        if line.startswith("S3"):
            raw = bytes.fromhex(line[2:])
            data += raw[5:-1]
    return data

IMAGE = bytes((i * 7) % 251 for i in range(300))

def kernel_blocks(s):
    global step
    step = "size frame"
    n = len(IMAGE)
    size = bytes([n >> 16 & 0xFF, n >> 8 & 0xFF, n & 0xFF])
    s.write(size + bytes([sum(size) & 0xFF]))
    expect(s, bytes([sum(size) & 0xFF]))
    for off in range(0, n, 128):
        step = "block %d" % (off // 128 + 1)
        block = IMAGE[off:off + 128].ljust(128, b"\xff")
        s.write(block + bytes([sum(block) & 0xFF]))
        expect(s, b"w", 3.0)

def h8(rate):
    global step
    s = serial.serial_for_url(url, baudrate=19200, timeout=1)
    reset(s, False)
    step = "matching"
    match(s)
    step = "handshake"
    s.write(b"\x55")
    expect(s, b"\xaa")
    step = "kernel"
    kernel = s3_data(kernel_path)
    s.write(bytes([len(kernel) >> 8, len(kernel) & 0xFF]))
    expect(s, bytes([len(kernel) >> 8, len(kernel) & 0xFF]))
    for b in kernel:
        s.write(bytes([b]))
        expect(s, bytes([b]))
    step = "erase"
    expect(s, b"\xaa", 5.0)
    s.baudrate = rate
    s.rts = False
    kernel_blocks(s)
    s.close()

def sh7206():
    global step
    s = serial.serial_for_url(url, baudrate=38400, timeout=1)
    reset(s, True)
    step = "loader greeting"
    expect(s, b"V")
    step = "kernel text"
    text = open(kernel_path, "rb").read().replace(b"\n", b"\r\n")
    s.write(text)
    # A server applies the new rate when it arrives: let the text leave first.
    time.sleep(len(text) * 10 / 38400 + 0.05)
    s.baudrate = 115200
    s.rts = False
    step = "erase"
    expect(s, b"\xaa", 10.0)
    kernel_blocks(s)
    s.close()

def inquiry():
    global step
    code_sum, minimum, rate_frame, block = int(facts[0], 0), int(facts[1]), facts[3], int(facts[4])
    mode = None if facts[2] == "-" else int(facts[2], 0)
    s = serial.serial_for_url(url, baudrate=19200, timeout=1)
    reset(s, False)
    step = "matching"
    match(s)
    step = "handshake"
    s.write(b"\x55")
    expect(s, b"\xe6")
    step = "device inquiry"
    s.reset_input_buffer()
    s.write(b"\x20")
    s.timeout = 1.0
    reply = s.read(minimum + 1)
    if len(reply) <= minimum or reply[0] != 0x30:
        fail("device reply %s" % reply.hex())
    code = reply[4:8]
    if sum(code) & 0xFF != code_sum:
        fail("device code %s" % code.hex())
    time.sleep(0.05)
    s.reset_input_buffer()
    step = "device selection"
    s.write(checked(b"\x10\x04" + code))
    expect(s, b"\x06")
    step = "clock inquiry"
    s.write(b"\x21")
    clock = s.read(3)
    if len(clock) < 3 or clock[0] != 0x31:
        fail("clock reply %s" % clock.hex())
    time.sleep(0.05)
    s.reset_input_buffer()
    step = "clock selection"
    s.write(checked(bytes([0x11, 0x01, clock[2] if mode is None else mode])))
    expect(s, b"\x06")
    for command, answer in ((0x22, 0x32), (0x23, 0x33)):
        step = "inquiry %02x" % command
        s.write(bytes([command]))
        got = s.read(1)
        if got != bytes([answer]):
            fail("reply %s" % got.hex())
        time.sleep(0.05)
        s.reset_input_buffer()
    step = "new bit rate"
    s.write(bytes.fromhex(rate_frame))
    expect(s, b"\x06")
    s.baudrate = 38400
    s.rts = False
    step = "rate confirmation"
    s.write(b"\x06")
    expect(s, b"\x06")
    step = "erase"
    s.write(b"\x40")
    expect(s, b"\x06", 5.0)
    step = "programming selection"
    s.write(b"\x43")
    expect(s, b"\x06")
    for off in range(0, len(IMAGE), block):
        step = "programming at %d" % off
        data = IMAGE[off:off + block].ljust(block, b"\xff")
        s.write(checked(bytes([0x50]) + off.to_bytes(4, "big") + data))
        expect(s, b"\x06")
    step = "end of programming"
    s.write(bytes.fromhex("50FFFFFFFFB4"))
    expect(s, b"\x06")
    s.close()

if kind == "h8":
    h8(int(facts[0]))
elif kind == "loader":
    sh7206()
else:
    inquiry()

# Another connection: the program in flash reports what landed.
step = "banner"
s = serial.serial_for_url(url, baudrate=38400, timeout=2)
if kind == "loader":
    reset(s, False)  # its user program starts with RTS clear
line = s.readline()
if b": 300 BYTES PROGRAMMED" not in line:
    fail("banner %r" % line)
s.close()
print("OK")
)PY";

std::string PythonPath() { return TAVO_SYSTEM_PYTHON; }

// Skips when the system Python has no pyserial, unless all tests must run.
bool HavePyserial(std::string& why) {
  const std::string python = PythonPath();
  // Both checks come before the shell command, so a missing interpreter gets its own reason and is
  // not reported as a missing pyserial.
  if (python.empty() || !fs::exists(python)) {
    why = "no system python3";
    return false;
  }
  const std::string command = python + " -c 'import serial.rfc2217' 2>/dev/null";
  if (std::system(command.c_str()) != 0) {
    why = python + " has no pyserial (Debian package python3-serial)";
    return false;
  }
  return true;
}

// The name tells the folders of the boards and tests apart. Each test removes its folder as its
// last step, so a fatal assertion, which returns early, leaves the script and logs there to look
// at.
fs::path TempDir(const std::string& name) {
  return ::tavo::testing::NewScratchFolder("tavo_sim_test_" + name);
}

std::string SimExe() { return TAVO_SIM_EXE; }

// The kernel file, the kind and the facts the peer script takes for a board,
// from the pinned table.
std::vector<std::string> PeerFacts(const std::string& id) {
  using namespace ::tavo::testing;
  // The tables are keyed by the full deliverable name, so board 7206 is looked up as "tavo7206".
  const std::string name = "tavo" + id;
  // A board found in the kernel table returns from inside the loop. One that is not there falls
  // through to the inquiry table below, so the two tables together must cover every board number
  // the suite is run with.
  for (const KernelRow& k : kKernelRows) {
    if (k.deliverable != name) continue;
    const std::string kernel = (KernelDir() / k.kernelFileName).string();
    // The loader kind takes no further facts: the script's sh7206() has its rates, 38400 and then
    // 115200, written in.
    if (k.entry == KernelEntry::kConnectionCheck) return {kernel, "loader"};
    // The rate becomes facts[0] in the script, which h8() switches to after the erase answer and
    // before the size frame.
    return {kernel, "h8", std::to_string(k.programBitRate)};
  }
  const InquiryRow& r = PinnedRow(kInquiryRows, name, "inquiry");
  // Works the code's sum back from the check byte of the selection frame, 0x10 0x04, four code
  // bytes and a check that makes the total 0 modulo 256. With a check byte of 0x5A the sum is
  // 0x100 - 0x10 - 0x04 - 0x5A = 0x92, and 0x10 + 0x04 + 0x92 + 0x5A = 0x100. A check byte above
  // 0xEC makes the difference negative, and the cast wraps it to the right byte: 0xF0 gives -4,
  // which is 0xFC.
  const auto codeSum = static_cast<uint8_t>(0x100 - 0x10 - 0x04 - r.expectedDeviceCheckByte);
  std::string frame;
  for (const uint8_t b : r.newBitRateFrame) {
    // High digit first and two digits for each byte, so 0x06 becomes "06"; the script's
    // bytes.fromhex needs both.
    frame += "0123456789ABCDEF"[b >> 4];
    frame += "0123456789ABCDEF"[b & 0xF];
  }
  // The order is the script's: kernel path, kind, then facts[0] to facts[4]. inquiry() never opens
  // a kernel file, so "-" only holds that place. A "-" for the clock mode makes the script select
  // the mode it reads from the third byte of the clock reply.
  return {"-",
          "inquiry",
          std::to_string(codeSum),
          std::to_string(r.deviceInquiryMinCount),
          r.fixedClockMode ? std::to_string(*r.fixedClockMode) : "-",
          frame,
          std::to_string(r.blockSize)};
}

class TavoSimOverLoopback : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // The simulator is checked first, since looking for pyserial starts a Python process.
    TAVO_SKIP_UNLESS(::tavo::testing::IsProgram(SimExe()), "tavo-sim is not built");
    std::string why;
    TAVO_SKIP_UNLESS(HavePyserial(why), why);
  }
};

// Two child processes meet over loopback on the real clock. The simulator prints its URL, the
// script gets that URL with the board's facts and does the write, and the simulator is then
// stopped so that its flash file can be compared byte by byte.
TEST_P(TavoSimOverLoopback, PyserialRunsTheBoardsExchangeAndTheFlashFileShowsTheWrite) {
  const std::string id = GetParam();
  const fs::path dir = TempDir(id);
  const fs::path flash = dir / "flash.bin";
  const fs::path script = dir / "peer.py";
  {
    // The inner block closes the stream, and so flushes the script to disk, before Python is
    // started on it.
    std::ofstream out(script);
    out << kPeerScript;
  }
  // With any earlier file gone, the bytes compared at the end can only come from this run.
  fs::remove(flash);
  // The script waits in real time for the erase answer, 5 s at most or 10 s for the loader kind,
  // so a 200 ms erase keeps the test short and well inside those limits.
  ChildProcess sim({SimExe(), "--board", id, "--flash-out", flash.string(), "--erase-time", "200ms",
                    "--verbose"},
                   (dir / "sim.log").string());
  ASSERT_TRUE(sim.Started());
  // This line both gives the address and shows that the simulator is ready, so the peer must not
  // be started before it has come.
  auto url = sim.ReadLine(milliseconds(10000));
  ASSERT_TRUE(url.has_value()) << ReadFile(dir / "sim.log");
  // rfind from position 0 is a prefix test: scheme and loopback address must match, while the port
  // number is left open.
  EXPECT_EQ(url->rfind("rfc2217://127.0.0.1:", 0), 0u) << *url;

  // The script unpacks its first four arguments as url, board, kernel path and kind. The first two
  // are set here and PeerFacts supplies the rest, so the facts have to be appended after the id.
  std::vector<std::string> peerArgs = {PythonPath(), script.string(), *url, id};
  const std::vector<std::string> facts = PeerFacts(id);
  peerArgs.insert(peerArgs.end(), facts.begin(), facts.end());
  ChildProcess peer(peerArgs, (dir / "peer.err").string());
  ASSERT_TRUE(peer.Started());
  // Output is collected before the wait for the exit status, so the peer is not left blocked on
  // output that nobody reads.
  const std::string said = peer.ReadAll(milliseconds(120000));
  auto status = peer.Wait(milliseconds(120000));
  ASSERT_TRUE(status.has_value()) << "the peer did not end";
  // The script's fail() calls sys.exit with a text, which Python prints on standard error and
  // turns into status 1. That is why peer.err is quoted here: it names the board and the step that
  // failed.
  EXPECT_EQ(*status, 0) << said << ReadFile(dir / "peer.err") << "\n--- tavo-sim:\n"
                        << ReadFile(dir / "sim.log");
  // The script prints OK as its last statement, after a second connection has read a banner
  // reporting 300 bytes programmed.
  EXPECT_EQ(said, "OK\n");

  // The flash file is read only once the simulator has ended, so it is not still being written.
  sim.Signal(SIGTERM);
  auto simStatus = sim.Wait(milliseconds(10000));
  ASSERT_TRUE(simStatus.has_value()) << "tavo-sim did not end on SIGTERM";
  EXPECT_EQ(*simStatus, 0);

  const std::string bytes = ReadFile(flash);
  std::string error;
  // A fresh board in this process serves only to tell how large this model's flash is.
  auto board = MakeBoard(id, error);
  // This must stay ahead of the loop and stay fatal: ReadFile gives an empty string for a file it
  // cannot open, and indexing that would run out of range.
  ASSERT_EQ(bytes.size(), board->Flash().size());
  for (size_t i = 0; i < 300; ++i) {
    // The same formula as IMAGE in the script; byte 40, for example, is 280 % 251 = 29. The cast
    // matters where char is signed, since values above 127 would otherwise compare as negative.
    ASSERT_EQ(static_cast<uint8_t>(bytes[i]), (i * 7) % 251) << "flash byte " << i;
  }
  // The script fills its last block up with 0xFF. In blocks of 128 the third one carries 300 - 256
  // = 44 image bytes and 84 of padding, so everything from byte 300 on must look erased.
  EXPECT_TRUE(std::all_of(bytes.begin() + 300, bytes.end(),
                          [](char c) { return static_cast<uint8_t>(c) == 0xFF; }));
  fs::remove_all(dir);
}

// The board number becomes the last part of the test's name, so one board can be run alone with a
// filter.
INSTANTIATE_TEST_SUITE_P(Boards, TavoSimOverLoopback,
                         ::testing::ValuesIn(::tavo::testing::DeliverableNumbers()),
                         [](const auto& info) { return std::string(info.param); });

// The expected names come from the simulator's own tables, linked into this test, so an entry
// added there without appearing in the help text fails here.
TEST(TavoSim, HelpNamesEveryBoardSettingFaultAndStep) {
  TAVO_SKIP_UNLESS(::tavo::testing::IsProgram(SimExe()), "tavo-sim is not built");
  const fs::path dir = TempDir("help");
  ChildProcess sim({SimExe(), "--help"}, (dir / "err").string());
  const std::string help = sim.ReadAll(milliseconds(10000));
  // Wait gives an optional, so running out of time fails this comparison as well as a status other
  // than 0.
  EXPECT_EQ(sim.Wait(milliseconds(10000)), 0);
  for (const BoardModel* m : BoardModels()) {
    // The spaces on both sides ask for the id as a column of its own, not as digits inside other
    // text.
    EXPECT_NE(help.find("  " + std::string(m->id) + "  "), std::string::npos) << m->id;
    for (Step s : StepsOf(*m)) EXPECT_NE(help.find(std::string(StepName(s))), std::string::npos);
  }
  for (const OptionInfo& o : Options()) {
    // The space after the name keeps a longer option that begins with the same letters from
    // passing for this one.
    EXPECT_NE(help.find("--" + std::string(o.name) + " "), std::string::npos) << o.name;
  }
  // Which way a change meets the bytes before it, and which way is the default.
  EXPECT_NE(help.find("By default it behaves as a real serial server"), std::string::npos);
  EXPECT_NE(help.find("(default off:"), std::string::npos) << help;
  fs::remove_all(dir);
}

TEST(TavoSim, RefusesABadCommandLineWithItsReason) {
  TAVO_SKIP_UNLESS(::tavo::testing::IsProgram(SimExe()), "tavo-sim is not built");
  const fs::path dir = TempDir("usage");
  // In turn: no board at all, an unknown board, a step that this board must refuse, and an unknown
  // option. The first has a well-formed setting, so the missing board is what it is refused for.
  const std::vector<std::vector<std::string>> cases = {
      {"--erase-time", "1s"},
      {"--board", "9999"},
      {"--board", "1653", "--silent-step", "kernel-echo"},
      {"--board", "1653", "--no-such-thing", "1"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> argv = {SimExe()};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess sim(argv, (dir / "err").string());
    // A usable command line would print a URL here, as the loopback test relies on.
    EXPECT_EQ(sim.ReadLine(milliseconds(10000)), std::nullopt) << "no URL: it does not listen";
    // Status 2 marks a refused command line; the last argument is printed to tell which case
    // failed.
    EXPECT_EQ(sim.Wait(milliseconds(10000)), 2) << args.back();
    EXPECT_NE(ReadFile(dir / "err").find("tavo-sim: "), std::string::npos);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavo::sim::testing
