// The Windows backend: its names and error codes, and, when the test is given
// a COM port with the simulated Pumatic behind it (HALV_TEST_COM_PORT, set by
// tools/test-windows.sh under Wine), the real port: exclusive, configured,
// written, read with the first-byte time-out.
#include "serial/win_port.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "serial/clock.h"
#include "serial/serial_channel.h"
#include "support/temp_dir.h"

namespace halv {
namespace {

TEST(WinDevicePath, PrefixesNamesAndKeepsDevicePaths) {
  EXPECT_EQ(WinDevicePath("COM3"), "\\\\.\\COM3");
  EXPECT_EQ(WinDevicePath("COM12"), "\\\\.\\COM12");
  EXPECT_EQ(WinDevicePath("\\\\.\\COM12"), "\\\\.\\COM12");
  EXPECT_EQ(WinDevicePath(nullptr), "");
}

TEST(WinOpenError, MapsToThePortCodes) {
  const struct {
    uint32_t error;
    int32_t code;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, kPortNoDevice},
      {ERROR_PATH_NOT_FOUND, kPortNoDevice},
      {ERROR_ACCESS_DENIED, kPortBusy},
      {ERROR_SHARING_VIOLATION, kPortBusy},
      {ERROR_GEN_FAILURE, -31},
      {ERROR_SEM_TIMEOUT, -121},
      {ERROR_INVALID_PARAMETER, -87},
  };
  for (const auto& c : cases) EXPECT_EQ(WinOpenError(c.error), c.code) << c.error;
}

TEST(WinTransferError, APulledAdapterIsTheLineGone) {
  for (const uint32_t error : {ERROR_ACCESS_DENIED, ERROR_BAD_COMMAND, ERROR_GEN_FAILURE,
                               ERROR_OPERATION_ABORTED, ERROR_DEVICE_NOT_CONNECTED}) {
    EXPECT_EQ(WinTransferError(error, true), kPortGone) << error;
  }
  // Any error once the port cannot tell its line state any more.
  EXPECT_EQ(WinTransferError(ERROR_INVALID_PARAMETER, false), kPortGone);
  EXPECT_EQ(WinTransferError(ERROR_INVALID_PARAMETER, true), -87);
}

TEST(OpenWinPort, MissingPortsAndPlainFilesAreNoPort) {
  std::unique_ptr<Port> port;
  EXPECT_EQ(OpenWinPort("COM199", &port), kPortNoDevice);
  EXPECT_FALSE(port);
  test::TempDir dir;
  const std::string file = dir.File("COM5");
  test::WriteWholeFile(file, "not a port");
  EXPECT_EQ(OpenWinPort(file.c_str(), &port), kPortNoDevice);
  EXPECT_FALSE(port);
}

TEST(OpenWinPort, TheChannelReportsAMissingPortAsNoSuchPort) {
  SerialChannel channel;
  EXPECT_EQ(DSOpen(&channel, "COM199", 9600), kPortNoDevice);
  EXPECT_EQ(channel.port, nullptr);
}

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The simulated Pumatic on a COM port of the Wine prefix.
class SimulatedComPort : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* name = getenv("HALV_TEST_COM_PORT");
    if (name == nullptr || *name == '\0') GTEST_SKIP() << "no HALV_TEST_COM_PORT given";
    port_name = name;
  }
  std::string port_name;
};

TEST_F(SimulatedComPort, IsExclusiveConfiguredAndAnswers) {
  SerialChannel channel;
  ASSERT_EQ(DSOpen(&channel, port_name.c_str(), 9600), 1);
  // A second opener is refused as busy, as on Linux. (Wine lets it through:
  // it does not keep a comm port to one opener.)
  if (!UnderWine()) {
    SerialChannel second;
    EXPECT_EQ(DSOpen(&second, port_name.c_str(), 9600), kPortBusy);
    DSClose(&second);
  }

  DSPurge(&channel, 1);
  ASSERT_EQ(DSWriteText(&channel, "get -ver\r"), 9);
  ASSERT_EQ(DSWait(&channel, 2000, '>'), '>');
  char reply[128] = {};
  uint32_t got = 0;
  ASSERT_GT(DSRead(&channel, reply, sizeof reply - 1, &got), 0);
  EXPECT_NE(std::string(reply, got).find("PUMATIC"), std::string::npos) << reply;

  // Silence: the wait ends at its time-out, not before and not much later.
  const uint32_t start = MsTick();
  EXPECT_EQ(DSWait(&channel, 300, '>'), 0);
  const uint32_t waited = MsTick() - start;
  EXPECT_GE(waited, 300u);
  EXPECT_LT(waited, 1500u);

  EXPECT_EQ(DSHostBaud(&channel, 19200), 1);
  EXPECT_EQ(DSHostBaud(&channel, 9600), 1);
  EXPECT_EQ(DSClose(&channel), 1);
  // Closed, the port is free again.
  ASSERT_EQ(DSOpen(&channel, port_name.c_str(), 9600), 1);
  EXPECT_EQ(DSClose(&channel), 1);
}

}  // namespace
}  // namespace halv
