// The device model on its own: bytes in at given times, answers out.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sim/device_profile.h"
#include "sim/firmware_header.h"
#include "sim/halvsim_options.h"
#include "sim/memory_dump.h"
#include "sim/sim_line.h"
#include "support/temp_dir.h"
#include "test_image.h"

namespace halv::sim {
namespace {

using simtest::Frame;
using simtest::MakeTestImage;

// FindDeviceProfile returns a pointer that is dereferenced without a check, so a "pumatic" profile
// must exist.
const DeviceProfile& Pumatic() {
  return *FindDeviceProfile("pumatic");
}

// A device on a line, driven by hand: each Send moves time on by wait_us
// and returns what arrived.
struct Bench {
  // The members are built in declaration order, so the device exists before the line that is
  // constructed over it.
  explicit Bench(DeviceSetup setup = {}, LineOptions options = {})
      : device(Pumatic(), setup), line(device, options) {}

  // Writes at the current time, then moves now on by wait_us before reading. The result therefore
  // holds only what the line delivers by the end of that window.
  std::string Send(const std::string& bytes, uint64_t wait_us = 1000) {
    line.HostWrite(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), now);
    return Wait(wait_us);
  }
  // Reads at most 4096 bytes, and anything beyond that stays on the line for the next call.
  std::string Wait(uint64_t wait_us) {
    now += wait_us;
    uint8_t buffer[4096];
    // HostRead is given the advanced time, so a byte that is timed for later is not returned until
    // now reaches it.
    const size_t n = line.HostRead(buffer, sizeof buffer, now);
    return std::string(reinterpret_cast<char*>(buffer), n);
  }
  // Programs a whole test image and its vectors through the loader.
  void Program(const simtest::TestImage& image) {
    // Erases the segment at 0x8000 and points the write address there before any data is sent.
    ASSERT_EQ(Send(Frame('X', "8000")), "+\r");
    ASSERT_EQ(Send(Frame('@', "8000")), "+\r");
    // The first six characters of the image text are not sent; only the rest goes out as data.
    const std::string data = image.text.substr(6);
    // Data goes out in frames of at most 512 characters, and each must be answered "+\r".
    for (size_t i = 0; i < data.size(); i += 512) {
      ASSERT_EQ(Send(Frame('W', data.substr(i, 512))), "+\r");
    }
    // The vector frame is answered with "+" alone, without "\r", and the device then starts its
    // restart.
    ASSERT_EQ(Send(Frame('V', simtest::VectorPayload(image.vectors))), "+");
  }

