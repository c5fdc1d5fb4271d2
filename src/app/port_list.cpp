/*
 * Splits the HALVBSL_PORTS value into device paths and passes them to the comm-port enumeration.
 */
#include "app/port_list.h"

#include <cstdlib>

namespace halv {

std::vector<std::string> SplitNamedPorts(const char* value) {
  std::vector<std::string> paths;
  if (value == nullptr) return paths;
  std::string piece;
  // The terminating '\0' also ends a piece, so the last path is kept; "a::b:" gives "a" and "b".
  for (const char* c = value;; ++c) {
    if (*c == kNamedPortsSeparator || *c == '\0') {
      if (!piece.empty()) paths.push_back(piece);
      piece.clear();
      if (*c == '\0') break;
    } else {
      piece.push_back(*c);
    }
  }
  return paths;
}

int32_t ListCommPorts(DiagLog* log, PortEntry* entries, int32_t capacity, int32_t* count,
                      bool force_all) {
  PortSources sources;
  sources.named_ports = SplitNamedPorts(getenv(kNamedPortsVariable));
  SerialChannel channel;
  channel.log = log;
  *count = capacity;
  // *count goes in holding the capacity and comes back holding the number filled.
  return CommPortEnum(&channel, sources, entries, count, force_all);
}

}  // namespace halv
