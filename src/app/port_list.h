// The comm ports both front ends offer: the system's ports, then the ports
// named in the environment variable HALVBSL_PORTS (device paths separated by
// ":", on Windows by ";" as in PATH), which the enumeration cannot see (a
// by-id link, a pseudo-terminal, a simulator's link).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "log/diag_log.h"
#include "serial/port_enum.h"

namespace halv {

inline constexpr const char* kNamedPortsVariable = "HALVBSL_PORTS";

// What separates the paths of HALVBSL_PORTS: the system's own separator of
// PATH, as a Windows path holds ':' after its drive letter.
#ifdef _WIN32
inline constexpr char kNamedPortsSeparator = ';';
#else
inline constexpr char kNamedPortsSeparator = ':';
#endif

// The paths in a HALVBSL_PORTS value; empty pieces are skipped.
std::vector<std::string> SplitNamedPorts(const char* value);

// Fills up to `capacity` entries with the system's ports followed by those of
// HALVBSL_PORTS and stores the number filled in *count; returns the
// enumeration's result (negative on failure).
int32_t ListCommPorts(DiagLog* log, PortEntry* entries, int32_t capacity, int32_t* count,
                      bool force_all);

}  // namespace halv
