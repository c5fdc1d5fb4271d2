// Erasing and programming against a scripted loader on virtual time: the
// exact frames, the pauses between attempts, the recovery after a failed
// block, progress reports and cancelling.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bsl/flash.h"
#include "support/virtual_line.h"

namespace halv {
namespace {

// Each frame the host writes, with the virtual time it was written at.
struct Stamp {
  // Virtual clock reading at the moment of the write.
  uint64_t at_ms;
  std::string bytes;
};

// Wraps a port and forwards every call unchanged, recording each Write before forwarding it, so a
// frame is stamped even if the inner write fails.
class StampedPort : public Port {
 public:
  StampedPort(std::unique_ptr<Port> inner, std::vector<Stamp>* stamps)
      : inner_(std::move(inner)), stamps_(stamps) {}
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
    // CurrentClock is the virtual clock in these tests, so the gaps between stamps are exact.
    stamps_->push_back(
        {CurrentClock().NowMs(), std::string(reinterpret_cast<const char*>(bytes), count)});
    return inner_->Write(bytes, count);
  }
  int32_t Read(uint8_t* destination, size_t capacity) override {
    return inner_->Read(destination, capacity);
  }
  int32_t Close() override { return inner_->Close(); }
  intptr_t Handle() const override { return inner_->Handle(); }

 private:
  std::unique_ptr<Port> inner_;
  std::vector<Stamp>* stamps_;
};

// Wraps a backend so every port it opens is stamped; when opening fails (rc not positive) port is
// left untouched and the code is passed up.
class StampedBackend : public PortBackend {
 public:
  StampedBackend(PortBackend* inner, std::vector<Stamp>* stamps) : inner_(inner), stamps_(stamps) {}
  int32_t Open(const char* name, std::unique_ptr<Port>* port) override {
    std::unique_ptr<Port> opened;
    const int32_t rc = inner_->Open(name, &opened);
    if (rc > 0) *port = std::make_unique<StampedPort>(std::move(opened), stamps_);
    return rc;
  }

 private:
  PortBackend* inner_;
  std::vector<Stamp>* stamps_;
};

// Builds a frame as the host writes it: letter, payload, '.', the four hex digits of BslChecksum
// over letter and payload, then CR. A 'W' with 512 digits is 1 + 512 + 6 = 519 bytes.
std::string Frame(char letter, const std::string& payload) {
  const std::string body = letter + payload;
  char seal[8];
  snprintf(seal, sizeof seal, ".%04X\r",
           BslChecksum(body.data(), static_cast<uint32_t>(body.size())));
  return body + seal;
}

std::string Erase(const char* format, uint32_t address) {
  char digits[8];
  // The format picks four or five hex digits, so Erase("%05X", 0x1800) carries "01800" and
  // Erase("%04X", 0x8000) carries "8000".
  snprintf(digits, sizeof digits, format, address);
  return Frame('X', digits);
}

// Progress reports, and the report (counted from 1) that answers 0.
struct Report {
  uint32_t total, done;
  int phase;
  char letter;
  bool operator==(const Report&) const = default;
};
// Kept global because Record is installed as a plain function and cannot capture the fixture.
std::vector<Report> g_reports;
// Zero never matches, since the list holds at least one report when compared, so no call cancels.
size_t g_cancel_at = 0;
int Record(uint32_t total, uint32_t done, int phase, char letter) {
  g_reports.push_back({total, done, phase, letter});
  return g_reports.size() == g_cancel_at ? 0 : 1;
}

class FlashTest : public test::VirtualLineTest {
 protected:
  // Members are built in declaration order, so the stamped backend is already in use when the body
  // opens COM3, and every write from then on is stamped.
  FlashTest() : stamped(&backend, &stamps), use_stamped(&stamped), progress(Record), host(&log) {
    g_reports.clear();
    g_cancel_at = 0;
    // Opening the channel and setting connected and retries by hand skips BSLConnect, so each test
    // begins at the flash commands with 3 attempts.
    EXPECT_EQ(DSOpen(&host.channel, "COM3", 9600), 1);
    host.connected = 1;
    host.retries = 3;
  }

