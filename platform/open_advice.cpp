/*
 * Words the network advice and the short reasons, and decides whether another writer holds a port.
 * Network failures are told apart by phrases in the error text, so a change to the wording of
 * those errors changes the answers given here.
 */
#include "platform/open_advice.h"

#include "platform/comm/rfc2217_port.h"

// What the advice says alike on every system.
namespace tavo {

namespace {

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

std::string NetworkServerAdvice(const std::string& target, const std::string& error) {
  // The phrase must match letter for letter, case included; otherwise the user is told that
  // nothing serves the target.
  if (Contains(error, "the server closed the connection")) {
    return "  The server at " + target + " took the connection and closed it:\n" +
           "  it serves another client (a second writer, a terminal program), or it\n"
           "  is no RFC 2217 server. End the other client and try again; keep ser2net's\n"
           "  'kickolduser' off, so that a new connection never ends a write.\n";
  }
  return "  Nothing serves " + target + ".\n" +
         "  Check that the serial server runs on that machine and listens there\n"
         "  (ser2net: an accepter 'telnet(rfc2217),tcp,PORT'; tavo-sim: the URL it\n"
         "  printed as its first line), the host name, and that no firewall is in\n"
         "  the way.\n";
}

bool HeldByAnotherWriter(const PortResolution& where, const std::string& error) {
  // A resolved network port is judged by its error text alone. Device paths and names that did not
  // resolve go through ClassifyOpenFailure.
  if (where.ok && where.target.starts_with("rfc2217://")) {
    return Contains(error, kAnotherWriterHasIt);
  }
  return ClassifyOpenFailure(where, error) == OpenFailureKind::kBusy;
}

std::string_view OpenFailureReasonText(OpenFailureKind kind) {
  // There is no default case, so a compiler can warn when a new kind lacks its text; kOther leaves
  // the switch for the general words below.
  switch (kind) {
    case OpenFailureKind::kUnresolved:
      return "stands for no device";
    case OpenFailureKind::kMissing:
      return "not there";
    case OpenFailureKind::kPermission:
      return "permission denied";
    case OpenFailureKind::kBusy:
      return "busy";
    case OpenFailureKind::kNetwork:
      return "no server answers";
    case OpenFailureKind::kNotSerial:
      return "not a serial device";
    case OpenFailureKind::kNoHardware:
      return "no hardware behind it";
    case OpenFailureKind::kOther:
      break;
  }
  return "cannot open";
}

}  // namespace tavo
