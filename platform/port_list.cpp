/*
 * Lays out a finished PortListing as text, a block for each device, then the note and the other
 * COM names.
 */
#include "platform/port_list.h"

namespace tavo {

std::string PortListingText(const PortListing& listing) {
  std::string out;
  if (listing.devices.empty()) out += "No serial devices found.\n";
  for (const SerialPortInfo& d : listing.devices) {
    std::string coms;
    for (const std::string& c : d.coms) coms += (coms.empty() ? "" : ", ") + c;
    out += d.path;
    if (d.device != d.path) out += " -> " + d.device;
    out += "\n    " + (coms.empty() ? std::string("no COM name") : coms) + "\n";
    out += "    access: " + d.access + "\n";
    // Either value brings the line: a timer of 16 without a driver gives "driver: unknown, latency
    // timer: 16 ms".
    if (!d.driver.empty() || d.latencyTimerMs) {
      out += "    driver: " + (d.driver.empty() ? std::string("unknown") : d.driver);
      if (d.latencyTimerMs) out += ", latency timer: " + std::to_string(*d.latencyTimerMs) + " ms";
      out += "\n";
    }
    // Added as it stands, like the note below, so a text that is not empty must bring its own line
    // ends.
    out += d.latencyAdvice;
  }
  out += listing.note;
  for (const std::string& other : listing.otherComs) out += other + "\n";
  return out;
}

}  // namespace tavo
