// The facts the port list is built from, as Linux keeps them: the serial
// ports in sysfs' tty class and, for USB adapters, the USB device's strings
// and ids. Every attribute is read bounded; an odd or unreadable one is an
// empty fact, never a failure of the listing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "log/diag_log.h"
#include "serial/system_ports.h"

namespace halv {

// Appends the serial ports found under sysfs_root/class/tty to ports, in
// directory order. Returns the number appended, or -1 when the class folder
// cannot be read (no sysfs), or -60 without memory.
int32_t ReadSystemPorts(const std::string& sysfs_root, DiagLog* log,
                        std::vector<SystemPort>* ports);

// The stable names of ports: for each port under dev_root ("ttyUSB0"), the
// name of its link in dev_root/serial/by-id, which holds the adapter's maker,
// product and serial number. The first link in name order wins; a port
// without one has no entry.
StableNames ReadStableNames(const std::string& dev_root, DiagLog* log);

// Whether a process named ModemManager runs: the "comm" files of the numbered
// folders under proc_root ("/proc"). False when proc_root cannot be read.
bool ModemManagerProcessRuns(const std::string& proc_root, DiagLog* log);

}  // namespace halv
