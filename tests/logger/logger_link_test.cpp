// The command exchange, login, baud negotiation and identification against
// scripted replies on virtual time.
#include "logger/logger_link.h"

#include <gtest/gtest.h>

#include <string>

#include "serial/clock.h"
#include "support/virtual_line.h"

namespace halv {
namespace {

class LoggerLinkTest : public test::VirtualLineTest {
 protected:
  // link is built on the base class's log so that Logged can find what the link writes. The
  // channel is opened on the virtual line at 9600 and the kind set to serial, which is the state
  // each exchange below starts from unless a test switches to the radio.
  LoggerLinkTest() : link(&log) {
    EXPECT_EQ(DSOpen(&link.channel, "COM7", 9600), 1);
    link.request.connection_kind = kConnectionSerial;
  }
  // Queues one expected command and the reply the line gives to it after delay_ms of virtual time.
  // Replies are used in the order they are queued, so a test that expects several tries queues one
  // Answer per try.
  void Answer(const std::string& command, const std::string& reply, uint32_t delay_ms = 20) {
    line->Expect(command).Reply(reply, delay_ms);
  }
  // Frames the version between a carriage return and the prompt, as a logger answers get -ver. It
  // stops the test at once if identification fails, so the checks after it never run on stale
  // settings.
  void Identify(const std::string& version) {
    Answer("get -ver\r", "\r" + version + "\r>");
    ASSERT_EQ(VerCommand(&link, true), 1);
  }

