// What `tavo decode` and `tavo write` say about where a program file puts its
// image: the command, its exit status and the first lines it prints.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/apps/install_process.h"
#include "tests/support/skip_unless.h"

namespace tavo::install_testing {
namespace {

// One record with its count and checksum, and a line end.
std::string Record(char type, uint32_t address, const std::vector<uint8_t>& data = {}) {
  // Types 3 and 7 carry a four-byte address; the other types used here, 1 and 9, carry two.
  const int width = type == '3' || type == '7' ? 4 : 2;
  // The count covers the address, the data and the checksum byte still to come, but not itself:
  // four bytes at a two-byte address give 2 + 4 + 1 = 7. It has to fit one byte, so data may be at
  // most 252 bytes long, or 250 with a four-byte address.
  std::vector<uint8_t> body = {static_cast<uint8_t>(width + data.size() + 1)};
  // High byte first, so 0x1000 becomes 10 00; address bits above the type's width are dropped.
  for (int i = width - 1; i >= 0; --i) body.push_back(static_cast<uint8_t>(address >> (8 * i)));
  body.insert(body.end(), data.begin(), data.end());
  // The sum runs modulo 256 over count, address and data, and its complement closes the record.
  // For 1, 2, 3, 4 at 0x1000 it is 0x07 + 0x10 + 0x00 + 0x0A = 0x21, the checksum is 0xDE, and the
  // line reads S107100001020304DE.
  uint8_t sum = 0;
  for (uint8_t b : body) sum = static_cast<uint8_t>(sum + b);
  body.push_back(static_cast<uint8_t>(~sum));
  std::string text = std::string("S") + type;
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (uint8_t b : body) text += {kDigits[b >> 4], kDigits[b & 0xF]};
  return text + "\n";
}

// Stops early when the text runs out, so the result may be shorter than `count`; a count of 0
// gives an empty list whatever the text.
std::vector<std::string> FirstLines(const std::string& text, size_t count) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (lines.size() < count && std::getline(in, line)) lines.push_back(line);
  return lines;
}

const std::string kAt1000 = Record('1', 0x1000, {1, 2, 3, 4}) + Record('9', 0);
const std::string kAtZero = Record('1', 0x0000, {1, 2, 3, 4}) + Record('9', 0);
// FILE is a placeholder that the test replaces with the path of its scratch file before comparing.
const std::string kStartWarning =
    "tavo: warning: FILE: the first record is at 0x00001000; the image is written from the "
    "chip's start, so that byte lands at 0";
const std::string kJoinedWarning =
    "tavo: warning: FILE: records follow the end record (files joined?); they are not written";

// `out` is matched as a prefix, so an empty list leaves standard output unchecked; `err` must be
// all there is, so an empty list demands silence.
struct WarningCase {
  const char* name;
  std::string command;  // decode or write
  std::string chip;
  std::string text;
  int status;
  std::vector<std::string> out;  // the first lines of standard output
  std::vector<std::string> err;  // the first lines of standard error, FILE for the file's path
};

// Makes a failure report show the case's name instead of a dump of the struct.
void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

class PlacementWarningTest : public ::testing::TestWithParam<WarningCase> {};

TEST_P(PlacementWarningTest, PrintsOneLineForEachThingWorthAWarning) {
  // Both programs are required even for the decode cases, which start no simulator.
  TAVO_SKIP_UNLESS(::tavo::testing::ArePrograms({TAVO_CLI_EXE, TAVO_SIM_EXE}),
                   "tavo or tavo-sim is not built");
  const WarningCase& c = GetParam();
  ScratchFolder dir("tavo-placement");
  ASSERT_FALSE(dir.Path().empty());
  const fs::path file = dir.Path() / "program.mot";
  WriteText(file, c.text);
  std::vector<std::string> argv = {TAVO_CLI_EXE, c.command, "--chip", c.chip};
  // Declared after `dir`, so it is destroyed first: the simulator goes before the folder that
  // holds its flash.bin, and it lives until the command has finished.
  std::optional<Simulator> sim;
  if (c.command == "write") {
    sim.emplace(TAVO_SIM_EXE, c.chip, dir.Path() / "flash.bin");
    ASSERT_TRUE(sim->Ok()) << "tavo-sim did not start";
    argv.insert(argv.end(), {"--port", sim->Url()});
  } else {
    argv.insert(argv.end(), {"-o", (dir.Path() / "image.bin").string()});
  }
  argv.push_back(file.string());
  const Outcome r = RunCommand(Command{argv}, 60s);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  EXPECT_EQ(FirstLines(r.out, c.out.size()), c.out) << r.out;
  // The comparison below asks for one line more than expected, so an extra warning makes the lists
  // differ instead of going unnoticed.
  std::vector<std::string> err;
  // Taken by value because the placeholder is replaced in the copy; the case itself is const.
  for (std::string line : c.err) {
    if (const size_t at = line.find("FILE"); at != std::string::npos) {
      line.replace(at, 4, file.string());
    }
    err.push_back(line);
  }
  // And nothing else on standard error.
  EXPECT_EQ(FirstLines(r.err, err.size() + 1), err) << r.err;
}

// The sizes show which records count. An empty record at 0x1000 still sets the start: with four
// bytes at 0x1010 the image is 0x1014 - 0x1000 = 20 bytes. Joined files give 4 bytes, not 8, as
// the second copy is left out. On the 7206, 0x20000000 counts as the chip's start and brings no
// warning. In the refused file the first record ends at 0x1001 and the second starts at 0, so only
// the error is printed, on standard output, though the first record alone would have earned a
// warning.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementWarningTest,
    ::testing::Values(
        WarningCase{
            "DecodeAtZero", "decode", "1653", kAtZero, 0, {"S1ファイル解析完了", "4 bytes"}, {}},
        WarningCase{"DecodeAt1000",
                    "decode",
                    "1653",
                    kAt1000,
                    0,
                    {"S1ファイル解析完了", "4 bytes"},
                    {kStartWarning}},
        WarningCase{"DecodeEmptyRecordFirst",
                    "decode",
                    "1653",
                    Record('1', 0x1000) + Record('1', 0x1010, {1, 2, 3, 4}) + Record('9', 0),
                    0,
                    {"S1ファイル解析完了", "20 bytes"},
                    {kStartWarning}},
        WarningCase{"DecodeJoined",
                    "decode",
                    "3052",
                    kAt1000 + kAt1000,
                    0,
                    {"S1ファイル解析完了", "4 bytes"},
                    {kStartWarning, kJoinedWarning}},
        WarningCase{"DecodeJoinedAtZero",
                    "decode",
                    "3052",
                    kAtZero + kAtZero,
                    0,
                    {"S1ファイル解析完了", "4 bytes"},
                    {kJoinedWarning}},
        WarningCase{"DecodeFoldedToZero",
                    "decode",
                    "7206",
                    Record('3', 0x20000000, {1, 2, 3, 4}) + Record('7', 0),
                    0,
                    {"S3ファイル解析完了", "4 bytes"},
                    {}},
        WarningCase{"DecodeByteOrderMarkAndCrLineEnds",
                    "decode",
                    "1653",
                    "\xEF\xBB\xBF" + Record('1', 0, {1}) + "\r" + Record('1', 1, {2}) + "\r" +
                        Record('9', 0) + "\r",
                    0,
                    {"S1ファイル解析完了", "2 bytes"},
                    {}},
        WarningCase{"RefusedFileHasNoWarning",
                    "decode",
                    "1653",
                    Record('1', 0x1000, {1}) + Record('1', 0x0000, {2}) + Record('9', 0),
                    1,
                    {"Line 2: address below the end of the previous record"},
                    {}},
        WarningCase{"WriteAt1000", "write", "1653", kAt1000, 0, {}, {kStartWarning}},
        WarningCase{"WriteJoined", "write", "1657", kAtZero + kAtZero, 0, {}, {kJoinedWarning}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavo::install_testing
