#include "platform/stop_requests.h"

namespace tavo {

std::string DumpEventName(unsigned long pid) {
  return "Local\\tavo-sim-dump-" + std::to_string(pid);
}

}  // namespace tavo