  DeviceLink link;
};

TEST_F(LoggerLinkTest, EchoEndsTheExchangeAtOnce) {
  // Three retries are allowed, yet the checks below show only one command written: an echo ends
  // the exchange without a second try.
  link.retries = 3;
  Answer("get -ver\r", "get -ver\r>");
  // The buffer starts with text and a full length so the checks can show that an echo clears both:
  // reply becomes empty and length 0.
  char reply[32] = "stale";
  uint32_t length = sizeof reply;
  EXPECT_EQ(DeviceCommand(&link, "get -ver\r", '>', 400, reply, &length, nullptr), -32);
  EXPECT_EQ(line->Written(), "get -ver\r");
  EXPECT_STREQ(reply, "");
  EXPECT_EQ(length, 0u);
  EXPECT_TRUE(Logged("DeviceCommand is hearing echoed commands"));

  line->ClearWritten();
  // The radio path has its own echo check in QueryCommand. Hearing the query line back gives -33
  // after one write, and link.retries is left at 3.
  link.request.connection_kind = kConnectionRadio;
  Answer("\rquery\r", "\rquery\r");
  char name[9] = {};
  EXPECT_EQ(QueryCommand(&link, name, 1), -33);
  EXPECT_EQ(line->Written(), "\rquery\r");
  EXPECT_EQ(link.retries, 3u);
}

TEST_F(LoggerLinkTest, BarePromptIsAnEmptyAnswerButLogsIn) {
  Answer("get -w\r", "\r\r>");
  // A reply of only line breaks and the prompt is an empty answer, -31, for a general command,
  // while the same bare prompt to a login below counts as success.
  EXPECT_EQ(DeviceCommand(&link, "get -w\r", '>', 1500, nullptr, nullptr, nullptr), -31);
  EXPECT_TRUE(Logged("DeviceCommand: device returned empty answer"));
  Answer("login LOG1\r", "\r\r>");
  EXPECT_EQ(LoginCommand(&link, "LOG1"), 1);
  // With one retry, the "who?" answer is given up as -34. The nine-character name is refused with
  // -54 before anything is sent, by the same rule CheckDeviceName shows below.
  link.retries = 1;
  Answer("login\r", "\rwho?\r>");
  EXPECT_EQ(LoginCommand(&link, ""), -34);
  EXPECT_EQ(LoginCommand(&link, "NINECHARS"), -54);
}

TEST_F(LoggerLinkTest, SilentTriesGiveMinus21AfterEveryWait) {
  // Nothing is queued, so every try goes unanswered. There are three writes of the command, and
  // elapsed covers at least three waits of 1500 ms plus a 50 ms pause each, 3 × 1550 = 4650 ms. It
  // also equals the virtual time that passed.
  link.retries = 3;
  uint32_t elapsed = 0;
  const uint64_t start = Now();
  EXPECT_EQ(DeviceCommand(&link, "get -w\r", '>', 1500, nullptr, nullptr, &elapsed), -21);
  EXPECT_EQ(line->Written(), "get -w\rget -w\rget -w\r");
  EXPECT_GE(elapsed, 3u * (1500 + 50));
  EXPECT_EQ(Now() - start, elapsed);
}

TEST_F(LoggerLinkTest, ErrorRepliesAreTriedAgain) {
  // The first try gets ERROR and is tried again; the second gets a value. The result is the
  // reply's byte count: "\r600\r>" is 6 bytes, kept whole with its prompt. In the second call both
  // tries get error words and -34 comes back.
  link.retries = 2;
  Answer("get -w\r", "\rERROR\r>");
  Answer("get -w\r", "\r600\r>");
  char reply[32];
  uint32_t length = sizeof reply;
  EXPECT_EQ(DeviceCommand(&link, "get -w\r", '>', 1500, reply, &length, nullptr), 6);
  EXPECT_STREQ(reply, "\r600\r>");
  Answer("get -w\r", "\rUnsupported\r>");
  Answer("get -w\r", "\r?\r>");
  EXPECT_EQ(DeviceCommand(&link, "get -w\r", '>', 1500, reply, &length, nullptr), -34);
}

TEST_F(LoggerLinkTest, HostileRepliesStayWithinTheBuffers) {
  // Each case gives the reply, the expected return and the length copied into the 10-byte caller
  // buffer. That buffer holds at most 9 characters and the terminator, however long the reply is.
  struct Case {
    std::string reply;
    int32_t result;
    uint32_t length;
  };
  // The third case's length of 12 stops before its closing prompt, so it also ends without the end
  // character and returns the 12 bytes received.
  const Case cases[] = {
      {std::string(3000, 'x') + ">", 2048, 9},  // over-long: the response keeps 2048
      {std::string(2048, 'y'), 2048, 9},        // no end character at all
      {std::string("\x01\xff\x80\x7f binary\r>", 12), 12, 9},
      {"short\r>", 7, 7},
  };
  for (const Case& c : cases) {
    Answer("get -x\r", c.reply);
    char reply[10];
    uint32_t length = sizeof reply;
    // The return is the count kept in link.response, capped at 2048, while length reports what was
    // copied into reply; for "short\r>" both are 7.
    EXPECT_EQ(DeviceCommand(&link, "get -x\r", '>', 1500, reply, &length, nullptr), c.result);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(strlen(reply), c.length);
    // Whatever arrives, link.response never grows past 2048 characters.
    EXPECT_LE(strlen(link.response), 2048u);
  }
  // The overflow is logged against the caller's buffer: 2048 bytes kept, less the 9 that fit,
  // gives 2039.
  EXPECT_TRUE(Logged("DeviceCommand got 2039 more bytes than expected (get -x\r)"));
}

TEST_F(LoggerLinkTest, VersionReplyGivesKindVersionAndMask) {
  struct Case {
    std::string version;
    uint8_t kind;
    int32_t v;
    uint32_t mask;
  };
  // The version text is parsed to a number as major times 100 plus the minor part: "2.05" gives
  // 205, and "HX 1.0" gives 100, the same as 1.00. Lowercase "crv" is still taken as Corvo. A name
  // the parser does not know still yields its version, 314, with kind Unknown.
  const Case cases[] = {
      {"ZET 2.05", kLoggerKindZet, 205, 0x5E3FFF7},
      {"crv 1.00", kLoggerKindCorvo, 100, 0x7C3F6F7},
      {"LAGANX 1.19", kLoggerKindLaganX, 119,
       0x7737 | 0x200000 | 0xC00000 | 0x70000 | 0x8800 | 0x40 | 0x80},
      {"LAGANX 2.02", kLoggerKindLaganX, 202,
       0x4007737 | 0x1000000 | 0x200000 | 0xC00000 | 0x70000 | 0x8800 | 0x40 | 0x80},
      {"FPO 1.09", kLoggerKindFieldpost, 109, 0x24583},
      {"LAGANB 2.04", kLoggerKindLaganB, 204, 0x474BE},
      {"HX 1.0", kLoggerKindHandix, 100, 0x1D3083},
      {"NEWTHING 3.14", kLoggerKindUnknown, 314, 0x1005},
  };
  // settings are not reset between cases, so each Identify overwrites the previous kind, version,
  // mask and text. The last case leaves device_kind_name at "Unknown".
  for (const Case& c : cases) {
    Identify(c.version);
    EXPECT_EQ(link.settings.device_kind, c.kind) << c.version;
    EXPECT_EQ(link.settings.firmware_version, c.v) << c.version;
    EXPECT_EQ(link.settings.supported_mask, c.mask) << c.version;
    EXPECT_EQ(link.settings.firmware_version_text, c.version);
    // Every logger that answers get -ver is marked as new firmware.
    EXPECT_EQ(link.settings.new_firmware, 1);
  }
  EXPECT_EQ(link.settings.device_kind_name, "Unknown");
}

// The version line stands between line breaks; the text kept and logged is
// the line alone, never a log line broken in two.
TEST_F(LoggerLinkTest, VersionTextIsTheLineWithoutItsLineBreaks) {
  // The reply mixes \r and \n around the version line. Only "ZET 2.05" is kept, its number is 205,
  // and the log line quotes that text.
  Answer("get -ver\r", "\r\n\r\nZET 2.05\n\r\n>");
  ASSERT_EQ(VerCommand(&link, true), 1);
  EXPECT_EQ(link.settings.firmware_version_text, "ZET 2.05");
  EXPECT_EQ(link.settings.firmware_version, 205);
  EXPECT_TRUE(Logged("VerCommand found \"ZET 2.05\" ver 205 ("));

  // A longer line than the version text holds is not cut without a word.
  Answer("get -ver\r", "\r\nZET 2.05 for a long site\r\n>");
  VerCommand(&link, true);
  // The 24-character line "ZET 2.05 for a long site" is kept only to its first 19 characters, and
  // the log says so.
  EXPECT_TRUE(Logged("VerCommand read only the first 19 of the 24 characters of the version line"));

  // One retry lets the undecipherable "hello" be given up quickly; the log quotes the text it
  // could not read.
  link.retries = 1;
  Answer("get -ver\r", "\r\nhello\r\n>");
  VerCommand(&link, true);
  EXPECT_TRUE(Logged("VerCommand couldn't decipher \"hello\" ("));
}

TEST_F(LoggerLinkTest, VersionRepliesThatAreNotVersions) {
  struct Case {
    // Each case queues its replies in order for successive get -ver lines and names the result
    // VerCommand must give.
    std::vector<std::string> replies;
    int32_t result;
  };
  link.retries = 1;
  const Case cases[] = {
      {{"\r+7+\r>"}, -80},
      {{"\r$\r>", "\r$\r>"}, -81},
      {{"\r>", "\r>", "\r>", "\r>"}, -32},
      {{std::string(40, '.') + ">", "x.y\r>", "\r9.9\r>", "\rZ .\r>"}, -30},
  };
  for (const Case& c : cases) {
    for (const std::string& r : c.replies) Answer("get -ver\r", r);
    EXPECT_EQ(VerCommand(&link, true), c.result) << c.replies[0];
    // In every case the kind and version stay 0, so a failed identification leaves no partial
    // settings.
    EXPECT_EQ(link.settings.device_kind, 0);
    EXPECT_EQ(link.settings.firmware_version, 0);
  }
}

TEST_F(LoggerLinkTest, OldLaganAnswersOnlyShow) {
  // Both get -ver tries, the first and its one retry, answer "?". After that VerCommand asks show,
  // the form an old Lagan answers.
  link.retries = 1;
  Answer("get -ver\r", "\r?\r>");
  Answer("get -ver\r", "\r?\r>");
  Answer("show\r", "\rID: OLDLAG\rVersion: 1.23\rRadio: 2\rWake: 900\rResets: 7\r>");
  EXPECT_EQ(VerCommand(&link, false), 1);
  EXPECT_EQ(link.settings.device_kind, kLoggerKindLagan);
  EXPECT_EQ(link.settings.new_firmware, 0);
  // The mask, new_firmware 0 and each field below come from the one show reply. ID gives the name,
  // Version 1.23 gives 123, Radio the radio mode, Wake the interval and Resets the reset count.
  EXPECT_EQ(link.settings.supported_mask, 0x331Cu);
  EXPECT_EQ(link.settings.device_name, "OLDLAG");
  EXPECT_EQ(link.settings.firmware_version, 123);
  EXPECT_EQ(link.settings.radio_mode, 2);
  EXPECT_EQ(link.settings.measurement_interval, 900);
  EXPECT_EQ(link.reset_count, 7);
  EXPECT_TRUE(Logged("ParseShowCommand found OLDLAG:1.23:2:900:7"));
  // Finished confirms every queued exchange was used, so show was sent right after the two failed
  // get -ver tries.
  EXPECT_TRUE(line->Finished());
}

TEST_F(LoggerLinkTest, ShowRepliesCutShortOrGarbled) {
  // The kind is set by hand so that ParseShowCommand treats the link as an old Lagan without an
  // identification first.
  link.settings.device_kind = kLoggerKindLagan;
  const std::string cases[] = {
      "\rID:",
      "\rVersion:",
      "\rID: A\rVersion: x\r>",
      "\rVersion: 1.20\r>",
      std::string("\x01\xfe ID: \x80", 9) + "Wake:",
      std::string(179, 'Z') + ">",
      "\rID: A\rVersion: 1.20\rWake: none\r>",
  };
  // Each truncated, garbled, overlong or non-numeric show reply gives -30 and leaves
  // firmware_version at -1.
  for (const std::string& c : cases) {
    Answer("show\r", c);
    EXPECT_EQ(ParseShowCommand(&link, nullptr), -30) << c;
    EXPECT_EQ(link.settings.firmware_version, -1);
  }
  Answer("show\r", "\rID: OLD\rVersion: 1.05\r>");
  // A name and version without the other fields gives -13.
  EXPECT_EQ(ParseShowCommand(&link, nullptr), -13);
  char name[9];
  Answer("show\r", "\rID: LONGNAME123\r>");
  // With a buffer passed, the ID is copied and cut to 8 characters: "LONGNAME123" becomes
  // "LONGNAME".
  EXPECT_EQ(ParseShowCommand(&link, name), 1);
  EXPECT_STREQ(name, "LONGNAME");
  link.settings.new_firmware = 1;
  // Once new_firmware is set, show is not parsed and -11 comes back; nothing was queued for it.
  EXPECT_EQ(ParseShowCommand(&link, name), -11);
}

TEST_F(LoggerLinkTest, SetBaudWithAnUnknownRateSendsCodeZero) {
  link.settings.new_firmware = 1;
  // 14400 is not a rate the command knows, so code 0, the code used for 9600, is sent, and the
  // call still reports success.
  Answer("set -baud 0\r", "\rOK");
  EXPECT_EQ(SetBaudCommand(&link, 14400), 1);
  EXPECT_TRUE(Logged("SetBaudCommand: unsupported baud rate 14400, using 9600"));
  link.settings.new_firmware = 0;
  // With old firmware, -1 comes back with no exchange queued.
  EXPECT_EQ(SetBaudCommand(&link, 19200), -1);
}

TEST_F(LoggerLinkTest, SerialLoginSettlesTheBaudRate) {
  // At index 6 the ZET identifies, then "set -baud 4" moves both ends to 115200 and the index
  // stays 6.
  Answer("get -ver\r", "\rZET 2.05\r>");
  Answer("set -baud 4\r", "\rOK");
  FixedText<9> name;
  uint8_t index = 6;
  EXPECT_EQ(DeviceLogin(&link, &name, "", &index), 1);
  EXPECT_EQ(link.channel.baud, 115200u);
  EXPECT_EQ(line->Baud(), 115200u);
  EXPECT_EQ(index, 6);
  EXPECT_TRUE(Logged("DeviceLogin communicating with a device running ZET 2.05 at 115200 baud"));

  // Logging in again starts from 9600; a device without baud changes stays there.
  Answer("get -ver\r", "\rLAGANB 2.00\r>");
  // The second login starts again at 9600. LAGANB gets no set -baud, since none is queued and
  // Finished holds, so the link stays at 9600 and the index is set back to 2.
  EXPECT_EQ(DeviceLogin(&link, &name, "", &index), 1);
  EXPECT_EQ(link.channel.baud, 9600u);
  EXPECT_EQ(index, 2);
  EXPECT_TRUE(line->Finished());
}

TEST_F(LoggerLinkTest, SerialLoginWithNobodyThere) {
  FixedText<9> name;
  uint8_t index = 2;
  // With no replies queued, the serial login gives -20 and logs that nothing listens. A null name
  // pointer is refused with -10.
  EXPECT_EQ(DeviceLogin(&link, &name, "", &index), -20);
  EXPECT_TRUE(Logged("DeviceLogin: nothing is listening over the serial port"));
  EXPECT_EQ(DeviceLogin(&link, nullptr, "", &index), -10);
}

TEST_F(LoggerLinkTest, RadioLoginWakesTheDeviceAndQueriesItsName) {
  link.request.connection_kind = kConnectionRadio;
  link.retries = 1;
  // The first query gets no reply, as from a sleeping logger. Next the wake sequence of 909
  // carriage returns is expected as one write, then a second query answered after 300 ms with the
  // name, then a login with that name.
  line->Expect("\rquery\r");  // asleep: no answer
  line->Expect(std::string(909, '\r'));
  Answer("\rquery\r", "RADIO1\r", 300);
  Answer("login RADIO1\r", "\r>");
  FixedText<9> name;
  uint8_t index = 6;
  const uint64_t start = Now();
  EXPECT_EQ(DeviceLogin(&link, &name, "", &index), 1);
  EXPECT_EQ(name, "RADIO1");
  EXPECT_EQ(link.settings.device_name, "RADIO1");
  // The name from the query goes both to the caller and to the settings. The radio login sets the
  // index to 2 though 6 was passed in.
  EXPECT_EQ(index, 2);
  // query wait, its silent pause, the wake sequence, the answered query and
  // its settling pause, and the login.
  EXPECT_GT(Now() - start, 3000u + 909 * 55 + 2500);
  // The lower bound is 3000 + 49995 + 2500 = 55495 ms and the upper 56495 ms, which leaves room
  // for the reply delays and the 300 ms answer.
  EXPECT_LT(Now() - start, 3500u + 909 * 55 + 3000);
  EXPECT_TRUE(line->Finished());
}

TEST_F(LoggerLinkTest, RadioDisconnectWaitsForSilence) {
  link.request.connection_kind = kConnectionRadio;
  link.retries = 2;
  link.settings.device_name.Assign("RADIO1");
  // After the first logout, the login probe still gets a prompt, so the device is still there and
  // the disconnect tries again. The second probe gets no answer, which counts as disconnected.
  line->Expect("logout\r").Expect("login RADIO1\r").Reply("\r>", 10);
  line->Expect("logout\r").Expect("login RADIO1\r");
  EXPECT_EQ(DisconnectDevice(&link, false), 1);
  EXPECT_TRUE(Logged("DisconnectDevice: Device didn't disconnect, retrying"));
  // After the disconnect the port is closed, the kind is none and the name is cleared. Calling
  // again with nothing connected gives 0.
  EXPECT_FALSE(line->IsOpen());
  EXPECT_EQ(link.request.connection_kind, kConnectionNone);
  EXPECT_TRUE(link.settings.device_name.empty());
  EXPECT_EQ(DisconnectDevice(&link, false), 0);
}

TEST_F(LoggerLinkTest, KeptPortReturnsTo9600) {
  // With keep_port_open and new firmware at 115200, the disconnect sends "set -baud 0" and brings
  // the host back to 9600. It leaves the port open and the kind serial.
  link.options.keep_port_open = 1;
  link.settings.new_firmware = 1;
  ASSERT_EQ(DSHostBaud(&link.channel, 115200), 1);
  Answer("set -baud 0\r", "\rOK");
  EXPECT_EQ(DisconnectDevice(&link, false), 1);
  EXPECT_TRUE(line->IsOpen());
  EXPECT_EQ(line->Baud(), 9600u);
  EXPECT_EQ(link.request.connection_kind, kConnectionSerial);
}

TEST_F(LoggerLinkTest, SendWakeAsksTheHookEveryEighteenPackets) {
  // The hook is a lambda without captures, so its count lives in a static that is reset at the
  // start of the test.
  static int asked = 0;
  asked = 0;
  // The hook returns true while done is below 90, so at packet 90 it asks to stop. It is consulted
  // only while cancel_check is set.
  SetLoggerProgressHook([](DeviceLink*, uint32_t total, uint32_t done, int phase) {
    EXPECT_EQ(total, 909u);
    if (phase == kPhaseProgress) ++asked;
    return done < 90;
  });
  link.options.cancel_check = 1;
  EXPECT_EQ(SendWake(&link), -40);
  // The hook is asked at packets 0, 18, 36, 54, 72 and 90, six times. 90 carriage returns were
  // written before the cancel, and SendWake returns -40.
  EXPECT_EQ(asked, 6);  // packets 0, 18, ..., 90
  EXPECT_EQ(line->Written(), std::string(90, '\r'));
  EXPECT_TRUE(Logged("SendWake canceled by user after sending 90 of 909 packets"));
  // The hook is cleared so the rest of this test and other tests run without it.
  SetLoggerProgressHook(nullptr);

  // Without the hook the sequence is 909 packets, 55 ms apart.
  link.options.cancel_check = 0;
  line->ClearWritten();
  const uint64_t start = Now();
  EXPECT_EQ(SendWake(&link), 1);
  // 909 packets at 55 ms each is 49995 ms of virtual time.
  EXPECT_EQ(Now() - start, 909u * 55);
  EXPECT_EQ(line->Written(), std::string(909, '\r'));
  EXPECT_TRUE(Logged("SendWake sent 909 packets"));
}

TEST(DeviceNameRule, RefusalsByRule) {
  struct Case {
    const char* name;
    int32_t result;
  };
  // LOGGER_1 and Login pass. Empty gives -53 and nine characters -54. "login" and "OK" give -52
  // while "Login" passes, so that match is case-sensitive. ':' and ',' give -51; space, tab, 0x7F
  // and 0xFF give -50; "caf\xe9" gives -56.
  const Case cases[] = {
      {"", -53},       {"NINECHARS", -54}, {"login", -52},  {"OK", -52},        {"Login", 1},
      {"a:b", -51},    {"a,b", -51},       {"a b", -50},    {"tab\there", -50}, {"del\x7f", -50},
      {"hi\xff", -50}, {"caf\xe9", -56},   {"LOGGER_1", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckDeviceName(c.name), c.result) << c.name;
  // A null pointer gets the same -53 as an empty name.
  EXPECT_EQ(CheckDeviceName(nullptr), -53);
}

}  // namespace
}  // namespace halv
