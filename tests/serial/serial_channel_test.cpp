/*
 * Tests the platform-neutral serial channel over the virtual line of VirtualLineTest. The line's
 * simulated clock (Now) and its counts of opens, closes, reads and purges, together with the bytes
 * written to it, let each test check timing to the millisecond and the exact log lines. DSOpen
 * allocates a receive buffer unless the caller already set one, and DSClose frees only a buffer
 * the channel owns. ShortWritePort wraps the channel's port to cap every write, which shows that a
 * partial write returns kSerialFailed while the count actually written still reaches the caller.
 */
#include "serial/serial_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "support/virtual_line.h"

namespace halv {
namespace {

class SerialChannelTest : public test::VirtualLineTest {
 protected:
  // Every line the channel logs goes to the fixture's log, which Logged searches.
  SerialChannelTest() { channel.log = &log; }
  ~SerialChannelTest() override { DSClose(&channel); }

  // COM3 at 9600 baud is the port and rate that the log checks below expect.
  void Open() { ASSERT_EQ(DSOpen(&channel, "COM3", 9600), 1); }

  SerialChannel channel;
};

TEST_F(SerialChannelTest, OpenWithBaudZeroConfigures9600) {
  EXPECT_EQ(DSOpen(&channel, "COM3", 0), 1);
  EXPECT_EQ(channel.baud, 9600u);
  EXPECT_EQ(line->Baud(), 9600u);
  EXPECT_TRUE(line->Dtr());
  EXPECT_EQ(channel.port_name, "COM3");
  EXPECT_TRUE(channel.owns_buffer);
  EXPECT_TRUE(
      Logged(" - COM3: DSOpen successfully opened and configured comm port at 9600 baud\r\n"));
}

TEST_F(SerialChannelTest, OpenOnOpenChannelClosesWaitsAndReopens) {
  Open();
  const uint64_t before = Now();
  EXPECT_EQ(DSOpen(&channel, "COM4", 19200), 1);
  // Reopening an open channel closes the old port, then waits exactly 100 ms on the simulated
  // clock before opening the new one.
  EXPECT_EQ(Now() - before, 100u);
  EXPECT_EQ(line->OpenCount(), 2);
  EXPECT_EQ(line->CloseCount(), 1);
  EXPECT_TRUE(Logged("HalvSerial: DSOpen found port \"3\" already open"));
  EXPECT_TRUE(Logged("COM3: DSClose closed comm port"));
  EXPECT_EQ(line->Baud(), 19200u);
}

// A cut name could name another port ("/dev/ttyUSB10" as "/dev/ttyUSB1"), so
// a name is kept whole, and one longer than any path is refused unopened.
TEST_F(SerialChannelTest, PortNameIsKeptWholeOrRefused) {
  // The name is 229 characters long, below kPortNameMax, and it must reach the backend unchanged.
  const std::string path = "/dev/serial/by-id/" + std::string(200, 'p') + "-if00-port0";
  EXPECT_EQ(DSOpen(&channel, path.c_str(), 9600), 1);
  EXPECT_EQ(channel.port_name, path);
  EXPECT_EQ(backend.last_name, path);
  DSClose(&channel);

  const std::string too_long(kPortNameMax + 1, 'p');
  // An overlong, an empty and a null name each return kSerialNoPortName and leave port null. The
  // open count stays at 1 from the first DSOpen.
  for (const char* name : {too_long.c_str(), "", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(DSOpen(&channel, name, 9600), kSerialNoPortName);
    EXPECT_EQ(channel.port, nullptr);
  }
  EXPECT_EQ(line->OpenCount(), 1);
  EXPECT_TRUE(Logged("HalvSerial: DSOpen refused a port name longer than 4095 characters"));
  EXPECT_TRUE(Logged("HalvSerial: DSOpen was given no port name"));
}

TEST_F(SerialChannelTest, OpenFailuresReturnTheBackendCode) {
  // The backend's open error comes back unchanged, and the log shows it with the sign flipped, so
  // -13 is logged as error 13.
  for (int32_t code : {-2, -5, -13, -19}) {
    line->SetOpenError(code);
    EXPECT_EQ(DSOpen(&channel, "ttyUSB0", 9600), code);
    EXPECT_EQ(channel.port, nullptr);
    EXPECT_TRUE(
        Logged("ttyUSB0: DSOpen failed to open comm port (error " + std::to_string(-code) + ")"));
  }
}

TEST_F(SerialChannelTest, WaitCollectsPiecesAndReadHandsThemOver) {
  Open();
  line->Reply("abc\r", 10).Reply(">", 50);
  const uint64_t start = Now();
  EXPECT_EQ(DSWait(&channel, 1000, '>'), '>');
  // The two replies arrive 10 ms and then 50 ms later, so finding '>' takes 60 ms.
  EXPECT_EQ(Now() - start, 60u);
  EXPECT_TRUE(channel.pending);
  const int reads = line->ReadCount();
  char out[10];
  uint32_t n = 0;
  EXPECT_EQ(DSRead(&channel, out, sizeof out, &n), 5);
  EXPECT_EQ(std::string(out, n), "abc\r>");
  // The read count does not change: DSRead serves what the wait left in the buffer and clears
  // pending.
  EXPECT_EQ(line->ReadCount(), reads);  // handed over from the buffer
  EXPECT_FALSE(channel.pending);
  EXPECT_TRUE(Logged("DSWait found '>' in 60 ms"));
  EXPECT_TRUE(Logged("DSRead read 5 bytes from gReadBuffer"));
}

TEST_F(SerialChannelTest, ShortReadTakesCapacityAndDropsTheRest) {
  Open();
  line->Reply("abcdef");
  ASSERT_EQ(DSWait(&channel, 1000, 'f'), 'f');
  char out[3];
  uint32_t n = 0;
  // Only 3 of the 6 buffered bytes fit. The other three are dropped rather than kept, so the next
  // DSRead goes back to the line and returns only "xy", with one more backend read.
  EXPECT_EQ(DSRead(&channel, out, 3, &n), 3);
  EXPECT_EQ(std::string(out, n), "abc");
  const int reads = line->ReadCount();
  line->Reply("xy");
  EXPECT_EQ(DSRead(&channel, out, 3, &n), 2);
  EXPECT_EQ(std::string(out, n), "xy");
  EXPECT_EQ(line->ReadCount(), reads + 1);
}

TEST_F(SerialChannelTest, SilentLineTimesOutJustAfterTheTimeout) {
  Open();
  struct Case {
    uint32_t timeout;
    uint64_t elapsed;
  };
  // Each empty read waits 100 ms; from the sixth empty read on, waits above
  // 400 ms also pause 200 ms between reads.
  for (const Case& c : {Case{300, 400}, Case{400, 500}, Case{1000, 1200}, Case{2000, 2100}}) {
    // Elapsed times are exact because the line's clock is simulated. Each one overshoots its
    // time-out by one read or pause, never by less, so a time-out of 300 costs 400 ms.
    const uint64_t start = Now();
    EXPECT_EQ(DSWait(&channel, c.timeout, '>'), 0) << c.timeout;
    EXPECT_EQ(Now() - start, c.elapsed) << c.timeout;
  }
  EXPECT_TRUE(Logged("DSWait read 0 bytes, but never found '>' in 1200 ms"));
}

TEST_F(SerialChannelTest, FullBufferWithoutTheCharacterEndsTheWait) {
  Open();
  line->Reply(std::string(5000, 'x'));
  // The 5000 bytes overflow the receive buffer. Once it holds kReceiveBufferSize - 1 bytes and no
  // '>', DSWait gives up with 0 instead of waiting out the full minute.
  EXPECT_EQ(DSWait(&channel, 60000, '>'), 0);
  EXPECT_EQ(strlen(channel.receive_buffer), kReceiveBufferSize - 1);
  char out[4096];
  uint32_t n = 0;
  const int32_t rc = DSRead(&channel, out, sizeof out, &n);
  EXPECT_EQ(rc, static_cast<int32_t>(n));
  // DSRead returns its byte count, and that count covers at least everything the buffer held.
  EXPECT_GE(n, kReceiveBufferSize - 1);
}

TEST_F(SerialChannelTest, NulBytesOfLineNoiseAreDropped) {
  Open();
  line->Reply(std::string("\0\0ok\0\r>", 7));
  ASSERT_EQ(DSWait(&channel, 1000, '>'), '>');
  char out[16];
  uint32_t n = 0;
  DSRead(&channel, out, sizeof out, &n);
  // The NULs are dropped before buffering, so they cannot cut short the NUL-terminated receive
  // buffer that strlen measures above.
  EXPECT_EQ(std::string(out, n), "ok\r>");
}

TEST_F(SerialChannelTest, PurgeEmptiesBufferAndDriverQueue) {
  Open();
  line->Reply("stale");
  DSWait(&channel, 100, 'e');
  // A nonzero flag empties the receive buffer and purges the driver queue once, but leaves pending
  // set. A flag of 0 does not purge the driver queue again.
  DSPurge(&channel, 1);
  EXPECT_EQ(channel.receive_buffer[0], '\0');
  EXPECT_EQ(line->PurgeCount(), 1);
  EXPECT_TRUE(channel.pending);  // left as it was
  DSPurge(&channel, 0);
  EXPECT_EQ(line->PurgeCount(), 1);
}

TEST_F(SerialChannelTest, HostBaud) {
  // Before any open, DSHostBaud returns kSerialNoPortName. Once the port is open, asking for the
  // rate already set returns 0, and a new rate returns 1 and reaches both the channel and the
  // line.
  EXPECT_EQ(DSHostBaud(&channel, 9600), kSerialNoPortName);
  Open();
  EXPECT_EQ(DSHostBaud(&channel, 9600), 0);
  EXPECT_EQ(DSHostBaud(&channel, 115200), 1);
  EXPECT_EQ(channel.baud, 115200u);
  EXPECT_EQ(line->Baud(), 115200u);
}

TEST_F(SerialChannelTest, ClosedChannelRefusesEverything) {
  // A buffer is lent so that the calls get as far as their closed-port checks. It is unset at the
  // end, before the fixture's destructor calls DSClose.
  char buffer[kReceiveBufferSize] = {};
  channel.receive_buffer = buffer;
  char out[8];
  uint32_t n = 5;
  EXPECT_EQ(DSWait(&channel, 100, '>'), -21);
  EXPECT_EQ(DSRead(&channel, out, sizeof out, &n), -21);
  // On refusal, n is set to 0, which overwrites the 5 it held.
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(DSWrite(&channel, "x", 1, &n), -21);
  // Closing a channel that was never opened returns 0, not the 1 of a real close.
  EXPECT_EQ(DSClose(&channel), 0);
  EXPECT_TRUE(Logged("HalvSerial: DSWait tried to operate on a closed port"));
  EXPECT_TRUE(Logged("HalvSerial: DSRead tried to read from a closed port"));
  EXPECT_TRUE(Logged("HalvSerial: DSWrite tried to write to a closed port"));
  channel.receive_buffer = nullptr;
}

TEST_F(SerialChannelTest, PulledCableGivesMinus21) {
  Open();
  line->Reply("par").HangUp();
  // The hang-up after "par" makes the wait return -21 instead of the partial reply, and the
  // failure is logged as error 21.
  EXPECT_EQ(DSWait(&channel, 5000, '>'), -21);
  EXPECT_TRUE(Logged("DSWait ReadFile failed (error 21)"));
  uint32_t n = 0;
  EXPECT_EQ(DSWrite(&channel, "x", 1, &n), -21);
}

TEST_F(SerialChannelTest, WriteReportsCountAndLogs) {
  Open();
  line->Expect("get -ver\r");
  uint32_t n = 0;
  EXPECT_EQ(DSWrite(&channel, "get -ver\r", 9, &n), 9);
  EXPECT_EQ(n, 9u);
  EXPECT_TRUE(line->Finished());
  EXPECT_TRUE(Logged("COM3: DSWrite wrote 9 bytes"));
}

TEST_F(SerialChannelTest, CloseFreesOwnedBufferOnly) {
  Open();
  EXPECT_EQ(DSClose(&channel), 1);
  EXPECT_EQ(channel.receive_buffer, nullptr);
  // DSClose lowers DTR, which DSOpen raised, and frees the buffer the channel owned.
  EXPECT_FALSE(line->Dtr());

  char mine[kReceiveBufferSize];
  channel.receive_buffer = mine;
  Open();
  // A receive buffer set before DSOpen is used instead of a new one, and DSClose leaves it in
  // place.
  EXPECT_FALSE(channel.owns_buffer);
  EXPECT_EQ(DSClose(&channel), 1);
  EXPECT_EQ(channel.receive_buffer, mine);
  channel.receive_buffer = nullptr;
}

// A trickle of noise, a byte every 50 ms, never brings the character: the
// wait ends at the first read after its time-out, not when the noise stops.
TEST_F(SerialChannelTest, NoiseTrickleDoesNotHoldTheWaitBeyondItsTimeout) {
  Open();
  for (int i = 0; i < 200; ++i) line->Reply("x", 50);
  const uint64_t start = Now();
  EXPECT_EQ(DSWait(&channel, 1000, '>'), 0);
  // The 21st byte arrives at 1050 ms, which is the first read after the 1000 ms time-out. The 179
  // bytes still queued are not waited for.
  EXPECT_EQ(Now() - start, 1050u);
  EXPECT_TRUE(Logged("DSWait read 21 bytes, but never found '>' in 1050 ms"));
}

// A port that takes at most `limit` bytes of a write, as a driver whose write
// time-out ran out does.
class ShortWritePort : public Port {
 public:
  // Takes ownership of inner through a unique_ptr, which deletes it along with the wrapper. Every
  // call except Write passes through unchanged.
  ShortWritePort(Port* inner, size_t limit) : inner_(inner), limit_(limit) {}
  int32_t SetQueueSizes(uint32_t in, uint32_t out) override {
    return inner_->SetQueueSizes(in, out);
  }
  int32_t GetLineSettings(LineSettings* s) override { return inner_->GetLineSettings(s); }
  int32_t SetLineSettings(const LineSettings& s) override { return inner_->SetLineSettings(s); }
  int32_t SetTimeouts(const PortTimeouts& t) override { return inner_->SetTimeouts(t); }
  int32_t SetDtr(bool raised) override { return inner_->SetDtr(raised); }
  int32_t ClearErrors() override { return inner_->ClearErrors(); }
  int32_t PurgeInput() override { return inner_->PurgeInput(); }
  int32_t Write(const uint8_t* bytes, size_t count) override {
    // Passes on only the first limit bytes, so the caller sees a count below what it asked for.
    return inner_->Write(bytes, std::min(count, limit_));
  }
  int32_t Read(uint8_t* destination, size_t capacity) override {
    return inner_->Read(destination, capacity);
  }
  int32_t Close() override { return inner_->Close(); }
  intptr_t Handle() const override { return inner_->Handle(); }

 private:
  std::unique_ptr<Port> inner_;
  size_t limit_;
};

TEST_F(SerialChannelTest, ShortWriteIsAFailure) {
  Open();
  // The wrapper now owns the channel's original port and takes its place for every later call.
  channel.port = new ShortWritePort(channel.port, 4);
  uint32_t n = 99;
  EXPECT_EQ(DSWrite(&channel, "get -ver\r", 9, &n), kSerialFailed);
  EXPECT_EQ(n, 4u);
  EXPECT_TRUE(Logged("COM3: DSWrite wrote only 4 of 9 bytes"));
  // DSWriteText of the same nine-byte text fails in the same way and puts another four bytes on
  // the line.
  EXPECT_EQ(DSWriteText(&channel, "get -ver\r"), kSerialFailed);
  EXPECT_EQ(DSWrite(&channel, "P", 1, &n), 1);  // what fits is written as before
  // Each failed write still sent its first four bytes, "get ". The one-byte write fits under the
  // limit and succeeds.
  EXPECT_EQ(line->Written(), "get get P");
}

}  // namespace
}  // namespace halv
