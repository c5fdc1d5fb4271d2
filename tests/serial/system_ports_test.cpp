// The port list's facts that every system shares: the "Ports" class devices
// as Windows reports them, turned into ports; and, in the Windows build, the
// whole list from such devices with the system's probe of COM1 to COM16.
#include "serial/system_ports.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "serial/port_enum.h"

namespace halv {
namespace {

TEST(ComPortNumber, TakesTheNumberAfterCom) {
  const struct {
    const char* value;
    int32_t number;
  } cases[] = {
      {"COM1", 1}, {"COM10", 10}, {"COM256", 256},       {"COM3x", 3},
      {"COM", -1}, {"COMx1", -1}, {"com3", -1},          {"LPT1", -1},
      {"", -1},    {" COM3", -1}, {"COM1234567890", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ComPortNumber(c.value), c.number) << c.value;
}

TEST(SystemPortFromDevice, KeepsTheFactsOfACOMPortAndRefusesOthers) {
  SystemPort port;
  ASSERT_TRUE(SystemPortFromDevice(
      {"COM7", "USB Serial Port (COM7)", "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000"}, &port));
  EXPECT_EQ(port.port_name, "COM7");
  EXPECT_EQ(port.port_number, 7);
  EXPECT_EQ(port.friendly_name.view(), "USB Serial Port (COM7)");
  EXPECT_EQ(port.instance_id.view(), "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000");

  EXPECT_FALSE(SystemPortFromDevice({"LPT1", "Printer Port (LPT1)", ""}, &port));
  EXPECT_FALSE(SystemPortFromDevice({"", "No port name", ""}, &port));
}

TEST(SystemPortFromDevice, LongFriendlyNamesAreCutWithinTheirWidthOnACharacter) {
  SystemPort port;
  // "é" is two bytes: a cut at 64 bytes must not leave half of one.
  const std::string friendly = std::string(63, 'a') + "\xC3\xA9" + " (COM4)";
  ASSERT_TRUE(SystemPortFromDevice({"COM4", friendly, std::string(200, 'I')}, &port));
  EXPECT_EQ(port.friendly_name.view(), std::string(63, 'a'));
  EXPECT_EQ(port.instance_id.view(), std::string(64, 'I'));
}

#ifdef _WIN32
// The whole list on Windows from given "Ports" devices, with opens answered
// by a table: COM ports listed by number, named after their adapter, held
// ones marked busy, and the probe finding what the device list lacks.
std::map<std::string, int32_t> g_open_results;

int32_t TableOpen(const char* path, std::unique_ptr<Port>*) {
  const auto found = g_open_results.find(path);
  return found == g_open_results.end() ? kPortNoDevice : found->second;
}

struct WindowsListing {
  int32_t result = 0;
  std::vector<std::string> texts;
};

WindowsListing ListWindows(const std::vector<PortDevice>& devices, bool force) {
  PortSources sources;
  sources.port_devices = &devices;
  sources.open_port = TableOpen;
  PortEntry entries[kMaxPortEntries];
  int32_t count = kMaxPortEntries;
  WindowsListing l;
  l.result = CommPortEnum(nullptr, sources, entries, &count, force);
  for (int32_t i = 0; i < count; ++i) l.texts.push_back(entries[i].display_text);
  return l;
}

TEST(WindowsCommPortEnum, ListsTheDevicesByNumberWithTheirAdapterNames) {
  g_open_results = {
      {"\\\\.\\COM3", 1}, {"\\\\.\\COM4", kPortBusy}, {"\\\\.\\COM10", 1}, {"\\\\.\\COM5", 1}};
  const WindowsListing l = ListWindows(
      {{"COM10", "USB Serial Port (COM10)", "FTDIBUS\\VID_0403+PID_6001+A1\\0000"},
       {"COM3", "", ""},
       {"COM4", "Digi PKG-U (COM4)", "USB\\VID_0403&PID_6001\\X"},
       {"LPT1", "Printer Port (LPT1)", ""},
       {"COM5", "Halvard USB Serial (COM5)", "USB\\VID_1234&PID_8414\\HALVARD_PORTLINK[Site 2]"}},
      false);
  EXPECT_EQ(l.result, 4);
  EXPECT_EQ(l.texts, (std::vector<std::string>{
                         "COM3 Communications Port", "COM4 Halvard USB Rodo (busy)",
                         "COM5 QUORRIN USB Adapter [Site 2]", "COM10 USB Serial Port"}));
}

TEST(WindowsCommPortEnum, ForcedProbeTriesCom1To16AndTakesTheBusyErrors) {
  g_open_results = {{"\\\\.\\COM2", 1},    {"\\\\.\\COM7", kPortBusy},
                    {"\\\\.\\COM8", -31},   // device not functioning
                    {"\\\\.\\COM9", -121},  // semaphore time-out
                    {"\\\\.\\COM11", -87},  // any other error: no such port
                    {"\\\\.\\COM17", 1}};   // beyond the probe
  const WindowsListing l = ListWindows({}, true);
  EXPECT_EQ(l.result, 1);
  EXPECT_EQ(l.texts, (std::vector<std::string>{
                         "COM2 Communications Port", "COM7 Communications Port (busy)",
                         "COM8 Communications Port (busy)", "COM9 Communications Port (busy)"}));
  EXPECT_EQ(ListWindows({}, false).result, 0);
}
#endif

}  // namespace
}  // namespace halv
