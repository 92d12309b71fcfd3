// `tavo` and `tavo-sim` under bad input, end to end: each row is a command,
// the exit status it must end with and the first lines it must print; a
// write that is refused names a simulated board, which must see no
// connection and keep the flash it was started with.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "shell/writer_profile.h"
#include "sim/board_model.h"
#include "tests/apps/install_process.h"
#include "tests/support/skip_unless.h"

namespace tavo::install_testing {
namespace {

// Every profile's flash size is the simulated board's: tavo-sim must not link
// the profiles, so the two tables are held equal here.
TEST(FlashSizes, TheSimulatedBoardsHaveTheProfilesFlash) {
  // The loop below walks the boards, so a profile without a board would go unseen; equal table
  // sizes rule that out as long as no two boards share an id.
  ASSERT_EQ(sim::BoardModels().size(), AllProfiles().size());
  for (const sim::BoardModel* board : sim::BoardModels()) {
    const WriterProfile* profile = FindProfile(board->id);
    ASSERT_NE(profile, nullptr) << board->id;
    EXPECT_EQ(profile->flashSize, board->flashSize) << profile->deliverable;
    EXPECT_GT(profile->flashSize, 0u) << profile->deliverable;
    // An image that fills the chip's flash must still fit the reader's image buffer, or a file the
    // chip could hold would be refused while it is read.
    EXPECT_LE(profile->flashSize, profile->srec.imageCapacity) << profile->deliverable;
  }
}

// An S-record file of `bytes` data bytes from address 0, 32 to a record.
std::string SRecordFile(char type, uint32_t bytes) {
  // The address width follows from the record type: '1' gives 2 bytes, '2' gives 3 and '3' gives
  // 4. Types outside 1 to 3 are not meant to be passed.
  const int addressBytes = type - '0' + 1;
  constexpr uint32_t kPerRecord = 32;
  std::string out;
  auto record = [&](char t, int aBytes, uint32_t address, uint32_t count) {
    // The count byte covers the address, the data and the checksum but not itself: a full S1
    // record has 2 + 32 + 1 = 35, written as 23 in hex.
    std::vector<uint8_t> body{static_cast<uint8_t>(aBytes + count + 1)};
    for (int i = aBytes - 1; i >= 0; --i) body.push_back(static_cast<uint8_t>(address >> (8 * i)));
    // Each data byte is the low byte of its own address, so the pattern repeats after 256 bytes.
    for (uint32_t i = 0; i < count; ++i) body.push_back(static_cast<uint8_t>(address + i));
    uint8_t sum = 0;
    for (uint8_t b : body) sum = static_cast<uint8_t>(sum + b);
    // The checksum is the complement of the low byte of the sum, count byte included. An S9 record
    // at address 0 sums to 03 and so ends in FC, the same S9030000FC that nodata.mot uses.
    body.push_back(static_cast<uint8_t>(~sum));
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += 'S';
    out += t;
    for (uint8_t b : body) {
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
    out += '\n';
  };
  // The last record takes what is left, so a size that is no multiple of 32 ends in a shorter
  // record. 40 KiB makes 1280 full ones.
  for (uint32_t a = 0; a < bytes; a += kPerRecord) {
    record(type, addressBytes, a, std::min(kPerRecord, bytes - a));
  }
  // The end record's type is 10 less the data type, which pairs S1 with S9, S2 with S8 and S3 with
  // S7. It carries address 0 and no data.
  record(static_cast<char>('0' + 10 - (type - '0')), addressBytes, 0, 0);
  return out;
}

// Splits at LF and drops it. A final LF adds no empty line after it, and an empty text gives no
// lines at all, which lets a wanted list be compared with it directly.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One command and what it must do. An empty `out` or `err` leaves that stream unchecked rather
// than demanding silence. With `board` left null no simulator is started, and {URL} expands to
// nothing.
struct Row {
  const char* name;
  std::vector<std::string> args;  // after the program; {DIR} is the work folder, {URL} the board
  int status;
  std::vector<std::string> out;  // the first lines of standard output
  std::vector<std::string> err;  // the first lines of standard error
  const char* board = nullptr;   // a simulated board that must stay untouched
};

// GoogleTest builds a new fixture for each TEST_F, so the files made in SetUp() are shared by the
// rows of one test but not between tests. Rows go through Check(); tests that need a live
// connection start the simulator themselves and use just the folder and Expand().
class BadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVO_SKIP_UNLESS(::tavo::testing::ArePrograms({TAVO_CLI_EXE, TAVO_SIM_EXE}),
                     "tavo or tavo-sim is not built");
    // With an empty path the names below would become relative and the files would land in the
    // current directory.
    ASSERT_FALSE(work.Path().empty());
    dir = work.Path().string();
    fs::create_directories(work.Path() / "board");
    fs::create_directories(work.Path() / "config");
    fs::create_directories(work.Path() / "adir");
    // tavo is started through this link so that the files it looks for beside itself are sought in
    // the board folder. The row for a missing default kernel expects {DIR}/board/wk3048.s, and the
    // port map test puts its comports.conf there.
    fs::create_symlink(TAVO_CLI_EXE, work.Path() / "board" / "tavo");
    // A copy, so that a row such as the decode over its own input can never damage the shared
    // example.
    WriteText(work.Path() / "hello.mot",
              ReadText(std::string(TAVO_EXAMPLES_DIR) + "/hello_s1.mot"));
    // 40960 bytes are more than the 32768 of chip 3672, yet still below the 65536 that the 16-bit
    // addresses of S1 records can reach.
    WriteText(work.Path() / "big40k.mot", SRecordFile('1', 40 * 1024));
    // 614400 bytes exceed the 524288 of chip 1653. Addresses this high need 24 bits, hence S2
    // records.
    WriteText(work.Path() / "big600k.mot", SRecordFile('2', 600 * 1024));
    // Both checksums are right, so the missing data is the one thing left to refuse.
    WriteText(work.Path() / "nodata.mot", "S00600004844521B\nS9030000FC\n");
    WriteText(work.Path() / "badsum.mot",
              "S00600004844521B\nS1130000000102030405060708090A0B0C0D0E0F00\n");
    // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here. A
    // program that opened it without looking at its type first would hang until the row's time
    // limit.
    ASSERT_EQ(::mkfifo((work.Path() / "fifo").c_str(), 0600), 0);
    // Past the 64 MiB an input file may have, without taking the disk.
    WriteText(work.Path() / "huge.mot", "");
    // One byte over the limit, 67108865 in all. truncate() needs an existing file, which is why an
    // empty one is written first; the added length is a hole.
    ASSERT_EQ(::truncate((work.Path() / "huge.mot").c_str(), (64 << 20) + 1), 0);
  }