  SimDevice device;
  SimLine line;
  uint64_t now = 0;
};

// Starts the device with its loader already attached, which skips the start request and the attach
// that StartRequestProbeAndAttach walks through.
DeviceSetup Attached() {
  DeviceSetup s;
  s.start = DeviceState::kLoaderAttached;
  return s;
}

TEST(SimCrc, CheckValueOfTheStandardString) {
  const char* text = "123456789";
  // 0xCBF43926 is the standard CRC-32 check value of "123456789". The incremental update, started
  // at all ones and finished with an XOR of all ones, must agree with the bitwise reference.
  EXPECT_EQ(Crc32Update(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(text), 9) ^ 0xFFFFFFFFu,
            0xCBF43926u);
  EXPECT_EQ(simtest::BitwiseCrc32(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
}

// The frames of the loader's documentation, byte for byte, and lines that
// are not frames.
TEST(SimLoader, FramesAndNonFrames) {
  struct Case {
    std::string bytes;
    std::string answer;
  };
  // "+\r" accepts a frame and "-\r" refuses it, "?\r" answers a line that is no frame, and "+7+\r"
  // answers a version request. The hex-escaped cases are the documented frames, byte for byte.
  const Case cases[] = {
      {"\x67\x2E\x30\x30\x39\x35\x0D", "+7+\r"},
      {"\x40\x38\x30\x30\x30\x2E\x30\x31\x33\x36\x0D", "+\r"},
      {"\x40\x30\x38\x30\x30\x30\x2E\x30\x31\x36\x36\x0D", "+\r"},
      {"\x58\x31\x30\x30\x30\x2E\x30\x31\x34\x37\x0D", "+\r"},
      {"X1000.0148\r", "-\r"},                           // wrong checksum
      {"X1000.0147x\r", "-\r"},                          // no checksum at the end
      {"@8000.013a\r", "-\r"},                           // lower-case checksum digits
      {"X10.00E5\r", "-\r"},                             // address of two digits
      {"W123.0000\r", "-\r"},                            // not whole words
      {std::string("W\x80\xFF\x01.0000\r"), "-\r"},      // binary payload
      {"W" + std::string(700, '0') + ".0000\r", "-\r"},  // over-long
      {"get -ver\r", "+7+\r"},                           // the firmware's version command
      {"g.1234\r", "-\r"},                               // a version frame, wrong checksum
      {"g.0096\r", "-\r"},                               // off by one
      {"gx\r", "+7+\r"},                                 // any other line beginning with "g"
      {"boot ZIBW\r", "?\r"},                            // the start request
      {"\r", "?\r"},                                     // a probe
      {std::string("\x00\x80\xFF\r", 4), "?\r"},
      {"P", "#"},  // attaching again
  };
  Bench bench(Attached());
  for (const Case& c : cases) {
    // JsonQuote keeps control and high bytes readable in a failure message.
    EXPECT_EQ(bench.Send(c.bytes), c.answer) << JsonQuote(c.bytes);
  }
  // None of these lines takes the device out of the attached state, not even the repeated "P".
  EXPECT_EQ(bench.device.State(), DeviceState::kLoaderAttached);
}

TEST(SimLoader, StartRequestProbeAndAttach) {
  Bench bench;
  // The running firmware answers the start request and hands over to the loader. The loader then
  // answers "$" to every line, frames included, until "P" attaches it.
  EXPECT_EQ(bench.Send("boot ZIBW\r"), "\r\nOK\r\n");
  EXPECT_EQ(bench.device.State(), DeviceState::kLoaderWaiting);
  EXPECT_EQ(bench.Send("\r"), "$");
  EXPECT_EQ(bench.Send("boot ZIBW\r"), "$");  // a start request is just a line to it
  EXPECT_EQ(bench.Send("g.0095\r"), "$");     // frames mean nothing before the attach
  EXPECT_EQ(bench.Send("P"), "#");
  EXPECT_EQ(bench.device.State(), DeviceState::kLoaderAttached);
  EXPECT_EQ(bench.Send("\r"), "?\r");
}

TEST(SimLoader, ProgramsWordsLowByteFirstAndMovesTheAddressOn) {
  Bench bench(Attached());
  ASSERT_EQ(bench.Send(Frame('X', "8000")), "+\r");
  ASSERT_EQ(bench.Send(Frame('@', "8100")), "+\r");
  // Each group of four hex digits is one word, sent high byte first and stored low byte first.
  // "4031" puts 0x31 at 0x8100 and 0x40 at 0x8101.
  ASSERT_EQ(bench.Send(Frame('W', "4031AA55")), "+\r");
  // The next frame continues where the last one ended, at 0x8104, without a new address.
  ASSERT_EQ(bench.Send(Frame('W', "0102")), "+\r");
  const FlashMemory& m = bench.device.Memory();
  EXPECT_EQ(m.Byte(0x8100), 0x31);
  EXPECT_EQ(m.Byte(0x8101), 0x40);
  EXPECT_EQ(m.Byte(0x8102), 0x55);
  EXPECT_EQ(m.Byte(0x8103), 0xAA);
  EXPECT_EQ(m.Byte(0x8104), 0x02);
  EXPECT_EQ(m.Byte(0x8105), 0x01);
}

TEST(SimLoader, WritingUnerasedFlashIsRefusedAndRecorded) {
  Bench bench(Attached());
  ASSERT_EQ(bench.Send(Frame('X', "8200")), "+\r");
  ASSERT_EQ(bench.Send(Frame('@', "8200")), "+\r");
  ASSERT_EQ(bench.Send(Frame('W', "1234")), "+\r");
  ASSERT_EQ(bench.Send(Frame('@', "8200")), "+\r");
  // A second write to the same word without an erase in between is refused, and the address is
  // recorded.
  EXPECT_EQ(bench.Send(Frame('W', "1234")), "-\r");
  ASSERT_EQ(bench.device.RefusedWrites().size(), 1u);
  EXPECT_EQ(bench.device.RefusedWrites()[0], 0x8200u);
  // Nothing of a refused frame is written, and the address stays.
  ASSERT_EQ(bench.Send(Frame('@', "8202")), "+\r");
  // 0x8202 and 0x8204 still take data after the refusal, which shows nothing of the refused frame
  // spilled past 0x8200.
  EXPECT_EQ(bench.Send(Frame('W', "FFFF0000")), "+\r");
  EXPECT_EQ(bench.device.Memory().Word(0x8204), 0x0000);
}

TEST(SimLoader, EraseRulesAndRanges) {
  struct Case {
    const char* address;
    const char* answer;
  };
  // INFO segments of 64 from 0x1000; main flash in 512-byte segments; the
  // loader's own range and addresses outside the flash are refused.
  const Case cases[] = {
      {"1000", "+\r"}, {"1040", "+\r"}, {"10BF", "+\r"},  {"10C0", "-\r"},
      {"5000", "-\r"}, {"8000", "+\r"}, {"F800", "+\r"},  {"FA00", "-\r"},
      {"FDFF", "-\r"}, {"FE00", "+\r"}, {"10000", "-\r"},
  };
  // Three INFO segments cover 0x1000 to 0x10BF, so 10BF is accepted and 10C0 refused. 5000 is
  // outside the flash, FA00 and FDFF fall in the loader's range, FE00 is flash again, and 10000
  // lies beyond it.
  Bench bench(Attached());
  for (const Case& c : cases) EXPECT_EQ(bench.Send(Frame('X', c.address)), c.answer) << c.address;
}

TEST(SimLoader, EraseOfAnInfoSegmentLeavesTheNextOne) {
  Bench bench(Attached());
  ASSERT_EQ(bench.Send(Frame('X', "1000")), "+\r");
  ASSERT_EQ(bench.Send(Frame('X', "1040")), "+\r");
  ASSERT_EQ(bench.Send(Frame('@', "103E")), "+\r");
  // The four words straddle 0x1040, with 0x1111 ending at 0x103E in the first segment and 0x2222
  // at 0x1040 in the second.
  ASSERT_EQ(bench.Send(Frame('W', "11112222")), "+\r");  // across the boundary
  // Erasing 0x1000 again clears only the first segment, so 0x103E is blank and 0x1040 keeps its
  // data.
  ASSERT_EQ(bench.Send(Frame('X', "1000")), "+\r");
  EXPECT_EQ(bench.device.Memory().Word(0x103E), 0xFFFF);
  EXPECT_EQ(bench.device.Memory().Word(0x1040), 0x2222);
}

TEST(SimLoader, FirstSegmentEraseAlsoClearsTheVectorSegment) {
  Bench bench(Attached());
  // The factory firmware's reset vector sits at 0xFFFE.
  ASSERT_NE(bench.device.Memory().Word(0xFFFE), 0xFFFF);
  ASSERT_EQ(bench.Send(Frame('X', "8200")), "+\r");
  EXPECT_NE(bench.device.Memory().Word(0xFFFE), 0xFFFF);
  // Only the erase at 0x8000 also clears the vector segment at 0xFE00; the erase at 0x8200 left it
  // in place.
  ASSERT_EQ(bench.Send(Frame('X', "8000")), "+\r");
  EXPECT_EQ(bench.device.Memory().Word(0xFFFE), 0xFFFF);
  EXPECT_EQ(bench.device.Memory().Byte(0xFE00), 0xFF);
  // The loader's own range never is.
  EXPECT_EQ(bench.Send(Frame('@', "FA00")), "+\r");
  // A write into the loader's range is refused even after the address has been set there.
  EXPECT_EQ(bench.Send(Frame('W', "0000")), "-\r");
}

TEST(SimRestart, NewFirmwareRunsAfterTheRestartDelayWithDefaultSettings) {
  Bench bench(Attached());
  // The name and version given to MakeTestImage come back in the restarted firmware's get -ver
  // answer.
  bench.Program(MakeTestImage("PUMATIC", "1.07", 600));
  EXPECT_EQ(bench.device.State(), DeviceState::kRestarting);
  // While the restart delay runs, the device answers nothing.
  EXPECT_EQ(bench.Send("get -ver\r", 1000), "");  // silent while it restarts
  bench.Wait(uint64_t{Pumatic().restart_ms} * 1000);
  EXPECT_EQ(bench.Send("get -ver\r"), "\r\nPUMATIC 1.07\r\n>");
  EXPECT_EQ(bench.Send("post\r"), "\r\nCode Good!\r\n>");
  // After new firmware the serial number reads as all zeros, which is the default setting.
  EXPECT_EQ(bench.Send("get -sn\r"), "\r\n00000000\r\n>");
  EXPECT_EQ(bench.device.Restarts(), 1u);
  EXPECT_TRUE(bench.device.RefusedWrites().empty());
}

TEST(SimRestart, WhatWasProgrammedDecidesThePostAnswer) {
  struct Case {
    const char* name;
    simtest::TestImage image;
    size_t digits_sent;  // of the image's data, the rest never arrives
    const char* version;
    const char* post;
  };
  const simtest::TestImage good = MakeTestImage("PUMATIC", "1.06", 2000);
  const Case cases[] = {
      {"whole", good, good.text.size() - 6, "PUMATIC 1.06", "Code Good!"},
      {"half", good, 2048, "PUMATIC 1.06", "Code Corrupt!"},
      {"bad check", MakeTestImage("PUMATIC", "1.06", 2000, true), good.text.size() - 6,
       "PUMATIC 1.06", "Code Corrupt!"},
      {"no header", good, 0, "PUMATIC 0.00", "Code Corrupt!"},
  };
  // Each case gets a fresh device, erases the five segments from 0x8000 to 0x8800, and sends only
  // digits_sent characters of data before the vectors.
  for (const Case& c : cases) {
    Bench bench(Attached());
    ASSERT_EQ(bench.Send(Frame('X', "8000")), "+\r");
    ASSERT_EQ(bench.Send(Frame('X', "8200")), "+\r");
    ASSERT_EQ(bench.Send(Frame('X', "8400")), "+\r");
    ASSERT_EQ(bench.Send(Frame('X', "8600")), "+\r");
    ASSERT_EQ(bench.Send(Frame('X', "8800")), "+\r");
    ASSERT_EQ(bench.Send(Frame('@', "8000")), "+\r");
    // With digits_sent at 0, no data frame is sent at all, so the firmware finds no header and
    // reports version 0.00.
    const std::string data = c.image.text.substr(6, c.digits_sent);
    for (size_t i = 0; i < data.size(); i += 512) {
      ASSERT_EQ(bench.Send(Frame('W', data.substr(i, 512))), "+\r");
    }
    ASSERT_EQ(bench.Send(Frame('V', simtest::VectorPayload(c.image.vectors))), "+");
    // After the restart the firmware judges what was written. A partial image, or one built with a
    // bad check, reports Code Corrupt! even though its version still reads back.
    bench.Wait(uint64_t{Pumatic().restart_ms} * 1000);
    EXPECT_EQ(bench.Send("get -ver\r"), "\r\n" + std::string(c.version) + "\r\n>") << c.name;
    EXPECT_EQ(bench.Send("post -init\r"), "\r\n" + std::string(c.post) + "\r\n>") << c.name;
  }
}

TEST(SimRestart, WithoutAResetVectorTheLoaderKeepsTheDevice) {
  Bench bench(Attached());
  ASSERT_EQ(bench.Send(Frame('X', "8000")), "+\r");
  uint32_t vectors[16];
  // With all 16 vectors at 0xFFFF there is no reset vector, so after the restart delay the loader
  // still answers "$".
  for (uint32_t& v : vectors) v = 0xFFFF;
  ASSERT_EQ(bench.Send(Frame('V', simtest::VectorPayload(vectors))), "+");
  bench.Wait(uint64_t{Pumatic().restart_ms} * 1000);
  EXPECT_EQ(bench.Send("\r"), "$");
}

TEST(SimRestart, VectorsOverUnerasedVectorsAreRefused) {
  Bench bench(Attached());
  uint32_t vectors[16];
  // 0x8030 in every vector is refused because this test never erased the vector segment, and the
  // device stays attached.
  for (uint32_t& v : vectors) v = 0x8030;
  EXPECT_EQ(bench.Send(Frame('V', simtest::VectorPayload(vectors))), "-\r");
  EXPECT_EQ(bench.device.State(), DeviceState::kLoaderAttached);
  // A vector payload that is not 16 words is refused as well.
  EXPECT_EQ(bench.Send(Frame('V', "0000")), "-\r");  // not 16 words
}

TEST(SimFirmware, Commands) {
  struct Case {
    std::string line;
    std::string answer;
  };
  // The cases run in order on one device, so a set is seen by the next get. A 16-character serial
  // number and a non-numeric seconds value are refused.
  const Case cases[] = {
      {"get -ver\r", "PUMATIC 1.05"},
      {"get -hver\r", "B"},
      {"get -batt\r", "85"},
      {"get -sn\r", "PM24-00317"},
      {"set -sn PM24-9\r", "OK"},
      {"get -sn\r", "PM24-9"},
      {"set -sn 0123456789ABCDEF\r", "ERROR"},  // 16 characters
      {"set -sn\r", "ERROR"},
      {"set -sec 789012345\r", "OK"},
      {"get -sec\r", "789012345"},
      {"set -sec 12x\r", "ERROR"},
      {"post\r", "Code Good!"},
      {"post -init\r", "Code Good!"},
      {"yes\r", "OK"},
      {"login *4862\r", "OK"},
      {"login *1111\r", "ERROR"},
      {"logout\r", "OK"},
      {"get -vers\r", "ERROR"},
      {"boot ABCD\r", "ERROR"},
      {"help\r", "ERROR"},
      {std::string(300, 'x') + "\r", "ERROR"},
      {std::string("\x01\x80\xFF\r"), "ERROR"},
      {"get -ver\n\r", "PUMATIC 1.05"},  // line feeds are not part of a line
  };
  Bench bench;
  for (const Case& c : cases) {
    EXPECT_EQ(bench.Send(c.line), "\r\n" + c.answer + "\r\n>") << JsonQuote(c.line);
  }
  // An empty line gets only the prompt.
  EXPECT_EQ(bench.Send("\r"), "\r\n>");
  EXPECT_TRUE(bench.device.DataErased());
}

TEST(SimFaults, FirmwareFaults) {
  DeviceSetup s;
  s.faults.post_corrupt = true;
  s.faults.dataflash_fail = true;
  s.faults.battery_percent = 7;
  s.faults.no_loader = true;
  // Each fault changes one answer. With no_loader, the start request fails and the firmware keeps
  // the device.
  Bench bench(s);
  EXPECT_EQ(bench.Send("post\r"), "\r\nCode Corrupt!\r\n>");
  EXPECT_EQ(bench.Send("yes\r"), "\r\nDataFlash FAIL\r\n>");
  EXPECT_EQ(bench.Send("get -batt\r"), "\r\n7\r\n>");
  EXPECT_EQ(bench.Send("boot ZIBW\r"), "\r\nHalvBSL MISSING\r\n>");
  EXPECT_EQ(bench.device.State(), DeviceState::kFirmware);
}

TEST(SimFaults, SilentDeviceAndEchoingRelay) {
  DeviceSetup silent;
  silent.faults.silent = true;
  // A silent device answers nothing, and an echoing one repeats the host's line before its own
  // answer.
  EXPECT_EQ(Bench(silent).Send("get -ver\r"), "");
  DeviceSetup echo;
  echo.faults.echo = true;
  EXPECT_EQ(Bench(echo).Send("get -ver\r"), "get -ver\r\r\nPUMATIC 1.05\r\n>");
}

TEST(SimFaults, FrameFaultsCountFramesFromOne) {
  struct Case {
    const char* name;
    FaultPlan plan;
    std::vector<std::string> answers;  // to five version frames
  };
  const Case cases[] = {
      {"drop 2", {.drop_frame = 2}, {"+7+\r", "", "+7+\r", "+7+\r", "+7+\r"}},
      {"refuse 3", {.refuse_frame = 3}, {"+7+\r", "+7+\r", "-\r", "+7+\r", "+7+\r"}},
      {"drop every 2", {.drop_every = 2}, {"+7+\r", "", "+7+\r", "", "+7+\r"}},
      {"refuse every 2", {.refuse_every = 2}, {"+7+\r", "-\r", "+7+\r", "-\r", "+7+\r"}},
  };
  // Frames are counted from one on a fresh device per case. drop_frame 2 leaves only the second
  // unanswered, and drop_every 2 leaves the second and the fourth.
  for (const Case& c : cases) {
    DeviceSetup s = Attached();
    s.faults = c.plan;
    Bench bench(s);
    for (size_t i = 0; i < c.answers.size(); ++i) {
      EXPECT_EQ(bench.Send("g.0095\r"), c.answers[i]) << c.name << " frame " << i + 1;
    }
    // A probe is no frame and never counts.
    EXPECT_EQ(bench.Send("\r"), "?\r") << c.name;
  }
}

TEST(SimFaults, UnplugAfterAFramePullsTheLineOnceItWasAnswered) {
  DeviceSetup s = Attached();
  // unplug_after 2 pulls the line once the second frame has been answered. That answer still
  // arrives, and the third frame gets nothing.
  s.faults.unplug_after = 2;
  Bench bench(s);
  EXPECT_EQ(bench.Send(Frame('X', "8000")), "+\r");
  EXPECT_EQ(bench.Send(Frame('X', "8200")), "+\r");
  EXPECT_TRUE(bench.line.Pulled(bench.now));
  EXPECT_EQ(bench.Send(Frame('X', "8400")), "");
  // Plug restores the line to the same device. An erase count of 2 shows that the third erase
  // never reached it.
  bench.line.Plug();
  // The same device, its memory as the pull left it.
  EXPECT_EQ(bench.Send("\r"), "?\r");
  EXPECT_EQ(bench.device.Erases(), 2u);
}

TEST(SimTiming, PacedBytesTakeTenBitTimesAndErasesTakeTheirTime) {
  DeviceSetup s = Attached();
  s.device_timing = true;
  // With pace on, each byte takes ten bit times at 9600 baud, and device_timing adds the profile's
  // erase time.
  Bench bench(s, LineOptions{.pace = true});
  // "g.0095\r" (7 bytes) and "+7+\r" (4 bytes) at 9600 baud, 1041.7 us a
  // byte: the answer's last byte is in 7291 + 4166 us after the write began.
  EXPECT_EQ(bench.Send("g.0095\r", 11456), "+7+");
  // 7291 + 4166 is 11457 us, one more than the first window, so the final "\r" arrives only with
  // this extra microsecond.
  EXPECT_EQ(bench.Wait(1), "\r");
  // An erase adds the profile's 25 ms before the answer.
  const std::string x = Frame('X', "8000");
  // The write's own duration plus the 25 ms erase brings nothing back yet. Two more bytes' time
  // then delivers "+\r".
  EXPECT_EQ(bench.Send(x, x.size() * 10 * 1000000 / 9600 + 25000), "");
  EXPECT_EQ(bench.Wait(2 * 10 * 1000000 / 9600), "+\r");
}

// An adapter's latency timer holds every answer back by its time, without
// holding the wire: two answers in a row are each late by the latency, not
// by twice it.
TEST(SimTiming, LatencyDelaysEveryAnswerByItsTime) {
  LineOptions options;
  options.latency_us = 16000;
  Bench bench(Attached(), options);
  // 15999 us is one short of the 16000 us latency, so the answer is still held back.
  EXPECT_EQ(bench.Send("g.0095\r", 15999), "");
  EXPECT_EQ(bench.Wait(1), "+7+\r");
  EXPECT_EQ(bench.Send("g.0095\rg.0095\r", 15999), "");
  // Both answers arrive together after a single latency, not after two.
  EXPECT_EQ(bench.Wait(1), "+7+\r+7+\r");
}

TEST(SimTiming, AHostAtAnotherRateIsNotHeard) {
  Bench bench;
  // At 19200 baud the device answers nothing; switched back to 9600, it answers normally.
  bench.line.SetHostBaud(19200);
  EXPECT_EQ(bench.Send("get -ver\r"), "");
  bench.line.SetHostBaud(9600);
  EXPECT_EQ(bench.Send("get -ver\r"), "\r\nPUMATIC 1.05\r\n>");
}

TEST(SimRecords, TranscriptAndDump) {
  Bench bench;
  bench.Send("get -sn\r");
  const auto& lines = bench.device.Log().Lines();
  ASSERT_EQ(lines.size(), 2u);
  // Each transcript line is JSON, with the time in milliseconds to three decimals and the host's
  // bytes and the device's answer as separate entries.
  EXPECT_EQ(lines[0], "{\"t_ms\":0.000,\"from\":\"host\",\"text\":\"get -sn\\r\"}");
  EXPECT_EQ(lines[1], "{\"t_ms\":0.000,\"from\":\"device\",\"text\":\"\\r\\nPM24-00317\\r\\n>\"}");
  EXPECT_EQ(JsonQuote(std::string("a\"\\\x01\xFF", 5)), "\"a\\\"\\\\\\u0001\\u00ff\"");

  test::TempDir dir;
  const std::string path = dir.File("dump.txt");
  ASSERT_TRUE(WriteDumpFile(bench.device, path.c_str()));
  const std::string dump = test::ReadWholeFile(path);
  EXPECT_NE(dump.find("setting sn: \"PM24-00317\""), std::string::npos);
  // The dump lists memory under an @ address line, followed by the bytes in hex.
  EXPECT_NE(dump.find("@08000\n48 56 46 57 50 55 4D 41 54 49 43 00"), std::string::npos);
  EXPECT_NE(dump.find("post: Code Good!"), std::string::npos);
}

TEST(SimOptions, HelpNamesEveryOptionAndBadLinesAreRefused) {
  const char* every[] = {
      "--kind",         "--state",          "--version",       "--sn",           "--battery",
      "--link",         "--pace",           "--device-timing", "--erase-ms",     "--write-us",
      "--latency-ms",   "--no-baud-check",  "--drop-frame",    "--refuse-frame", "--drop-every",
      "--refuse-every", "--unplug-after",   "--replug-ms",     "--silent",       "--echo",
      "--post-corrupt", "--dataflash-fail", "--no-loader",     "--transcript",   "--dump",
      "--help"};
  // Every option name must appear somewhere in the usage text.
  for (const char* o : every) EXPECT_NE(std::string(HalvsimUsage()).find(o), std::string::npos);

  struct Case {
    std::vector<const char*> args;
    int32_t result;
  };
  // Unknown names or values, a missing value, a negative or overflowing number, and a latency over
  // 1000 all fail with -1. "--sensor help" succeeds.
  const Case cases[] = {
      {{"--kind", "24", "--state", "attached", "--drop-frame", "3"}, 1},
      {{"--kind", "nosuch"}, -1},
      {{"--state", "asleep"}, -1},
      {{"--drop-frame"}, -1},
      {{"--drop-frame", "-3"}, -1},
      {{"--battery", "99999999999999"}, -1},
      {{"--version", "12345678901234567"}, -1},
      {{"--bogus"}, -1},
      {{"--latency-ms", "16"}, 1},
      {{"--latency-ms", "1001"}, -1},
      {{"--latency-ms", "x"}, -1},
      {{"--sensor", "help"}, 1},
      {{"--sensor", "nosuch"}, -1},
  };
  for (const Case& c : cases) {
    // argv[0] holds the program name, as on a real command line, so the options start at index
    // one.
    std::vector<char*> argv = {const_cast<char*>("halvsim")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    HalvsimOptions o;
    std::string error;
    EXPECT_EQ(ParseHalvsimOptions(static_cast<int>(argv.size()), argv.data(), &o, &error), c.result)
        << c.args[0];
    // The error text is empty exactly when the parse succeeds.
    EXPECT_EQ(error.empty(), c.result > 0) << error;
  }
}

}  // namespace
}  // namespace halv::sim
