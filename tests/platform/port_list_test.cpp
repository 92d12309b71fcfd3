#include "platform/port_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace tavo {
namespace {

namespace fs = std::filesystem;

TEST(PortList, ByIdNamesFirstWithTheComNameEachStandsFor) {
  const fs::path root = fs::temp_directory_path() / ("tavo-list-" + std::to_string(getpid()));
  fs::create_directories(root / "dev/serial/by-id");
  for (const char* n : {"ttyUSB0", "ttyUSB1"}) std::ofstream(root / "dev" / n);
  fs::create_symlink("../../ttyUSB1", root / "dev/serial/by-id/usb-Grey-if00");
  const std::string dev = (root / "dev").string();
  const PortMapParseResult parsed = ParsePortMap(
      "COM2 = " + dev + "/serial/by-id/usb-Grey-if00\nCOM3 = rfc2217://10.0.0.5:4001\n",
      "comports.conf");
  ASSERT_TRUE(parsed.ok) << parsed.error;

  const PortListing l = ListSerialPorts(&parsed.map, dev, (root / "sys").string());
  ASSERT_EQ(l.devices.size(), 3u);
  EXPECT_EQ(l.devices[0].path, dev + "/serial/by-id/usb-Grey-if00");
  EXPECT_EQ(l.devices[0].device, fs::canonical(root / "dev/ttyUSB1").string());
  EXPECT_EQ(l.devices[0].coms, (std::vector<std::string>{"COM2 (comports.conf:1)"}));
  EXPECT_EQ(l.devices[1].coms, (std::vector<std::string>{"COM1 (default)"}));
  // The node behind COM2's by-id name is listed without repeating COM2.
  EXPECT_TRUE(l.devices[2].coms.empty());
  EXPECT_EQ(l.devices[0].access, "ok");
  EXPECT_EQ(l.otherComs,
            (std::vector<std::string>{"COM3  rfc2217://10.0.0.5:4001  (comports.conf:2)"}));
  fs::remove_all(root);
}

TEST(PortList, AccessNoteNamesWhatIsWrong) {
  EXPECT_EQ(AccessNote("/dev/null"), "ok");
  EXPECT_EQ(AccessNote("/nonexistent/tty"), std::strerror(ENOENT));
}

}  // namespace
}  // namespace tavo