  // Puts the work folder and the board's URL into an argument or a wanted line. The same text goes
  // through here for commands and for expectations, so both name the same paths.
  std::string Expand(std::string text, const std::string& url) const {
    for (auto [key, value] : {std::pair<std::string, std::string>{"{DIR}", dir}, {"{URL}", url}}) {
      for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
        text.replace(at, key.size(), value);
        // Going on behind the inserted value keeps it from being searched again; a value that held
        // its own key would otherwise never let the loop end.
        at += value.size();
      }
    }
    return text;
  }

  // Runs one row: through the link in the board folder (its comports.conf),
  // with the user's configuration folder empty.
  void Check(const Row& row, const std::string& program) {
    // An ASSERT in here leaves this function but not the calling loop, so the rows after a failed
    // one still run. That is why the messages carry the row's name.
    std::string url;
    std::optional<ChildProcess> sim;
    std::string seed;
    const fs::path flashOut = work.Path() / "flash-out.bin";
    if (row.board != nullptr) {
      const WriterProfile* profile = FindProfile(row.board);
      ASSERT_NE(profile, nullptr);
      seed.resize(profile->flashSize);
      // The factor 7 is odd, so 256 bytes in a row take 256 different values: 3, 10, 17 and so on.
      // An erase to any single value would therefore show up in the comparison at the end.
      for (size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<char>(i * 7 + 3);
      WriteText(work.Path() / "seed.bin", seed);
      // Port 0 lets the system choose a free port, so parallel test runs do not collide. The
      // address chosen is known only from the line the simulator prints.
      sim.emplace(Command{{TAVO_SIM_EXE, "--board", row.board, "--listen", "127.0.0.1:0",
                           "--verbose", "--flash-in", (work.Path() / "seed.bin").string(),
                           "--flash-out", flashOut.string()}});
      // Reading the URL also serves as the wait for the simulator to be ready; the command must
      // not start before it.
      const std::optional<std::string> line = sim->ReadLine(10s);
      ASSERT_TRUE(line && line->starts_with("rfc2217://")) << row.name;
      url = *line;
    }
    // The name "tavo" stands for the link in the board folder; anything else is run as the path it
    // is.
    Command c{{program == "tavo" ? (work.Path() / "board" / "tavo").string() : program}};
    for (const std::string& a : row.args) c.argv.push_back(Expand(a, url));
    c.env = {{"XDG_CONFIG_HOME", (work.Path() / "config").string()}};
    // The limit turns a command that hangs, or one that starts serving instead of refusing, into a
    // failed row.
    const Outcome r = RunCommand(c, 120s);
    ASSERT_FALSE(r.timedOut) << row.name;
    EXPECT_EQ(r.status, row.status) << row.name << "\n" << r.out << r.err;
    // Cuts the real output to as many lines as are wanted and compares those. Too little output
    // still fails, since the shorter list is then unequal, while further lines such as advice are
    // let through.
    auto firstLines = [&](const std::string& text, const std::vector<std::string>& want,
                          const char* stream) {
      std::vector<std::string> got = Lines(text);
      got.resize(std::min(got.size(), want.size()));
      std::vector<std::string> expanded;
      for (const std::string& w : want) expanded.push_back(Expand(w, url));
      EXPECT_EQ(got, expanded) << row.name << " (" << stream << ")\n" << text;
    };
    firstLines(r.out, row.out, "standard output");
    firstLines(r.err, row.err, "standard error");
    // The simulator is stopped before anything is judged: its whole log and the flash file are
    // looked at after the process has ended.
    if (sim) {
      sim->Signal(SIGTERM);
      const Outcome s = sim->Finish(10s);
      EXPECT_EQ(s.err.find("client connected"), std::string::npos) << row.name << "\n" << s.err;
      // EXPECT_TRUE on the comparison keeps a failure short; EXPECT_EQ would print both flash
      // images, up to 512 KiB of binary each.
      EXPECT_TRUE(ReadText(flashOut) == seed) << row.name << ": the flash changed";
    }
  }

  ScratchFolder work{"tavo-bad-input"};
  std::string dir;
};

// The rows name a kernel from here explicitly, because none lies beside the linked tavo.
const std::string kSimKernels = TAVO_SIM_KERNELS_DIR;

// Before the board is touched: the image against the chip's flash, the
// write kernel, the program file's own refusals.
TEST_F(BadInput, RefusedBeforeTheBoardIsTouched) {
  // Each write row names its board, so Check() also proves that no connection was made. In the row
  // with two ports the second URL needs no listener: the size is refused before any port is
  // opened. The decode rows have no board, and the oversized one wants the reader's end message
  // first, which shows that the file was read whole before its size was refused.
  const Row rows[] = {
      {"ImageLargerThanTheFlash",
       {"write", "--chip", "3672", "--kernel", kSimKernels + "/wk3672.s", "--port", "{URL}",
        "{DIR}/big40k.mot"},
       1,
       {},
       {"tavo: {DIR}/big40k.mot: Too large: 40960 bytes, flash 32768"},
       "3672"},
      {"ImageLargerThanTheFlashOfAnInquiryChip",
       {"write", "--chip", "1653", "--port", "{URL}", "{DIR}/big600k.mot"},
       1,
       {},
       {"tavo: {DIR}/big600k.mot: Too large: 614400 bytes, flash 524288"},
       "1653"},
      {"ImageLargerThanTheFlashForManyBoards",
       {"write", "--chip", "1653", "--port", "{URL}", "--port", "rfc2217://127.0.0.1:1",
        "{DIR}/big600k.mot"},
       1,
       {},
       {"tavo: {DIR}/big600k.mot: Too large: 614400 bytes, flash 524288"},
       "1653"},
      {"DecodeOfAnImageLargerThanTheFlash",
       {"decode", "--chip", "3672", "{DIR}/big40k.mot", "-o", "{DIR}/image.bin"},
       1,
       {"S1ファイル解析完了", "Too large: 40960 bytes, flash 32768"},
       {}},
      {"MissingKernelFile",
       {"write", "--chip", "3052", "--kernel", "{DIR}/none.s", "--port", "{URL}",
        "{DIR}/hello.mot"},
       1,
       {},
       {"tavo: cannot read the write kernel {DIR}/none.s: No such file or directory"},
       "3052"},
      {"DefaultKernelMissingBesideTavo",
       {"write", "--chip", "3048", "--port", "{URL}", "{DIR}/hello.mot"},
       1,
       {},
       {"tavo: cannot read the write kernel {DIR}/board/wk3048.s: No such file or directory"},
       "3048"},
      {"KernelFileThatIsNoKernel",
       {"write", "--chip", "3052", "--kernel", "{DIR}/hello.mot", "--port", "{URL}",
        "{DIR}/hello.mot"},
       1,
       {},
       {"tavo: the write kernel {DIR}/hello.mot: S3ファイルではありません"},
       "3052"},
      {"KernelDirectory",
       {"write", "--chip", "7206", "--kernel", "{DIR}/adir", "--port", "{URL}", "{DIR}/hello.mot"},
       1,
       {},
       {"tavo: cannot read the write kernel {DIR}/adir: is a directory"},
       "7206"},
      {"RefusedProgramFile",
       {"write", "--chip", "1622", "--port", "{URL}", "{DIR}/badsum.mot"},
       1,
       {},
       {"tavo: {DIR}/badsum.mot: Line 2: bad checksum"},
       "1622"},
      // Only a header and an end record: nothing to write, and no erase for it.
      {"ProgramFileWithNoData",
       {"write", "--chip", "1653", "--port", "{URL}", "{DIR}/nodata.mot"},
       1,
       {},
       {"tavo: {DIR}/nodata.mot: no data: the file holds no byte to write"},
       "1653"},
      {"DecodeOfARefusedProgramFile",
       {"decode", "--chip", "1622", "{DIR}/badsum.mot", "-o", "{DIR}/image.bin"},
       1,
       {"Line 2: bad checksum"},
       {}},
  };
  for (const Row& row : rows) Check(row, "tavo");
}

// Messages that say what is wrong: the English line under a failure, file
// errors with their real reason, exit 3 for a port and 2 for usage.
TEST_F(BadInput, MessagesSayWhatIsWrong) {
  // The status tells the kinds of failure apart, so a changed number is a changed interface for
  // scripts. The decode over its own input spells the path with an extra "./", so that comparing
  // the two names as text would not catch it. The decode into a missing folder wants the end
  // message on standard output as well, since the failure comes after the file has been read. The
  // missing port is a path in the work folder that nothing creates.
  const Row rows[] = {
      {"ProgramFileIsADirectory",
       {"write", "--chip", "1653", "--port", "{URL}", "{DIR}/adir"},
       1,
       {},
       {"tavo: cannot read {DIR}/adir: is a directory"},
       "1653"},
      {"ProgramFileIsAFifoWithoutWriter",
       {"write", "--chip", "1653", "--port", "{URL}", "{DIR}/fifo"},
       1,
       {},
       {"tavo: cannot read {DIR}/fifo: not a regular file (a FIFO, socket or device)"},
       "1653"},
      {"ProgramFileOverTheSizeLimit",
       {"write", "--chip", "1653", "--port", "{URL}", "{DIR}/huge.mot"},
       1,
       {},
       {"tavo: cannot read {DIR}/huge.mot: larger than 64 MiB, more than any program file holds"},
       "1653"},
      {"MissingProgramFile",
       {"write", "--chip", "1653", "--port", "{URL}", "{DIR}/none.mot"},
       1,
       {},
       {"tavo: cannot read {DIR}/none.mot: No such file or directory"},
       "1653"},
      {"DecodeOfADirectory",
       {"decode", "--chip", "1653", "{DIR}/adir", "-o", "{DIR}/image.bin"},
       1,
       {},
       {"tavo: cannot read {DIR}/adir: is a directory"}},
      {"DecodeOfAFifo",
       {"decode", "--chip", "1653", "{DIR}/fifo", "-o", "{DIR}/image.bin"},
       1,
       {},
       {"tavo: cannot read {DIR}/fifo: not a regular file (a FIFO, socket or device)"}},
      {"DecodeOfAMissingFile",
       {"decode", "--chip", "1653", "{DIR}/none.mot", "-o", "{DIR}/image.bin"},
       1,
       {},
       {"tavo: cannot read {DIR}/none.mot: No such file or directory"}},
      {"DecodeIntoAMissingFolder",
       {"decode", "--chip", "1653", "{DIR}/hello.mot", "-o", "{DIR}/no/image.bin"},
       1,
       {"S1ファイル解析完了"},
       {"tavo: cannot write {DIR}/no/image.bin: No such file or directory"}},
      {"DecodeOverItsOwnInput",
       {"decode", "--chip", "1653", "{DIR}/hello.mot", "-o", "{DIR}/./hello.mot"},
       1,
       {},
       {"tavo: will not write the image over its own S-record file {DIR}/./hello.mot"}},
      {"DecodeWithoutChip",
       {"decode", "{DIR}/hello.mot", "-o", "{DIR}/i.bin"},
       2,
       {},
       {"tavo: --chip is required; see tavo decode --help"}},
      {"DecodeOfAnUnknownChip",
       {"decode", "--chip", "9999", "{DIR}/hello.mot", "-o", "{DIR}/i.bin"},
       2,
       {},
       {"tavo: unknown chip 9999; see tavo decode --help"}},
      {"DecodeWithoutOutput",
       {"decode", "--chip", "1653", "{DIR}/hello.mot"},
       2,
       {},
       {"tavo: -o IMAGE is required; see tavo decode --help"}},
      {"DecodeOfTwoFiles",
       {"decode", "--chip", "1653", "{DIR}/hello.mot", "{DIR}/hello.mot", "-o", "{DIR}/i.bin"},
       2,
       {},
       {"tavo: name one S-record file; see tavo decode --help"}},
      // A value on a flag is a mistake, not the flag set ("=no" would turn it on).
      {"FlagWithAValue",
       {"write", "--chip", "1653", "--skip-blank=no", "--port", "{URL}", "{DIR}/hello.mot"},
       2,
       {},
       {"tavo: --skip-blank takes no value; see tavo write --help"},
       "1653"},
      {"BeepWithAValue",
       {"write", "--chip", "1653", "--port", "{URL}", "--beep=0", "{DIR}/hello.mot"},
       2,
       {},
       {"tavo: --beep takes no value; see tavo write --help"},
       "1653"},
      {"TraceWithAValue",
       {"write", "--chip", "1653", "--port", "{URL}", "--trace=off", "{DIR}/hello.mot"},
       2,
       {},
       {"tavo: --trace takes no value; see tavo write --help"},
       "1653"},
      {"DecodeWithAnUnknownOption",
       {"decode", "--chip", "1653", "--x", "{DIR}/hello.mot", "-o", "{DIR}/i.bin"},
       2,
       {},
       {"tavo: unknown option --x; see tavo decode --help"}},
      {"WriteWithoutChip",
       {"write", "--port", "{URL}", "{DIR}/hello.mot"},
       2,
       {},
       {"tavo: --chip is required; see tavo write --help"},
       "1653"},
      {"PortThatIsNotThere",
       {"write", "--chip", "1653", "--port", "{DIR}/no-tty", "{DIR}/hello.mot"},
       3,
       {"ＣＯＭポートオープンできません。終了します。",
        "  The COM port cannot be opened; the program ends. Run tavo ports: it shows the "
        "devices and whether you may open them."},
       {"tavo: cannot open {DIR}/no-tty: No such file or directory (is the adapter plugged in "
        "and the device name right?)"}},
  };
  for (const Row& row : rows) Check(row, "tavo");
}

// Under a failed write's message: its meaning and what to do; a connection
// that drops says so; a busy simulator says it is busy.
TEST_F(BadInput, WriteFailuresAreExplained) {
  // These writes do reach the board and fail on the way, so they cannot go through Check(), which
  // demands an untouched board.
  struct Case {
    const char* name;
    std::vector<std::string> simOptions;
    int status;
    // Compared as the exact end, final line feed included, so that nothing may follow the advice;
    // what was printed before it is left open.
    std::string lastLines;  // the end of standard output
    // Searched for after {URL} is expanded. An empty text is found in any output and so checks
    // nothing.
    std::string errorPart;  // a part of standard error
  };
  const Case cases[] = {
      {"NoAnswerToTheEndOfProgramming",
       {"--silent-step", "program-end"},
       1,
       "TIME OUT Err3\n  No answer to the end of programming. The program may be incomplete: "
       "write again.\n",
       ""},
      {"ConnectionDroppedDuringTheWrite",
       {"--disconnect-after", "3000"},
       1,
       "TIME OUT Err1\n  No answer to a block within its time limit; the write stopped. Check "
       "the cable and the connection, then write again.\n",
       "tavo: connection to {URL} closed\n"},
  };
  for (const Case& c : cases) {
    // The settings common to both cases; the short erase keeps the test quick. The case's own
    // fault options are appended behind them.
    std::vector<std::string> argv = {TAVO_SIM_EXE, "--board",     "1653",
                                     "--listen",   "127.0.0.1:0", "--erase-time",
                                     "200ms",      "--pacing",    "off"};
    argv.insert(argv.end(), c.simOptions.begin(), c.simOptions.end());
    ChildProcess sim(Command{argv});
    const std::optional<std::string> url = sim.ReadLine(10s);
    ASSERT_TRUE(url && url->starts_with("rfc2217://")) << c.name;
    // The program file has to keep the write busy with blocks when the connection drops, since the
    // wanted message is the one for a block without an answer.
    const Outcome r = RunCommand(Command{{TAVO_CLI_EXE, "write", "--chip", "1653", "--port", *url,
                                          std::string(TAVO_EXAMPLES_DIR) + "/large_s2.mot"}},
                                 120s);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out << r.err;
    EXPECT_TRUE(r.out.ends_with(c.lastLines)) << c.name << "\n" << r.out;
    EXPECT_NE(r.err.find(Expand(c.errorPart, *url)), std::string::npos) << c.name << "\n" << r.err;
  }
}

TEST_F(BadInput, ASecondClientOfABusySimulatorIsToldItIsBusy) {
  // The 30 s erase holds the first write on the board long enough for the second to arrive while
  // it is still connected.
  ChildProcess sim(
      Command{{TAVO_SIM_EXE, "--board", "1653", "--listen", "127.0.0.1:0", "--erase-time", "30s"}});
  const std::optional<std::string> url = sim.ReadLine(10s);
  ASSERT_TRUE(url && url->starts_with("rfc2217://"));
  ChildProcess first(Command{{TAVO_CLI_EXE, "write", "--chip", "1653", "--port", *url,
                              std::string(TAVO_EXAMPLES_DIR) + "/hello_s1.mot"}});
  // The first write is connected once its first message is out.
  ASSERT_TRUE(first.ReadLine(20s).has_value());
  // Started only after the first write has printed something. Without that wait the two would
  // race, and the second could be the one that gets served.
  const Outcome second =
      RunCommand(Command{{TAVO_CLI_EXE, "write", "--chip", "1653", "--port", *url,
                          std::string(TAVO_EXAMPLES_DIR) + "/hello_s1.mot"}},
                 60s);
  // A busy server counts as a port that cannot be opened, hence 3 and not the 1 of a failed write.
  EXPECT_EQ(second.status, 3) << second.out << second.err;
  EXPECT_NE(second.err.find("the server closed the connection: \"tavo-sim: busy with another "
                            "client\""),
            std::string::npos)
      << second.err;
  // The server's own words come first; this is the explanation that tavo adds to them.
  EXPECT_NE(second.err.find("it serves another client"), std::string::npos) << second.err;
}

// A board of another chip than --chip names. An inquiry chip is asked: the
// write names the chip it answers as and the --chip to use, before any
// selection, and a run with retries tries it once. A write-kernel chip
// cannot be asked: another chip's kernel does not run on it, and the advice
// names --chip among the causes. No board is erased.
TEST_F(BadInput, ABoardOfAnotherChipIsNamedOrSuspectedAndTriedOnce) {
  // The third case gives the right --chip but the kernel of chip 3672, which puts a foreign kernel
  // on the board just as a wrong --chip would. Check() is of no use for these cases because it
  // allows no connection, while here the number of connections is itself checked.
  const struct {
    const char* name;
    const char* board;
    std::vector<std::string> args;
    // Looked for in both streams joined together, so a case does not fix which of them carries the
    // message.
    std::string says;  // a part of the output
    int connections;   // of tavo to the board: one write (a kernel write reopens its port)
  } cases[] = {
      {"InquiryChipOnce",
       "1657",
       {"--chip", "1653", "--port", "{URL}", "{DIR}/hello.mot"},
       "tavo: wrong chip at device selection: the board answers as H8SX1657; use --chip 1657",
       1},
      {"InquiryChipWithRetries",
       "1657",
       {"--chip", "1653", "--port", "{URL}", "--retries", "3", "--report", "{DIR}/r.json",
        "{DIR}/hello.mot"},
       "wrong chip at device selection: the board answers as H8SX1657; use --chip 1657",
       1},
      {"AnotherChipsKernel",
       "3052",
       {"--chip", "3052", "--kernel", kSimKernels + "/wk3672.s", "--port", "{URL}",
        "{DIR}/hello.mot"},
       "Check that --chip and the write kernel are for the board's chip",
       2},
  };
  for (const auto& c : cases) {
    // Adds the case's name to every failure below, whose own messages do not give it.
    SCOPED_TRACE(c.name);
    const WriterProfile* profile = FindProfile(c.board);
    ASSERT_NE(profile, nullptr);
    std::string seed(profile->flashSize, '\0');
    // The same pattern as in Check(), so an erased or partly written flash differs from it.
    for (size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<char>(i * 7 + 3);
    WriteText(work.Path() / "seed.bin", seed);
    const fs::path flashOut = work.Path() / "flash-out.bin";
    ChildProcess sim(
        Command{{TAVO_SIM_EXE, "--board", c.board, "--listen", "127.0.0.1:0", "--verbose",
                 "--erase-time", "200ms", "--flash-in", (work.Path() / "seed.bin").string(),
                 "--flash-out", flashOut.string()}});
    const std::optional<std::string> url = sim.ReadLine(10s);
    ASSERT_TRUE(url && url->starts_with("rfc2217://"));
    Command tavo{{TAVO_CLI_EXE, "write"}};
    for (const std::string& a : c.args) tavo.argv.push_back(Expand(a, *url));
    const Outcome r = RunCommand(tavo, 120s);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
    // Matters for the case with --retries 3: asking again cannot change which chip is on the
    // board, so no further try may be announced.
    EXPECT_EQ(r.out.find("retry "), std::string::npos) << r.out;
    // The connections are counted in the finished log, after the simulator has stopped; counting
    // earlier could miss the last lines.
    sim.Signal(SIGTERM);
    const Outcome s = sim.Finish(10s);
    size_t connected = 0;
    // Each search starts one character behind the last hit, so a hit is counted once and the loop
    // ends when no more are found.
    for (size_t at = s.err.find("client connected"); at != std::string::npos;
         at = s.err.find("client connected", at + 1)) {
      ++connected;
    }
    EXPECT_EQ(connected, static_cast<size_t>(c.connections)) << s.err;
    EXPECT_TRUE(ReadText(flashOut) == seed) << "the board was erased\n" << s.err;
  }
}

// Text files as people have them: comports.conf with a byte-order mark and
// CR-only line ends, a malformed line shown escaped below the devices, and
// network ports the port map refuses.
TEST_F(BadInput, PortMapFilesAsPeopleHaveThem) {
  // Beside the link through which Check() starts tavo; the wanted error lines spell out this same
  // path.
  const fs::path conf = work.Path() / "board" / "comports.conf";
  // The file's text is written out before its row runs. The row's own name stays empty here and is
  // filled in from the case.
  struct Case {
    const char* name;
    std::string file;
    Row row;
  };
  // In the first case a mark that was not skipped would stand in front of the '#' and spoil the
  // comment line. The malformed line holds a real escape byte, and the wanted text has it as the
  // four characters \x1B, so it cannot act on a terminal. Errors from the file begin with its path
  // and line, but the last case has its URL from the command line and so no such prefix.
  const Case cases[] = {
      {"ByteOrderMarkAndCrOnlyLines",
       "\xEF\xBB\xBF# desk\rCOM4 = rfc2217://127.0.0.1:4001\r",
       {"", {"ports"}, 0, {}, {}}},
      {"MalformedLineShownEscaped",
       "COM1 \x1B[31m/dev/ttyUSB0\n",
       {"",
        {"ports"},
        1,
        {},
        {"tavo: {DIR}/board/comports.conf:1: expected 'COMn = device', "
         "found 'COM1 \\x1B[31m/dev/ttyUSB0'"}}},
      {"NetworkPortWithoutPortNumber",
       "COM2 = rfc2217://labpc\n",
       {"",
        {"ports"},
        1,
        {},
        {"tavo: {DIR}/board/comports.conf:1: 'rfc2217://labpc' is no "
         "rfc2217://host:port URL (the port is 1 to 65535)"}}},
      {"NetworkPortPast65535",
       "COM2 = rfc2217://labpc:70000\n",
       {"",
        {"write", "--chip", "1653", "--port", "COM2", "{DIR}/hello.mot"},
        3,
        {"ＣＯＭポートオープンできません。終了します。"},
        {"tavo: cannot open COM2: {DIR}/board/comports.conf:1: 'rfc2217://labpc:70000' is no "
         "rfc2217://host:port URL (the port is 1 to 65535)"}}},
      {"NetworkPortGivenWithoutPortNumber",
       "",
       {"",
        {"write", "--chip", "1653", "--port", "rfc2217://labpc", "{DIR}/hello.mot"},
        3,
        {"ＣＯＭポートオープンできません。終了します。"},
        {"tavo: cannot open rfc2217://labpc: 'rfc2217://labpc' is no rfc2217://host:port URL "
         "(the port is 1 to 65535)"}}},
  };
  for (const Case& c : cases) {
    // Every case needs its own file in place before Check() runs, as they all share the one path.
    WriteText(conf, c.file);
    Row row = c.row;
    row.name = c.name;
    Check(row, "tavo");
  }
  // With a good file the network port is listed; with a bad one the devices
  // still are, and the error comes last.
  WriteText(conf, cases[0].file);
  // Run directly rather than through Check(), which looks at the first lines, while COM4 may stand
  // anywhere among the devices of the machine.
  Command ok{{(work.Path() / "board" / "tavo").string(), "ports"}};
  ok.env = {{"XDG_CONFIG_HOME", (work.Path() / "config").string()}};
  // This is the real proof that a lone CR ends a line: were it not so, the whole file would be one
  // comment, the exit status could still be 0, and COM4 would be missing. The text after the
  // bracket depends on the state of the port and is left open.
  EXPECT_NE(RunCommand(ok).out.find("COM4  rfc2217://127.0.0.1:4001  ("), std::string::npos);
}

// tavo-sim refuses what it cannot serve, before it listens.
TEST_F(BadInput, SimulatorRefusesBadSettings) {
  // 1000 bytes match neither the 524288 of chip 1653 nor the 1024 set by --flash-size, so both
  // size rows can use the file.
  WriteText(work.Path() / "small.bin", std::string(1000, '\xFF'));
  // The board stands in the arguments and not in the row's last field, since the simulator is
  // itself the program under test and no second one is wanted. A listening port out of range ends
  // with 1, the unusable flash files with 2.
  const Row rows[] = {
      {"ListeningPortPast65535",
       {"--board", "1653", "--listen", "127.0.0.1:99999"},
       1,
       {},
       {"tavo-sim: bad port '99999' in 127.0.0.1:99999: want 0 to 65535"}},
      {"FlashOutIsADirectory",
       {"--board", "1653", "--flash-out", "{DIR}/adir"},
       2,
       {},
       {"tavo-sim: --flash-out {DIR}/adir is a directory; name a file in it"}},
      {"FlashOutInAMissingFolder",
       {"--board", "1653", "--flash-out", "{DIR}/no/flash.bin"},
       2,
       {},
       {"tavo-sim: --flash-out the folder {DIR}/no of {DIR}/no/flash.bin is not there"}},
      {"FlashInOfAnotherSize",
       {"--board", "1653", "--flash-in", "{DIR}/small.bin"},
       2,
       {},
       {"tavo-sim: --flash-in {DIR}/small.bin holds 1000 bytes, the flash has 524288 "
        "(--flash-size sets another size)"}},
      {"FlashInOfAnotherSizeThanTheSetOne",
       {"--board", "3672", "--flash-size", "1024", "--flash-in", "{DIR}/small.bin"},
       2,
       {},
       {"tavo-sim: --flash-in {DIR}/small.bin holds 1000 bytes, the flash has 1024 "
        "(--flash-size sets another size)"}},
      {"FlashInMissing",
       {"--board", "1653", "--flash-in", "{DIR}/none.bin"},
       2,
       {},
       {"tavo-sim: --flash-in cannot read {DIR}/none.bin: No such file or directory"}},
  };
  // A simulator that accepted one of these settings would go on serving, and the row would fail at
  // its time limit.
  for (const Row& row : rows) Check(row, TAVO_SIM_EXE);
  // The refusal of a folder as --flash-out must come before any output is begun, so no temporary
  // file may be left next to that folder.
  EXPECT_FALSE(fs::exists(work.Path() / "adir.tmp"));
}

}  // namespace
}  // namespace tavo::install_testing