  // Frees the previous image and copies the text with its terminator; image_length excludes the
  // terminator.
  void SetImage(const std::string& text) {
    delete[] host.image_text;
    host.image_text = new char[text.size() + 1];
    memcpy(host.image_text, text.c_str(), text.size() + 1);
    host.image_length = static_cast<uint32_t>(text.size());
  }
  // The loader accepts the frame.
  void Ok(const std::string& frame) { line->Expect(frame).Reply("+\r"); }
  void Refused(const std::string& frame) { line->Expect(frame).Reply("-\r"); }
  std::vector<std::string> Frames() const {
    std::vector<std::string> frames;
    for (const Stamp& s : stamps) frames.push_back(s.bytes);
    return frames;
  }
  // Gap is the virtual time between two writes; at() throws if fewer writes were stamped.
  uint64_t Gap(size_t from, size_t to) const { return stamps.at(to).at_ms - stamps.at(from).at_ms; }

  std::vector<Stamp> stamps;
  StampedBackend stamped;
  ScopedPortBackend use_stamped;
  ScopedLoaderProgress progress;
  HostBSL host;
};

TEST_F(FlashTest, EraseInfoSegments) {
  Ok(Erase("%04X", 0x1000));
  Ok(Erase("%04X", 0x1080));
  // Two segments of 128 from 0x1000 give the frames for 0x1000 and 0x1080.
  EXPECT_GT(BSLEraseINFO(&host, 0x1000, 2, 128, false), 0);
  EXPECT_EQ(Frames(), (std::vector<std::string>{"X1000.0147\r", Erase("%04X", 0x1080)}));
  EXPECT_TRUE(Logged("BSLEraseINFO successful: 2 segments @ 1000 ("));
  // A segment count of zero returns 0 and writes nothing.
  EXPECT_EQ(BSLEraseINFO(&host, 0x1000, 0, 128, false), 0);
  EXPECT_EQ(stamps.size(), 2u);

  Refused(Erase("%05X", 0x1800));
  Refused(Erase("%05X", 0x1800));
  Refused(Erase("%05X", 0x1800));
  // With extended addresses the digits grow to five; the first segment is refused on all 3
  // attempts, so 2 + 3 frames are stamped and the other three segments are never tried.
  EXPECT_EQ(BSLEraseINFO(&host, 0x1800, 4, 128, true), kBslRefused);
  EXPECT_EQ(stamps.size(), 5u);  // stops at the first segment that failed
  EXPECT_TRUE(Logged("BSLEraseINFO failed with error -1 ("));
  EXPECT_TRUE(line->Finished());
}

TEST_F(FlashTest, EraseFlashSegments) {
  struct Case {
    uint32_t start, end;
    bool extended;
    std::vector<uint32_t> segments;
    int32_t rc;  // 1 stands for "positive"
  };
  std::vector<uint32_t> pumatic, large;
  // 0x8000 to 0xF800 in steps of 0x200 is 0x7800 / 0x200 + 1 = 61 segments; a segment is erased
  // when it starts below the end, so 0xF9FF includes 0xF800.
  for (uint32_t a = 0x8000; a <= 0xF800; a += 0x200) pumatic.push_back(a);
  for (uint32_t a = 0x2100; a <= 0xF900; a += 0x200) large.push_back(a);
  // The extended list jumps from 0xF900 to 0x10000.
  for (uint32_t a = 0x10000; a <= 0x1FE00; a += 0x200) large.push_back(a);
  ASSERT_EQ(pumatic.size(), 61u);
  const Case cases[] = {
      {0x8000, 0xF9FF, false, pumatic, 1},
      {0x2100, 0x1FF00, true, large, 1},
      {0xFA00, 0x10000, false, {}, kBslOutOfRange},
      {0xFFFF, 0x20000, true, {}, kBslOutOfRange},
      {0x8000, 0x8000, false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    stamps.clear();
    std::vector<std::string> frames;
    for (uint32_t a : c.segments) {
      frames.push_back(Erase(c.extended ? "%05X" : "%04X", a));
      Ok(frames.back());
    }
    const int32_t rc = BSLEraseFlash(&host, c.start, c.end, c.extended);
    // Any positive code is collapsed to 1 so the table can state success without the exact value.
    EXPECT_EQ(rc > 0 ? 1 : rc, c.rc);
    EXPECT_EQ(Frames(), frames);
    EXPECT_TRUE(line->Finished());
  }
  EXPECT_TRUE(Logged("BSLEraseFlash successful: segment 8000 to F9FF (0 s)"));
  EXPECT_TRUE(Logged("BSLEraseFlash successful: segment 2100 to 1FF00 ("));
  // The out-of-range cases log no success line.
  EXPECT_FALSE(Logged("segment FA00"));
}

TEST_F(FlashTest, RefusedEraseIsRetriedAfterAPause) {
  // The end of 0x8600 is exclusive, so only 0x8000, 0x8200 and 0x8400 are erased.
  Ok(Erase("%04X", 0x8000));
  Refused(Erase("%04X", 0x8200));
  Ok(Erase("%04X", 0x8200));
  Ok(Erase("%04X", 0x8400));
  EXPECT_GT(BSLEraseFlash(&host, 0x8000, 0x8600, false), 0);
  ASSERT_EQ(stamps.size(), 4u);
  const uint64_t exchange = Gap(0, 1);  // one accepted command
  // A refusal adds kBetweenAttemptsMs before the retry; an accepted segment adds no pause.
  EXPECT_EQ(Gap(1, 2), exchange + kBetweenAttemptsMs);
  EXPECT_EQ(Gap(2, 3), exchange);

  stamps.clear();
  for (int i = 0; i < 3; ++i) Refused(Erase("%04X", 0x8000));
  EXPECT_EQ(BSLEraseFlash(&host, 0x8000, 0x8600, false), kBslRefused);
  EXPECT_EQ(stamps.size(), 3u);
  EXPECT_TRUE(Logged("BSLEraseFlash failed with error -1 ("));
  EXPECT_TRUE(line->Finished());
}

TEST_F(FlashTest, EraseReportsEveryTenthSegmentAndCanBeCancelled) {
  host.show_progress = 1;
  // The 61 segments are reported with a total of 60: done runs 0, 10, ... 60 in phase 1, then one
  // phase 2 report, 8 reports in all.
  for (uint32_t a = 0x8000; a <= 0xF800; a += 0x200) Ok(Erase("%04X", a));
  EXPECT_GT(BSLEraseFlash(&host, 0x8000, 0xF9FF, false), 0);
  std::vector<Report> expected;
  for (uint32_t done = 0; done <= 60; done += 10) expected.push_back({60, done, 1, 'X'});
  expected.push_back({60, 60, 2, 'X'});
  EXPECT_EQ(g_reports, expected);

  g_reports.clear();
  // The second report, at done 10, answers 0, so ten segments go out and the erase ends with
  // kBslCancelled.
  g_cancel_at = 2;
  stamps.clear();
  for (uint32_t a = 0x8000; a < 0x8000 + 10 * 0x200; a += 0x200) Ok(Erase("%04X", a));
  EXPECT_EQ(BSLEraseFlash(&host, 0x8000, 0xF9FF, false), kBslCancelled);
  EXPECT_EQ(stamps.size(), 10u);
  EXPECT_TRUE(Logged("BSLEraseFlash failed with error -40 ("));
  EXPECT_TRUE(line->Finished());

  // Without show progress the hook is never called.
  g_reports.clear();
  host.show_progress = 0;
  Ok(Erase("%04X", 0x8000));
  EXPECT_GT(BSLEraseFlash(&host, 0x8000, 0x8200, false), 0);
  EXPECT_TRUE(g_reports.empty());
}

// Repeatable hex digits, so expected frames can be built from the same text.
std::string Digits(size_t count) {
  std::string digits;
  for (size_t i = 0; i < count; ++i) digits += "0123456789ABCDEF"[(i * 7) % 16];
  return digits;
}

TEST_F(FlashTest, FirmwareGoesInBlocksOf512Digits) {
  const std::string data = Digits(1000);
  // An image is '@' with a five-digit address, then hex digits; 1000 digits split into blocks of
  // 512 and 488, and without extended addresses the leading digit of each address is dropped.
  SetImage("@08000" + data + "@0FE00" + "1234");
  for (bool extended : {false, true}) {
    SCOPED_TRACE(extended);
    stamps.clear();
    const std::vector<std::string> frames = {
        Frame('@', extended ? "08000" : "8000"), Frame('W', data.substr(0, 512)),
        Frame('W', data.substr(512)), Frame('@', extended ? "0FE00" : "FE00"), Frame('W', "1234")};
    for (const std::string& f : frames) Ok(f);
    EXPECT_GT(BSLSendFirmware(&host, extended), 0);
    EXPECT_EQ(Frames(), frames);
    EXPECT_EQ(frames[1].size(), 519u);
    EXPECT_TRUE(line->Finished());
  }
  EXPECT_TRUE(Logged("BSLSendAddress (0FE00) successful"));
  EXPECT_TRUE(Logged("BSLSendFirmware successful (0 s)"));
}

// 512 hex digits are 256 bytes, so the second block starts at 0x8000 + 0x100 = 0x8100, the address
// sent before that block is retried.
TEST_F(FlashTest, FailedBlockIsResentFromItsAddress) {
  const std::string data = Digits(1024);
  SetImage("@08000" + data);
  const std::string address = Frame('@', "8000");
  const std::string second_address = Frame('@', "8100");
  const std::string first = Frame('W', data.substr(0, 512));
  const std::string second = Frame('W', data.substr(512));
  Ok(address);
  Ok(first);
  Refused(second);
  Ok(second_address);
  // No reply is scripted, so the host waits out the reply before resending address and block.
  line->Expect(second);  // the answer is lost
  Ok(second_address);
  Ok(second);
  EXPECT_GT(BSLSendFirmware(&host, false), 0);
  EXPECT_EQ(Frames(), (std::vector<std::string>{address, first, second, second_address, second,
                                                second_address, second}));
  const uint64_t exchange = Gap(0, 1);
  EXPECT_EQ(Gap(2, 3), exchange + kBetweenAttemptsMs);
  EXPECT_GT(Gap(4, 5), 1000u + kBetweenAttemptsMs);  // the reply was waited for first
  EXPECT_TRUE(line->Finished());

  // Every attempt refused: no address after the last one, and the code of
  // the last "W".
  stamps.clear();
  Ok(address);
  Refused(first);
  Ok(address);
  Refused(first);
  Ok(address);
  Refused(first);
  // Three attempts of the first block, each after its address, with no address after the last; the
  // result is the last refusal's code.
  EXPECT_EQ(BSLSendFirmware(&host, false), kBslRefused);
  EXPECT_EQ(Frames(), (std::vector<std::string>{address, first, address, first, address, first}));
  EXPECT_TRUE(Logged("BSLSendFirmware failed with error -1 ("));

  // A refused address ends the block with its code.
  stamps.clear();
  Ok(address);
  Refused(first);
  for (int i = 0; i < 3; ++i) Refused(address);
  // The refused 'W' is followed by three refused addresses, 5 frames in all, and the address's
  // code ends the send.
  EXPECT_EQ(BSLSendFirmware(&host, false), kBslRefused);
  EXPECT_EQ(stamps.size(), 5u);
  EXPECT_TRUE(Logged("BSLSendAddress (08000) failed with error -1"));
  EXPECT_TRUE(line->Finished());
}

TEST_F(FlashTest, FirmwareProgressAndCancel) {
  host.show_progress = 1;
  const std::string data = Digits(1200);
  SetImage("@08000" + data);
  Ok(Frame('@', "8000"));
  Ok(Frame('W', data.substr(0, 512)));
  Ok(Frame('W', data.substr(512, 512)));
  Ok(Frame('W', data.substr(1024)));
  EXPECT_GT(BSLSendFirmware(&host, false), 0);
  // The total 1206 is the image length: 6 characters of "@08000" plus 1200 digits; done is
  // reported as 0, 512 and 1024 before each block, then 1206 in phase 2.
  EXPECT_EQ(
      g_reports,
      (std::vector<Report>{
          {1206, 0, 1, 'W'}, {1206, 512, 1, 'W'}, {1206, 1024, 1, 'W'}, {1206, 1206, 2, 'W'}}));

  // Cancelled at the second report: the block under way is not sent.
  g_reports.clear();
  g_cancel_at = 2;
  stamps.clear();
  Ok(Frame('@', "8000"));
  EXPECT_EQ(BSLSendFirmware(&host, false), kBslCancelled);
  // Only the address frame was stamped.
  EXPECT_EQ(stamps.size(), 1u);
  EXPECT_TRUE(Logged("BSLSendFirmware failed with error -40 ("));
  EXPECT_TRUE(line->Finished());
}

TEST_F(FlashTest, FirmwareNeedsAnImageBeginningWithAnAddress) {
  delete[] host.image_text;
  host.image_text = nullptr;
  host.image_length = 0;
  // No image gives kBslMissingArgument; a missing '@' or a non-hex address gives kBslOutOfRange,
  // and nothing is written in any of the three cases.
  EXPECT_EQ(BSLSendFirmware(&host, false), kBslMissingArgument);
  SetImage("08000ABCD");
  EXPECT_EQ(BSLSendFirmware(&host, false), kBslOutOfRange);
  SetImage("@08Z00ABCD");  // an address that is not hexadecimal
  EXPECT_EQ(BSLSendFirmware(&host, false), kBslOutOfRange);
  EXPECT_TRUE(stamps.empty());
}

// Without extended addresses only four digits go out: an image segment above
// 0xFFFF would be written 64 KiB lower, over other code. The image is refused
// before its first frame, wherever the segment lies.
TEST_F(FlashTest, AddressAboveFourDigitsIsRefusedWithoutExtendedAddresses) {
  SetImage("@08000ABCD@1FE001234");
  // Every address is checked before the first frame, so the second segment's refusal stops the
  // send with nothing written, logged as error -11.
  EXPECT_EQ(BSLSendFirmware(&host, false), kBslOutOfRange);
  EXPECT_TRUE(stamps.empty());
  EXPECT_TRUE(Logged("BSLSendFirmware refused the segment address \"1FE00\""));
  EXPECT_TRUE(Logged("BSLSendFirmware failed with error -11 ("));

  const std::vector<std::string> frames = {Frame('@', "08000"), Frame('W', "ABCD"),
                                           Frame('@', "1FE00"), Frame('W', "1234")};
  for (const std::string& f : frames) Ok(f);
  // With extended addresses both segments go out and their addresses keep all five digits.
  EXPECT_GT(BSLSendFirmware(&host, true), 0);
  EXPECT_EQ(Frames(), frames);
  EXPECT_TRUE(line->Finished());
}

TEST_F(FlashTest, VectorsAfterAPause) {
  std::string payload;
  for (uint32_t i = 0; i < kVectorCount; ++i) {
    // Each vector goes out as four hex digits, all in one 'V' frame.
    host.vectors[i] = 0xFF00 + i;
    char word[8];
    snprintf(word, sizeof word, "%04X", 0xFF00 + i);
    payload += word;
  }
  const std::string frame = Frame('V', payload);
  // The refused reply has no CR, and the host still retries the same frame.
  line->Expect(frame).Reply("-");
  line->Expect(frame).Reply("+");
  const uint64_t start = Now();
  EXPECT_GT(BSLSendVectors(&host), 0);
  ASSERT_EQ(stamps.size(), 2u);
  // The first vector frame is written exactly kBeforeVectorsMs after the call begins.
  EXPECT_EQ(stamps[0].at_ms, start + kBeforeVectorsMs);
  EXPECT_EQ(Frames(), (std::vector<std::string>{frame, frame}));
  EXPECT_TRUE(Logged("BSLSendVectors successful"));
  EXPECT_TRUE(line->Finished());
}

}  // namespace
}  // namespace halv
