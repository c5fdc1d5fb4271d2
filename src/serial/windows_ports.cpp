// The facts the port list is built from, as Windows keeps them: the present
// devices of the "Ports" device class, each with its "PortName" registry
// value, friendly name and instance identifier (SetupAPI).
#include <windows.h>
// windows.h first: setupapi.h builds on its types.
#include <setupapi.h>

#include <new>
#include <vector>

#include "serial/serial_channel.h"
#include "serial/system_ports.h"
#include "serial/win_port.h"

namespace halv {
namespace {

constexpr const wchar_t* kPortsClassName = L"Ports";
constexpr const wchar_t* kPortNameValue = L"PortName";
// A "PortName" longer than this is no COM port name; friendly names and
// instance identifiers are kept to what the list shows.
constexpr DWORD kPortNameChars = 64;
constexpr DWORD kTextChars = 256;
// A friendly name given to the system fits in 64 bytes with its zero.
constexpr size_t kFriendlyNameBytes = 64;

// What a forced probe takes as a port that is there: held by another program
// (access denied, sharing violation), or a device that is not answering
// (device not functioning, semaphore time-out).
constexpr int32_t kPresentRefusals[] = {kPortBusy, kPortNoPermission,
                                        -static_cast<int32_t>(ERROR_GEN_FAILURE),
                                        -static_cast<int32_t>(ERROR_SEM_TIMEOUT)};

std::string Utf8(const wchar_t* text) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return std::string();
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
  out.resize(static_cast<size_t>(bytes) - 1);
  return out;
}

std::wstring Wide(const std::string& text) {
  const int chars = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  if (chars <= 1) return std::wstring();
  std::wstring out(static_cast<size_t>(chars), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), chars);
  out.resize(static_cast<size_t>(chars) - 1);
  return out;
}

// The first class identifier of the "Ports" class; false when there is none.
bool PortsClass(GUID* guid) {
  DWORD count = 0;
  SetupDiClassGuidsFromNameW(kPortsClassName, nullptr, 0, &count);
  if (count == 0) return false;
  std::vector<GUID> guids(count);
  if (!SetupDiClassGuidsFromNameW(kPortsClassName, guids.data(), count, &count) || count == 0)
    return false;
  *guid = guids[0];
  return true;
}

// The "PortName" of the device's registry key; empty when it has none or
// it is longer than any COM port name.
std::string ReadPortName(HDEVINFO set, SP_DEVINFO_DATA* device) {
  const HKEY key = SetupDiOpenDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key == INVALID_HANDLE_VALUE) return std::string();
  wchar_t value[kPortNameChars + 1] = {};
  DWORD type = 0;
  DWORD bytes = kPortNameChars * sizeof(wchar_t);
  const LONG rc =
      RegQueryValueExW(key, kPortNameValue, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return std::string();
  value[kPortNameChars] = L'\0';
  return Utf8(value);
}

std::string ReadFriendlyName(HDEVINFO set, SP_DEVINFO_DATA* device) {
  wchar_t name[kTextChars + 1] = {};
  if (!SetupDiGetDeviceRegistryPropertyW(set, device, SPDRP_FRIENDLYNAME, nullptr,
                                         reinterpret_cast<BYTE*>(name),
                                         kTextChars * sizeof(wchar_t), nullptr))
    return std::string();
  return Utf8(name);
}

std::string ReadInstanceId(HDEVINFO set, SP_DEVINFO_DATA* device) {
  wchar_t id[kTextChars + 1] = {};
  if (!SetupDiGetDeviceInstanceIdW(set, device, id, kTextChars, nullptr)) return std::string();
  return Utf8(id);
}

// The present devices of the "Ports" class. False with a log line when the
// class or its device set cannot be had.
bool ReadPortDevices(DiagLog* log, std::vector<PortDevice>* devices) {
  GUID ports{};
  if (!PortsClass(&ports)) {
    LogMessage(log, kLogError, kSerialTag, "CommPortEnum found no \"Ports\" device class");
    return false;
  }
  const HDEVINFO set = SetupDiGetClassDevsW(&ports, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) {
    LogMessage(log, kLogError, kSerialTag, "CommPortEnum could not list the ports (error %d)",
               static_cast<int>(GetLastError()));
    return false;
  }
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
    PortDevice d;
    d.port_name_value = ReadPortName(set, &device);
    d.friendly_name = ReadFriendlyName(set, &device);
    d.instance_id = ReadInstanceId(set, &device);
    devices->push_back(std::move(d));
  }
  SetupDiDestroyDeviceInfoList(set);
  return true;
}

}  // namespace

int32_t ReadSystemPorts(const PortSources& sources, DiagLog* log, std::vector<SystemPort>* ports) {
  std::vector<PortDevice> system_devices;
  const std::vector<PortDevice>* devices = sources.port_devices;
  try {
    if (devices == nullptr) {
      // No class or no device set: an empty list, and no probe unless asked.
      if (!ReadPortDevices(log, &system_devices)) return 0;
      devices = &system_devices;
    }
    int32_t found = 0;
    for (const PortDevice& device : *devices) {
      SystemPort port;
      if (!SystemPortFromDevice(device, &port)) {
        LogMessage(log, kLogDetail, kSerialTag,
                   "CommPortEnum skipped a device without a COM port name (\"%.40s\")",
                   device.port_name_value.c_str());
        continue;
      }
      ports->push_back(std::move(port));
      ++found;
    }
    return found;
  } catch (const std::bad_alloc&) {
    return kSerialNoMemory;
  }
}

// Windows keeps no stable names beside the COM names, which stay with a port.
StableNames ReadStableNames(const PortSources&, DiagLog*) {
  return StableNames();
}

std::string SystemDevicePath(const PortSources&, std::string_view name) {
  return WinDevicePath(std::string(name).c_str());
}

int32_t OpenSystemPort(const char* path, std::unique_ptr<Port>* port) {
  return OpenWinPort(path, port);
}

std::vector<ProbeRange> SystemProbeRanges() {
  return {{"COM", 1, 16}};
}

bool OpenRefusalShowsPort(int32_t open_result) {
  for (const int32_t present : kPresentRefusals) {
    if (open_result == present) return true;
  }
  return false;
}

void RenameSystemPort(const SystemPort& port, const std::string& friendly_name, DiagLog* log) {
  if (port.friendly_name.view() == friendly_name || port.instance_id.view().empty()) return;
  if (friendly_name.size() >= kFriendlyNameBytes) {
    LogMessage(log, kLogDetail, kSerialTag, "CommPortEnum left the name of %s: too long",
               port.port_name.c_str());
    return;
  }
  const HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
  if (set == INVALID_HANDLE_VALUE) return;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  const std::wstring id = Wide(std::string(port.instance_id.view()));
  const std::wstring name = Wide(friendly_name);
  if (!SetupDiOpenDeviceInfoW(set, id.c_str(), nullptr, 0, &device) ||
      !SetupDiSetDeviceRegistryPropertyW(set, &device, SPDRP_FRIENDLYNAME,
                                         reinterpret_cast<const BYTE*>(name.c_str()),
                                         static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t)))) {
    // Renaming needs an administrator; the list shows the new name anyway.
    LogMessage(log, kLogDetail, kSerialTag, "CommPortEnum could not rename %s (error %d)",
               port.port_name.c_str(), static_cast<int>(GetLastError()));
  }
  SetupDiDestroyDeviceInfoList(set);
}

bool SystemModemManagerRuns(DiagLog*) {
  return false;
}

}  // namespace halv
