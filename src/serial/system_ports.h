// Where the port list's facts come from: the serial ports the operating
// system reports, how a port of a name is opened, which names a forced probe
// tries. Each system answers in a file of its own (linux_ports.cpp,
// windows_ports.cpp); the list itself (port_enum.cpp) is the same on all.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "log/diag_log.h"
#include "serial/fixed_text.h"
#include "serial/port.h"

namespace halv {

// A serial port as the system reports it.
struct SystemPort {
  std::string port_name;        // the name to open: ttyUSB0, COM5
  int32_t port_number = 0;      // the port's number: 0 of ttyUSB0, 5 of COM5
  FixedText<65> friendly_name;  // "FT232R USB UART (ttyUSB0)"; empty without one
  FixedText<65> instance_id;    // "USB\VID_0403&PID_6001\A50285BI"; empty if not USB
};

// A device of the system's "Ports" class, as the system's device list
// gives it: the "PortName" value of its registry key, its friendly name and
// its instance identifier (each empty when the system has none).
struct PortDevice {
  std::string port_name_value;
  std::string friendly_name;
  std::string instance_id;
};

// Opens the port at a device path for exclusive use, as DSOpen does: 1 with
// the port stored, or a negative port error (-5 when another opener holds it).
using PortOpener = int32_t (*)(const char* path, std::unique_ptr<Port>* port);

// Where the facts about ports come from. The defaults are the running
// system's; tests point the roots at fixture trees or hand in the devices.
struct PortSources {
  std::string sysfs_root = "/sys";
  std::string dev_root = "/dev";
  // Device paths listed after the found ports, each as its own name.
  std::vector<std::string> named_ports;
  PortOpener open_port = nullptr;  // null: the system's opener
  // The "Ports" class devices to list in place of the system's (where the
  // system keeps such a class); null asks the system.
  const std::vector<PortDevice>* port_devices = nullptr;
};

// Appends the serial ports the system reports. Returns the number appended,
// -1 when the system cannot tell (the caller probes instead), or -60 without
// memory.
int32_t ReadSystemPorts(const PortSources& sources, DiagLog* log, std::vector<SystemPort>* ports);

// The stable names of ports, where the system keeps them (Linux: the by-id
// links, which hold the adapter's maker, product and serial number).
using StableNames = std::map<std::string, std::string>;
StableNames ReadStableNames(const PortSources& sources, DiagLog* log);

// The path that opens the port of that name ("ttyUSB0" is /dev/ttyUSB0; a
// Windows COM name is opened as it stands).
std::string SystemDevicePath(const PortSources& sources, std::string_view name);

// The system's opener of comm ports.
int32_t OpenSystemPort(const char* path, std::unique_ptr<Port>* port);

// The names a forced probe tries, in order: base followed by each number
// from first to last.
struct ProbeRange {
  const char* base;
  int first;
  int last;
};
std::vector<ProbeRange> SystemProbeRanges();

// Whether a refused open still shows a port that is there (held by another
// program, not open to this user, or not answering), for the forced probe.
bool OpenRefusalShowsPort(int32_t open_result);

// Gives the maker's adapter its new friendly name in the system's own device
// list, so that other programs show the same name. A refusal is ignored;
// systems without such a list have nothing to do.
void RenameSystemPort(const SystemPort& port, const std::string& friendly_name, DiagLog* log);

// Whether ModemManager, which probes modem-like ports with AT commands, runs
// (only Linux has it).
bool SystemModemManagerRuns(DiagLog* log);

// The facts of one "Ports" class device: false when its "PortName" is not a
// COM port name ("COM" and a digit after it, the number starting there).
bool SystemPortFromDevice(const PortDevice& device, SystemPort* port);

// The number of a COM port name ("COM12" gives 12); -1 for any other name.
int32_t ComPortNumber(std::string_view port_name_value);

// The number at the end of a port name; -1 when it has none or it is too big.
int32_t TrailingPortNumber(std::string_view name);

// The longest prefix of text within max bytes that does not split a UTF-8
// sequence, so a cut text stays printable.
size_t Utf8CutLength(std::string_view text, size_t max);

}  // namespace halv
