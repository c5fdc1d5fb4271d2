// The instrument protocol against a scripted line on virtual time.
#include <gtest/gtest.h>

#include <string>

#include "logger/logger_link.h"
#include "protocol/instrument.h"
#include "protocol/settings_capture.h"
#include "protocol/settings_file.h"
#include "protocol/settings_flags.h"
#include "protocol/wall_clock.h"
#include "serial/serial_channel.h"
#include "support/virtual_line.h"

namespace halv {
namespace {

// The scripted line, the log and the temporary directory used below come from the
// test::VirtualLineTest base.
class InstrumentTest : public test::VirtualLineTest {
 protected:
  // The connection writes to the fixture's log, which is what Logged searches.
  InstrumentTest() : connection(&log) {}

  // The port is open and the device known as `kind`.
  void Connected(int kind, uint32_t version = 106) {
    // Connected opens the port and fills the device record straight from LookupDeviceKind, without
    // DPConnect's version exchange. device_kind is set alongside it because the protocol calls
    // below branch on it.
    ASSERT_EQ(DSOpen(&connection.link->channel, "COM7", 9600), 1);
    connection.link->request.connection_kind = kConnectionSerial;
    LookupDeviceKind(kind, version, &connection.device);
    connection.device_kind = static_cast<uint8_t>(kind);
  }
  // Each Answer scripts one write and its reply, so a command retried three times needs three
  // Answers.
  void Answer(const std::string& command, const std::string& reply) {
    line->Expect(command).Reply(reply, 20);
  }
  // Fails if any scripted exchange was left unused or if the code wrote anything the script did
  // not expect.
  void ExpectScriptDone() {
    EXPECT_TRUE(line->Finished());
    for (const std::string& m : line->Mismatches()) ADD_FAILURE() << "unexpected write: " << m;
  }

