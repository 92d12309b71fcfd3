/*
 * Checks how text that maps COM names to devices is parsed, how a name is then resolved, where the
 * map file is looked for and which devices stand in by default. ParsePortMap gives either entries
 * in file order or an error that starts with file and line; its map goes on to ResolvePortName
 * together with a list of present devices. No board is needed: texts and device lists are
 * literals, and the device scan runs over a scratch folder.
 */
#include "platform/port_map.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/scratch_folder.h"

namespace tavo {
namespace {

TEST(PortMap, ParsesLinesCommentsAndBlankLines) {
  const PortMapParseResult r = ParsePortMap(
      "# boards on this desk\n"
      "\n"
      "COM1 = /dev/ttyUSB0\n"
      "  com2=/dev/serial/by-id/usb-X-if00-port0   # the grey adapter\n"
      "COM3 = rfc2217://127.0.0.1:4001\r\n",
      "comports.conf");
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.map.entries.size(), 3u);
  // The name is accepted indented and in lower case, and the trailing comment and the spaces
  // before it are no part of the target.
  EXPECT_EQ(r.map.entries[1].com, 2);
  EXPECT_EQ(r.map.entries[1].target, "/dev/serial/by-id/usb-X-if00-port0");
  EXPECT_EQ(r.map.entries[2].target, "rfc2217://127.0.0.1:4001");
  EXPECT_EQ(r.map.entries[2].line, 5);
}

TEST(PortMap, TakesAByteOrderMarkAndEveryKindOfLineEnd) {
  // The mark is a literal of its own because a hex escape takes every hex digit that follows:
  // joined to COM1, \xBF would swallow the C.
  const PortMapParseResult r = ParsePortMap(
      "\xEF\xBB\xBF"
      "COM1 = /dev/ttyUSB0\rCOM2 = /dev/ttyUSB1\r\nCOM3 = rfc2217://[::1]:65535\n\rCOM4 = /dev/x",
      "c.conf");
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.map.entries.size(), 4u);
  EXPECT_EQ(r.map.entries[0].target, "/dev/ttyUSB0");
  EXPECT_EQ(r.map.entries[1].line, 2);
  EXPECT_EQ(r.map.entries[2].line, 3);
  EXPECT_EQ(r.map.entries[3].line, 5);  // LF then CR: an empty line between
}

struct BadLine {
  const char* text;
  // Only the start of the expected message, so a case may stop before the full wording ends.
  const char* error;
};

TEST(PortMap, MalformedLineNamesTheFileAndLine) {
  const BadLine cases[] = {
      {"COM1 = /dev/ttyUSB0\nCOM2 /dev/ttyUSB1\n", "/etc/x.conf:2: expected 'COMn = device'"},
      {"COM7 = /dev/ttyUSB0\n", "/etc/x.conf:1: 'COM7' is not one of COM1 to COM6"},
      {"COM1 = ttyUSB0\n", "/etc/x.conf:1: 'ttyUSB0' is neither a device path"},
      {"COM1 = /dev/a\nCOM1 = /dev/b\n", "/etc/x.conf:2: COM1 is mapped twice"},
      // Control bytes and bytes past ASCII are shown, not sent to the terminal.
      {"COM1 \x1B[2J\xFF/dev/a\n",
       "/etc/x.conf:1: expected 'COMn = device', found 'COM1 "
       "\\x1B[2J\\xFF/dev/a'"},
      {"CO\tM1 = /dev/a\n", "/etc/x.conf:1: 'CO\\x09M1' is not one of COM1 to COM6"},
      // Lone CRs end lines: the bad one is the third.
      {"# a\rCOM1 = /dev/a\rCOM9 = /dev/b\r", "/etc/x.conf:3: 'COM9' is not one"},
      {"COM3 = rfc2217://labpc\n", "/etc/x.conf:1: 'rfc2217://labpc' is no rfc2217://host:port"},
      {"COM3 = rfc2217://labpc:65536\n", "/etc/x.conf:1: 'rfc2217://labpc:65536' is no"},
      {"COM3 = rfc2217://:4001\n", "/etc/x.conf:1: 'rfc2217://:4001' is no"},
  };
  for (const BadLine& c : cases) {
    const PortMapParseResult r = ParsePortMap(c.text, "/etc/x.conf");
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_TRUE(r.error.starts_with(c.error)) << r.error;
  }
}

