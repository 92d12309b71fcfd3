/*
 * Lists serial ports from made-up dev and sysfs trees, so the results do not depend on the
 * adapters plugged in. ListSerialPorts gathers paths, COM names, access, driver and timer into a
 * PortListing, and PortListingText turns that into the printed words. The tests cover the
 * gathering with a port map, both steps together without one, and the text alone from a listing
 * filled in by hand.
 */
#include "platform/port_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/support/scratch_folder.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;

TEST(PortList, ByIdNamesFirstWithTheComNameEachStandsFor) {
  const fs::path root = ::tavo::testing::NewScratchFolder("tavo-list");
  fs::create_directories(root / "dev/serial/by-id");
  for (const char* n : {"ttyUSB0", "ttyUSB1"}) std::ofstream(root / "dev" / n);
  // The target is relative to the link's own folder: two levels up from dev/serial/by-id is dev,
  // which gives dev/ttyUSB1.
  fs::create_symlink("../../ttyUSB1", root / "dev/serial/by-id/usb-Grey-if00");
  const std::string dev = (root / "dev").string();
  // The file name passed here comes back in the listing with the line number of the entry, as in
  // "comports.conf:1" for COM2.
  const PortMapParseResult parsed = ParsePortMap(
      "COM2 = " + dev + "/serial/by-id/usb-Grey-if00\nCOM3 = rfc2217://10.0.0.5:4001\n",
      "comports.conf");
  ASSERT_TRUE(parsed.ok) << parsed.error;

  const PortListing l = ListSerialPorts(&parsed.map, dev, (root / "sys").string());
  // One by-id link and two nodes make three entries: the link does not hide the node it points to.
  // The indexing below relies on this count.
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

// A bridge at the default 16 ms, one already at 1 ms and an ACM device without
// a timer, as sysfs shows them; the output is what `tavo ports` prints.
TEST(PortList, ShowsTheDriverAndTheLatencyTimerAndTheRuleThatLowersIt) {
  const fs::path root = ::tavo::testing::NewScratchFolder("tavo-latency");
  const fs::path sys = root / "sys";
  fs::create_directories(root / "dev");
  fs::create_directories(sys / "bus/usb-serial/drivers/ftdi_sio");
  fs::create_directories(sys / "bus/usb/drivers/cdc_acm");
  // Builds one device the way sysfs links it: class/tty/NAME/device leads to the device folder,
  // whose driver link ends in the driver's name. A null timer leaves out the latency_timer file.
  auto device = [&](const std::string& name, const std::string& subsystem,
                    const std::string& driver, const char* timer) {
    std::ofstream(root / "dev" / name);
    const fs::path dir = sys / "devices/usb1" / name;
    fs::create_directories(dir);
    fs::create_directory_symlink(sys / "bus" / subsystem, dir / "subsystem");
    fs::create_directory_symlink(sys / "bus" / subsystem / "drivers" / driver, dir / "driver");
    if (timer) std::ofstream(dir / "latency_timer") << timer;
    fs::create_directories(sys / "class/tty" / name);
    fs::create_directory_symlink(dir, sys / "class/tty" / name / "device");
  };
  device("ttyUSB0", "usb-serial", "ftdi_sio", "16\n");
  device("ttyUSB1", "usb-serial", "ftdi_sio", "1\n");
  // Without a timer file the driver line ends after the driver's name, with no latency shown.
  device("ttyACM0", "usb", "cdc_acm", nullptr);
  const std::string dev = (root / "dev").string();

  // With no port map the nodes get default names in listing order, the USB nodes before the ACM
  // one: COM1, COM2, COM3.
  const std::string text = PortListingText(ListSerialPorts(nullptr, dev, sys.string()));
  // The udev advice appears under ttyUSB0 only: its timer is at 16 ms, while ttyUSB1 already has 1
  // ms and ttyACM0 has none.
  const std::string expected =
      dev +
      "/ttyUSB0\n"
      "    COM1 (default)\n"
      "    access: ok\n"
      "    driver: ftdi_sio, latency timer: 16 ms\n"
      "    The adapter holds every answer up to 16 ms. tavo asks it for 1 ms at each\n"
      "    opening; a udev rule sets 1 ms whenever it is plugged in, for every program:\n"
      "      echo 'ACTION==\"add\", SUBSYSTEM==\"usb-serial\", DRIVER==\"ftdi_sio\", "
      "ATTR{latency_timer}=\"1\"' | sudo tee /etc/udev/rules.d/99-tavo-low-latency.rules\n"
      "      sudo udevadm control --reload-rules && sudo udevadm trigger --action=add "
      "--subsystem-match=usb-serial\n" +
      dev +
      "/ttyUSB1\n"
      "    COM2 (default)\n"
      "    access: ok\n"
      "    driver: ftdi_sio, latency timer: 1 ms\n" +
      dev +
      "/ttyACM0\n"
      "    COM3 (default)\n"
      "    access: ok\n"
      "    driver: cdc_acm\n";
  EXPECT_EQ(text, expected);
  fs::remove_all(root);
}

// What the system knows comes in the listing; the words are the same on
// every system (here a Windows listing: a registry name, a timer from the
// driver's parameters, the advice once for all ports).
TEST(PortList, TheTextOfAnotherSystemsListingIsInTheSameWords) {
  SerialPortInfo bridge;
  // Path and device differ here, so the heading shows both with an arrow; the second port has them
  // equal and shows the path once.
  bridge.path = "\\\\.\\COM5";
  bridge.device = "\\Device\\VCP0";
  bridge.coms = {"COM2 (comports.conf:1)", "COM5 (default)"};
  bridge.access = "ok";
  bridge.driver = "FTDI";
  // The 16 ms are printed, but the udev advice does not follow from the number alone: here the
  // only advice is the note, printed once after the devices.
  bridge.latencyTimerMs = 16;
  // No COM names and no driver are set: the first gives "no COM name", the second drops the driver
  // line altogether.
  SerialPortInfo plain;
  plain.path = plain.device = "\\\\.\\COM1";
  plain.access = "ok";
  PortListing listing;
  listing.devices = {bridge, plain};
  listing.note = "Set the latency timer in Device Manager.\n";
  listing.otherComs = {"COM3  rfc2217://10.0.0.5:4001  (comports.conf:2)"};
  EXPECT_EQ(PortListingText(listing),
            "\\\\.\\COM5 -> \\Device\\VCP0\n"
            "    COM2 (comports.conf:1), COM5 (default)\n"
            "    access: ok\n"
            "    driver: FTDI, latency timer: 16 ms\n"
            "\\\\.\\COM1\n"
            "    no COM name\n"
            "    access: ok\n"
            "Set the latency timer in Device Manager.\n"
            "COM3  rfc2217://10.0.0.5:4001  (comports.conf:2)\n");
  // An empty listing still gives a sentence rather than empty output.
  EXPECT_EQ(PortListingText({}), "No serial devices found.\n");
}

TEST(PortList, AccessNoteNamesWhatIsWrong) {
  EXPECT_EQ(AccessNote("/dev/null"), "ok");
  // Compared with strerror rather than fixed words, because the text for ENOENT belongs to the C
  // library.
  EXPECT_EQ(AccessNote("/nonexistent/tty"), std::strerror(ENOENT));
}

}  // namespace
}  // namespace tavo