  InstrumentConnection connection;
};

// Cases for the replies to "get -ver\r". A known but too old version and an unknown model both
// give -120. Two "$" replies give -81, which the log reports as the loader listening. Silence
// gives -20. On success the connection's kind, device record and new_firmware are set.
TEST_F(InstrumentTest, ConnectJudgesWhatAnswered) {
  struct Case {
    std::vector<std::string> replies;  // to "get -ver\r"
    int32_t result;
    int kind;
  };
  const Case cases[] = {
      {{"\rPUMATIC 1.06\r>"}, 1, 24}, {{"\rLAGANX 1.02\r>"}, -120, 3},
      {{"\rLAGANX 1.03\r>"}, 1, 3},   {{"\rNOSUCH 1.00\r>"}, -120, 0},
      {{"$", "$"}, -81, 0},           {{}, -20, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    // A fresh connection per case, disconnected at the end of the loop, keeps one case's state out
    // of the next.
    InstrumentConnection fresh(&log);
    for (const std::string& r : c.replies) Answer("get -ver\r", r);
    DeviceInfo info;
    EXPECT_EQ(DPConnect(&fresh, "COM7", 2, 3, &info), c.result);
    EXPECT_EQ(info.kind, c.kind);
    if (c.result > 0) {
      EXPECT_EQ(fresh.device_kind, c.kind);
      EXPECT_EQ(fresh.device.kind, c.kind);
      EXPECT_EQ(fresh.settings.new_firmware, 1);
    }
    DisconnectDevice(fresh.link.get(), true);
  }
  DeviceInfo info;
  // An empty port name is refused with -10. The two log lines checked after it were written by the
  // loop's cases into the shared log.
  EXPECT_EQ(DPConnect(&connection, "", 2, 3, &info), -10);
  EXPECT_TRUE(Logged("DPConnect this device must not be supported"));
  EXPECT_TRUE(Logged("DPConnect found the HalvBSL listening (-81)"));
}

// The firmware puts its version between line breaks; the log and the
// identification show the line alone, and so does a refused login's reply.
TEST_F(InstrumentTest, RepliesAreLoggedAndShownWithoutTheirLineBreaks) {
  // The reply arrives wrapped in CR LF and followed by the '>' prompt. Only the bare line is shown
  // and stored.
  Answer("get -ver\r", "\r\nPUMATIC 1.06\r\n>");
  DeviceInfo info;
  ASSERT_EQ(DPConnect(&connection, "COM7", 2, 3, &info), 1);
  EXPECT_EQ(info.identification, "PUMATIC 1.06");
  EXPECT_EQ(connection.settings.firmware_version_text, "PUMATIC 1.06");
  EXPECT_TRUE(Logged("VerCommand found \"PUMATIC 1.06\" ver 106 ("));

  // Login is forced on for this kind. Each of the three scripted attempts types the code and then
  // a line break, and the third refusal makes DPLogin return -25.
  connection.device.needs_login = 1;
  for (int i = 0; i < 3; ++i) line->Expect("login *4862").Expect("\r\n\r").Reply("\r\nNO\r\n>", 20);
  EXPECT_EQ(DPLogin(&connection), -25);
  EXPECT_TRUE(Logged("): heard \"NO\"\r\n"));
  ExpectScriptDone();
}

// A capacity of 5 cuts "value one" to "value"; the buffer holds 6 for the terminator. A reply that
// is only the prompt is retried three times and then gives -30.
TEST_F(InstrumentTest, ValuesFromReplies) {
  Connected(24);
  Answer("get -x\r", "\r\nvalue one\r\n>");
  for (int k = 0; k < 3; ++k) Answer("get -p\r", ">");
  Answer("get -n\r", "\r\n42\r\n>");
  Answer("get -e\r", "\r\nError: no\r\n>");
  Answer("get -e\r", "\r\nabc\r\n>");
  char value[6];
  EXPECT_EQ(GetValueString(&connection, "get -x", 2000, value, 5), 1);
  EXPECT_STREQ(value, "value");
  EXPECT_EQ(GetValueString(&connection, "get -p", 2000, value, 5), -30);
  EXPECT_TRUE(Logged("GetValueString found a leading prompt character"));
  int32_t number = 0;
  EXPECT_EQ(GetValueLong(&connection, "get -n", 2000, &number), 1);
  EXPECT_EQ(number, 42);
  // This third non-numeric reply to "get -e" ends the retries, so GetValueLong returns -30.
  Answer("get -e\r", "\r\nnothing\r\n>");
  EXPECT_EQ(GetValueLong(&connection, "get -e", 2000, &number), -30);
  ExpectScriptDone();
}

// Kind 15 at version 210 needs a login. The elapsed-time bound uses 11, which is the length of
// "login *4862": 1000 + 11*250 + 250 + 1000 = 5000.
TEST_F(InstrumentTest, LoginTypesTheCodeAndLogoutOnlyWhereNeeded) {
  Connected(15, 210);
  line->Expect("login *4862").Expect("\r\n\r").Reply("\r\nOK\r\n>", 20);
  const uint64_t start = Now();
  EXPECT_EQ(DPLogin(&connection), 1);
  EXPECT_GE(Now() - start, 1000u + 11 * 250 + 250 + 1000);
  // This kind sends "logout" on disconnect. Kind 24 below writes no logout.
  Answer("logout\r", "\r\n>");
  EXPECT_EQ(DPDisconnect(&connection, true), 1);
  ExpectScriptDone();

  Connected(24);
  line->ClearWritten();
  EXPECT_EQ(DPDisconnect(&connection, true), 1);
  EXPECT_EQ(line->Written().find("logout"), std::string::npos);
}

// The script order shows language is read before serial number. Captured flags record only what
// was read.
TEST_F(InstrumentTest, CaptureOrderAndCounting) {
  Connected(24);
  Answer("get -lang\r", "\r\n2\r\n>");
  Answer("get -sn\r", "\r\nSN-1\r\n>");
  EXPECT_EQ(GetInstInfo(&connection, kFlagLanguage | kFlagSerialNumber), 1);
  EXPECT_EQ(connection.captured.flags, kFlagLanguage | kFlagSerialNumber);
  EXPECT_EQ(connection.captured.lang, 2);
  EXPECT_EQ(connection.captured.sn, "SN-1");
  ExpectScriptDone();

  // A failed sample still counts as read.
  for (int k = 0; k < 3; ++k) Answer("get -sample\r", "\r\nError\r\n>");
  EXPECT_EQ(GetInstInfo(&connection, kFlagSample), 1);
  EXPECT_EQ(connection.captured.flags, kFlagSample);
  ExpectScriptDone();

  // Restoring a setting that was never captured gives -30. Asking for no flags returns 0.
  EXPECT_EQ(SetInstInfo(&connection, kFlagInterval), -30);
  EXPECT_TRUE(Logged("SetInstInfo could not restore all settings"));
  EXPECT_EQ(GetInstInfo(&connection, 0), 0);
}

// The calibration command words depend on the kind. In both cases an empty reply for the second
// slot, after three tries, ends the reading with slot 0 kept and a result of 1. The restore then
// writes only slot 0.
TEST_F(InstrumentTest, CalibrationWordsByKind) {
  struct Case {
    int kind;
    const char* first_get;
    const char* second_get;
    const char* first_set;
  };
  const Case cases[] = {
      {21, "get -cal1\r", "get -cal2\r", "set -cal1 A\r"},
      {14, "get -cal 0\r", "get -cal 1\r", "set -cal 0 A\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    InstrumentConnection fresh(&log);
    // Only device_kind is set here, without a device lookup, and that is enough for the
    // calibration commands to be chosen.
    ASSERT_EQ(DSOpen(&fresh.link->channel, "COM7", 9600), 1);
    fresh.link->request.connection_kind = kConnectionSerial;
    fresh.device_kind = static_cast<uint8_t>(c.kind);
    Answer(c.first_get, "\r\nA\r\n>");
    for (int k = 0; k < 3; ++k) Answer(c.second_get, "\r\n>");
    EXPECT_EQ(GetInstInfo(&fresh, kFlagCalibration), 1);
    EXPECT_EQ(fresh.captured.slots[0], "A");
    Answer(c.first_set, "\r\nOK\r\n>");
    EXPECT_EQ(SetInstInfo(&fresh, kFlagCalibration), 1);
    ExpectScriptDone();
    DSClose(&fresh.link->channel);
  }
}

// Records are written in sorted order, "Alpha 2" before "beta 1", and each is numbered by its
// sorted position.
TEST_F(InstrumentTest, RecordsAreWrittenSortedAndReadUpToAFailure) {
  Connected(15, 210);
  ASSERT_TRUE(AllocateRecords(&connection.equation_records, 2));
  connection.equation_records.records[0].value.Assign("beta 1");
  connection.equation_records.records[1].value.Assign("Alpha 2");
  Answer("set -eqn 0 Alpha 2\r", "\r\nOK\r\n>");
  Answer("set -eqn 1 beta 1\r", "\r\nOK\r\n>");
  EXPECT_EQ(SetRecords_Serial(&connection, &connection.equation_records, kEquationRecords), 1);
  ExpectScriptDone();

  // No answer to the count: up to 100 are tried, those before the failure kept.
  line->Expect("get -eqn\r").Expect("get -eqn\r").Expect("get -eqn\r");
  Answer("get -eqn 0\r", "\r\nx 1\r\n>");
  for (int k = 0; k < 3; ++k) Answer("get -eqn 1\r", "\r\n>");
  EXPECT_EQ(GetRecords_Serial(&connection, &connection.equation_records, kEquationRecords), 1);
  EXPECT_EQ(connection.equation_records.count, 1);
  EXPECT_TRUE(Logged("GetRecords_Serial retrieved 1 of 100 \"eqn\" records"));
  ExpectScriptDone();
}

// "85" gives 85 and a result of 1, a non-numeric reply gives -30, and a null output gives -10. A
// "Code Corrupt!" reply to the post check gives -1. Kind 24 refuses erase with -13 and writes
// nothing.
TEST_F(InstrumentTest, BatteryFirmwareAndErase) {
  Connected(24);
  int32_t percent = 0;
  Answer("get -batt\r", "\r\n85\r\n>");
  EXPECT_EQ(DPCheckBattery(&connection, &percent), 1);
  EXPECT_EQ(percent, 85);
  Answer("get -batt\r", "\r\nlow\r\n>");
  EXPECT_EQ(DPCheckBattery(&connection, &percent), -30);
  EXPECT_EQ(DPCheckBattery(&connection, nullptr), -10);
  Answer("post -init\r", "\r\nCode Corrupt!\r\n>");
  EXPECT_EQ(DPCheckFirmware(&connection, 1), -1);
  Answer("post\r", "\r\nCode Good!\r\n>");
  EXPECT_EQ(DPCheckFirmware(&connection, 0), 1);
  line->ClearWritten();
  EXPECT_EQ(DPEraseData(&connection), -13);
  EXPECT_EQ(line->Written(), "");
  ExpectScriptDone();

  // For kind 7, erase is confirmed with "yes\r". A "DataFlash FAIL" reply gives -65 and "OK" gives
  // 1.
  connection.device_kind = 7;
  Answer("yes\r", "\r\nDataFlash FAIL\r\n>");
  EXPECT_EQ(DPEraseData(&connection), -65);
  Answer("yes\r", "\r\nOK\r\n>");
  EXPECT_EQ(DPEraseData(&connection), 1);
  ExpectScriptDone();
}

// Stands in for the wall clock. 946684800 is the Unix time of the instant in the test's name, and
// the local UTC offset is subtracted so DPSetTime's conversion lands exactly on it.
bool MidnightOf2000(int64_t* seconds, int*) {
  *seconds = 946684800 - UtcOffsetSeconds();
  return true;
}

TEST_F(InstrumentTest, ClockOfAHydrelQAtTheStartOf2000) {
  Connected(15, 210);
  // The previous clock source is put back right after the call so later tests use the real one.
  // Kind 24 refuses setting the time with -13.
  WallClockSource previous = SetWallClockSource(&MidnightOf2000);
  Answer("set -sec 0\r", "\r\nOK\r\n>");
  EXPECT_GT(DPSetTime(&connection), 0);
  SetWallClockSource(previous);
  EXPECT_TRUE(Logged("DPSetTime set the time to: 0"));
  ExpectScriptDone();
  Connected(24);
  EXPECT_EQ(DPSetTime(&connection), -13);
}

TEST_F(InstrumentTest, SaveAndRestoreEdges) {
  Connected(21);
  // Kind 21 cannot collect its settings, so the save fails with -13 and s.txt is never written.
  EXPECT_EQ(DPSaveInfo(&connection, dir.File("s.txt").c_str()), -13);
  EXPECT_TRUE(Logged("DPSaveInfo received error -13 trying to collect device settings"));

  Connected(15, 210);
  EXPECT_EQ(DPRestoreInfo(&connection, dir.File("missing.txt").c_str(), nullptr), -102);
  EXPECT_TRUE(Logged("DPRestoreInfo received error -102 trying to read device settings from"));

  // A new serial number one higher in its last character raises the config by 1.
  connection.settings_saved = 1;
  connection.captured.flags = kFlagSerialNumber;
  connection.captured.sn.Assign("HQ1000");
  connection.captured.config.Assign("5000");
  Answer("set -sn HQ1001\r", "\r\nOK\r\n>");
  Answer("set -config 5001\r", "\r\nOK\r\n>");
  EXPECT_EQ(DPRestoreInfo(&connection, dir.File("s.txt").c_str(), "HQ1001"), 1);
  ExpectScriptDone();
}

// A logger restore that wrote nothing is a failure, and is not followed by
// the success line.
TEST_F(InstrumentTest, LoggerRestoreThatWroteNothingFails) {
  // The restore fails with -1 and writes nothing to the line when no setting, or only the version
  // bit, is present.
  Connected(3);
  for (const uint32_t mask : {0u, 1u << 2}) {  // nothing, or only the version
    SCOPED_TRACE(mask);
    connection.settings_saved = 1;
    connection.settings.present_mask = mask;
    EXPECT_EQ(DPRestoreInfo(&connection, dir.File("s.txt").c_str(), nullptr), -1);
  }
  EXPECT_TRUE(Logged("DPRestoreInfo received error"));
  EXPECT_FALSE(Logged("DPRestoreInfo successfully restored device setting"));
  EXPECT_EQ(line->Written(), "");
}

// The save writes the captured serial number into the file and records what it read in
// saved_flags. Clearing the capture and settings_saved makes the restore read it back from the
// file.
TEST_F(InstrumentTest, PumaticSavesToTheFileAndRestoresFromIt) {
  Connected(24);
  const std::string path = dir.File("settings.txt");
  Answer("get -sn\r", "\r\nPU-7\r\n>");
  EXPECT_EQ(DPSaveInfo(&connection, path.c_str()), 1);
  EXPECT_EQ(connection.saved_flags, kFlagSerialNumber);
  EXPECT_NE(test::ReadWholeFile(path).find("sn=\"PU-7\"\r\n"), std::string::npos);

  connection.settings_saved = 0;
  connection.captured = CapturedSettings{};
  Answer("set -sn PU-7\r", "\r\nOK\r\n>");
  EXPECT_EQ(DPRestoreInfo(&connection, path.c_str(), nullptr), 1);
  EXPECT_TRUE(Logged("SetInstInfo set device serial number to \"PU-7\""));
  ExpectScriptDone();
}

TEST_F(InstrumentTest, UninitialisedDeviceIsNotSaved) {
  Connected(24);
  // The scripted "OK" replies cover every retry of the serial-number read. DPSaveInfo refuses with
  // -36 and leaves settings_saved at 0.
  for (int k = 0; k < 3 * 5; ++k) Answer("get -sn\r", "\r\nOK\r\n>");
  EXPECT_EQ(DPSaveInfo(&connection, dir.File("s.txt").c_str()), -36);
  EXPECT_EQ(connection.settings_saved, 0);
  EXPECT_TRUE(Logged("DPSaveInfo does not save data for an uninitialized device"));
}

}  // namespace
}  // namespace halv