TEST(PortMap, ResolvesThroughTheMapThenTheDefaultsThenAsGiven) {
  const PortMapParseResult parsed = ParsePortMap("COM2 = rfc2217://host:7000\n", "c.conf");
  const std::vector<std::string> present{"/dev/ttyUSB0", "/dev/ttyACM0"};

  PortResolution r = ResolvePortName("COM2", &parsed.map, present);
  EXPECT_EQ(r.target, "rfc2217://host:7000");
  EXPECT_EQ(r.origin, "c.conf:1");

  // COM1 has no line in the map and takes the first present device. COM3 below fails, as only two
  // devices are present.
  r = ResolvePortName("COM1", &parsed.map, present);
  EXPECT_EQ(r.target, "/dev/ttyUSB0");
  EXPECT_EQ(r.origin, "default");

  r = ResolvePortName("COM3", &parsed.map, present);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("COM3 has no line in comports.conf"), std::string::npos);

  // A device path is taken as given: it needs neither a map nor a place in the list of present
  // devices.
  r = ResolvePortName("/dev/pts/4", nullptr, {});
  EXPECT_EQ(r.target, "/dev/pts/4");

  EXPECT_FALSE(ResolvePortName("LPT1", nullptr, present).ok);
  // A network port given by hand is held to the same rule as in the file.
  r = ResolvePortName("rfc2217://labpc", nullptr, present);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("is no rfc2217://host:port URL"), std::string::npos) << r.error;
  EXPECT_TRUE(ResolvePortName("rfc2217://labpc:4001", nullptr, present).ok);
}

TEST(PortMap, SearchesBesideTheExecutableThenTheUserConfiguration) {
  EXPECT_EQ(PortMapSearchPaths("/opt/b/", "/x", "/home/u"),
            (std::vector<std::string>{"/opt/b/comports.conf", "/x/tavo/comports.conf"}));
  // Without a configuration folder, .config under the home folder takes its place.
  EXPECT_EQ(
      PortMapSearchPaths("/opt/b/", nullptr, "/home/u"),
      (std::vector<std::string>{"/opt/b/comports.conf", "/home/u/.config/tavo/comports.conf"}));
}

TEST(PortMap, DefaultOrderIsUsbThenAcmThenOnBoardPortsWithHardware) {
  namespace fs = std::filesystem;
  const fs::path root = ::tavo::testing::NewScratchFolder("tavo-devs");
  fs::create_directories(root / "dev");
  // ttyUSB10 is made before ttyUSB2 and also sorts before it as text, so the expected order needs
  // a comparison by number. tty0 and null must not be listed.
  for (const char* n : {"ttyS0", "ttyS1", "ttyACM0", "ttyUSB10", "ttyUSB2", "tty0", "null"}) {
    std::ofstream(root / "dev" / n);
  }
  // ttyS1 has type 0, which marks a port without hardware, so only ttyS0 is expected. The USB and
  // ACM names get no entry here and are listed all the same.
  for (auto [n, type] : {std::pair{"ttyS0", "4"}, std::pair{"ttyS1", "0"}}) {
    fs::create_directories(root / "sys/class/tty" / n);
    std::ofstream(root / "sys/class/tty" / n / "type") << type << "\n";
  }
  const std::string dev = (root / "dev").string();
  EXPECT_EQ(DefaultSerialDevices(dev, (root / "sys").string()),
            (std::vector<std::string>{dev + "/ttyUSB2", dev + "/ttyUSB10", dev + "/ttyACM0",
                                      dev + "/ttyS0"}));
  fs::remove_all(root);
}

}  // namespace
}  // namespace tavo
