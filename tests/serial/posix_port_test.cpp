// The POSIX backend over a real pseudo-terminal pair.
#include "serial/posix_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "serial/clock.h"
#include "serial/serial_channel.h"

namespace halv {
namespace {

// Runs the POSIX serial backend against a real pseudo-terminal pair. Each fixture opens a raw
// pair, closes its own slave descriptor and keeps only the master, so the channel under test is
// the only opener of the slave path. Tests play the device by writing to or reading from the
// master, sometimes from a second thread, and check what the DS calls return: the byte count, the
// waited-for character, 0 on a time-out, -5 for a second opener and -21 once the master is gone.
// The destructor closes the channel before the master.
class PtyTest : public ::testing::Test {
 protected:
  PtyTest() {
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    // cfmakeraw turns off echo and line processing on the slave, so bytes such as "\r" written to
    // the master reach the channel unchanged.
    EXPECT_EQ(openpty(&master, &slave, name, &raw, nullptr), 0);
    path = name;
    // The test keeps the slave open only through the channel under test.
    close(slave);
    slave = -1;
  }
  ~PtyTest() override {
    DSClose(&channel);
    // A test that closes the master itself sets it to -1, so it is not closed a second time here.
    if (master >= 0) close(master);
  }
  void Send(const std::string& bytes) {
    // An ASSERT inside a void helper returns only from Send; a short write to the master still
    // marks the test failed.
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  int master = -1;
  int slave = -1;
  std::string path;
  SerialChannel channel;
};

TEST(PosixDevicePath, NamesAndPaths) {
  EXPECT_EQ(PosixDevicePath("ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(PosixDevicePath("/dev/pts/4"), "/dev/pts/4");
}

TEST(PosixOpenError, MapsToThePortCodes) {
  EXPECT_EQ(PosixOpenError(ENOENT), -2);
  EXPECT_EQ(PosixOpenError(ENODEV), -2);
  EXPECT_EQ(PosixOpenError(ENXIO), -2);
  EXPECT_EQ(PosixOpenError(EBUSY), -5);
  EXPECT_EQ(PosixOpenError(EACCES), -13);
  EXPECT_EQ(PosixOpenError(EIO), -2);
  EXPECT_EQ(PosixOpenError(EINVAL), -EINVAL);
}

TEST_F(PtyTest, ReplyInTwoPiecesIsCollected) {
  ASSERT_EQ(DSOpen(&channel, path.c_str(), 9600), 1);
  std::thread device([this] {
    Send("abc");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Send("\r>");
  });
  EXPECT_EQ(DSWait(&channel, 1000, '>'), '>');
  device.join();
  char out[16];
  uint32_t n = 0;
  // The five bytes that DSWait gathered from both pieces are all handed over by one read.
  EXPECT_EQ(DSRead(&channel, out, sizeof out, &n), 5);
  EXPECT_EQ(std::string(out, n), "abc\r>");
}

TEST_F(PtyTest, WritesReachTheOtherEnd) {
  ASSERT_EQ(DSOpen(&channel, path.c_str(), 115200), 1);
  uint32_t n = 0;
  EXPECT_EQ(DSWrite(&channel, "P", 1, &n), 1);
  char c = 0;
  EXPECT_EQ(read(master, &c, 1), 1);
  EXPECT_EQ(c, 'P');
}

TEST_F(PtyTest, SilentLineReturnsZeroAfterTheTimeout) {
  ASSERT_EQ(DSOpen(&channel, path.c_str(), 9600), 1);
  const uint32_t start = MsTick();
  EXPECT_EQ(DSWait(&channel, 300, '>'), 0);
  const uint32_t elapsed = MsTick() - start;
  // The wait must run strictly past its 300 ms, and 2000 ms bounds the scheduling slack on a real
  // clock.
  EXPECT_GT(elapsed, 300u);
  EXPECT_LT(elapsed, 2000u);
}

TEST_F(PtyTest, SecondOpenIsRefusedAsBusy) {
  ASSERT_EQ(DSOpen(&channel, path.c_str(), 9600), 1);
  SerialChannel second;
  // -5 is the busy code that PosixOpenError gives for EBUSY. Once both channels are closed, the
  // path opens again.
  EXPECT_EQ(DSOpen(&second, path.c_str(), 9600), -5);
  DSClose(&second);
  DSClose(&channel);
  EXPECT_EQ(DSOpen(&second, path.c_str(), 9600), 1);
  DSClose(&second);
}

TEST_F(PtyTest, ClosingTheOtherEndGivesMinus21) {
  ASSERT_EQ(DSOpen(&channel, path.c_str(), 9600), 1);
  close(master);
  master = -1;
  // With the master closed, the slave reads as hung up. Both wait and read report -21 rather than
  // 0.
  EXPECT_EQ(DSWait(&channel, 5000, '>'), -21);
  char out[4];
  uint32_t n = 0;
  EXPECT_EQ(DSRead(&channel, out, sizeof out, &n), -21);
}

// The other end takes nothing: once the terminal's queue is full the write
// runs out of time, and the bytes that did go out are no success.
TEST_F(PtyTest, WriteThatRunsOutOfTimeFails) {
  ASSERT_EQ(DSOpen(&channel, path.c_str(), 9600), 1);
  PortTimeouts quick;
  quick.write_per_byte_ms = 0;
  quick.write_constant_ms = 100;
  ASSERT_EQ(channel.port->SetTimeouts(quick), 0);
  // 4 MiB is more than the terminal's queue holds while nobody reads the master, so the write
  // stalls until the 100 ms constant time-out ends it.
  const std::string flood(4 << 20, 'x');
  const auto* bytes = reinterpret_cast<const uint8_t*>(flood.data());
  EXPECT_EQ(channel.port->Write(bytes, flood.size()), -ETIMEDOUT);
  uint32_t n = 0;
  // Through the channel, the same stalled write is reported as -21, and n stays 0 even though some
  // bytes went out.
  EXPECT_EQ(DSWrite(&channel, flood.data(), static_cast<uint32_t>(flood.size()), &n), -21);
  EXPECT_EQ(n, 0u);
}

TEST(PosixPort, MissingDeviceIsMinus2) {
  SerialChannel channel;
  EXPECT_EQ(DSOpen(&channel, "/dev/halv-no-such-port", 9600), -2);
  EXPECT_EQ(DSOpen(&channel, "ttyHALVNONE", 9600), -2);
}

TEST(PosixPort, NonTerminalIsRefused) {
  SerialChannel channel;
  EXPECT_LT(DSOpen(&channel, "/dev/null", 9600), 0);
  DSClose(&channel);
}

}  // namespace
}  // namespace halv
