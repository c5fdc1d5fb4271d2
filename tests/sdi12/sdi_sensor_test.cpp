/*
 * Tests the SDI-12 sensor routines against a scripted virtual line. Each test queues the writes it
 * expects and the timed replies, calls one routine with a sensor record, and then checks the
 * return code, the fields that were filled and the exact bytes written. Tests pick the branch they
 * want by setting sensor_type, sensor_version, numeric_type or tries directly. A command goes out
 * as "|" followed by the command. When no answer comes, the routine sends the probe "|||?!".
 */
#include "sdi12/sdi_sensor.h"

#include <gtest/gtest.h>

#include <string>

#include "support/virtual_line.h"

namespace halv {
namespace {

class SdiSensorTest : public test::VirtualLineTest {
 protected:
  // sensor takes &link, so link must stay declared before sensor. Members are built in declaration
  // order, not in the order of this list.
  SdiSensorTest() : link(&log), sensor(&log, &link) {
    // Every test assumes the channel was already opened, and that opening it returned 1.
    EXPECT_EQ(DSOpen(&link.channel, "COM5", 9600), 1);
  }

  // The sensor answers one woken command.
  void Answer(const std::string& command, const std::string& answer) {
    // Queues a wake "|" and then the command. The reply is the answer plus CRLF, delayed by 30.
    line->Expect("|").Expect(command).Reply(answer + "\r\n", 30);
  }

  DeviceLink link;
  SDISensor sensor;
};

TEST_F(SdiSensorTest, SilentSensorGivesMinus21AfterTheFirstTry) {
  uint32_t length = 16;
  // The "stale" text and the length of 16 show that a failure empties both of them.
  char reply[16] = "stale";
  EXPECT_EQ(SDISendCommand(&sensor, "?I!", reply, &length, nullptr), -21);
  // With the default tries, the routine sends the command once and probes once, then gives up with
  // -21.
  EXPECT_EQ(line->Written(), "|?I!|||?!");
  EXPECT_EQ(length, 0u);
  EXPECT_STREQ(reply, "");
}

TEST_F(SdiSensorTest, SensorThatOnlyAcknowledgesGivesMinus22AndTogglesTheWake) {
  sensor.tries = 3;
  for (int i = 0; i < 3; ++i) {
    // On even tries the wake is sent and on odd tries it is not. Each probe is answered only by
    // the address, so every try ends in -22.
    line->Expect(i % 2 == 0 ? "|?I!" : "?I!").Expect("|||?!").Reply("0\r\n", 20);
  }
  EXPECT_EQ(SDISendCommand(&sensor, "?I!", nullptr, nullptr, nullptr), -22);
  EXPECT_TRUE(line->Finished());
}

TEST_F(SdiSensorTest, AnswerIsCutToTheCallersCapacity) {
  Answer("?I!", "0" + std::string(100, 'x'));
  char reply[10];
  uint32_t length = sizeof reply;
  // The return value counts the whole answer: 1 + 100 + CRLF = 103. The buffer keeps 9 characters
  // plus the terminator, and the log reports 103 - 10 = 93 bytes over.
  EXPECT_EQ(SDISendCommand(&sensor, "?I!", reply, &length, nullptr), 103);
  EXPECT_EQ(length, 9u);
  EXPECT_EQ(std::string(reply), "0xxxxxxxx");
  EXPECT_TRUE(Logged("DeviceCommand got 93 more bytes than expected"));
}

TEST_F(SdiSensorTest, VersionFromCharacters18To20) {
  // '3' is the address. The identification starts at index 3, and "356" fills characters 18 to 20.
  Answer("?I!", "313HALVARD CELVA 356");
  EXPECT_EQ(SDIGetSensorVersion(&sensor), 356);
  EXPECT_EQ(sensor.address, '3');
  EXPECT_EQ(sensor.identification, "HALVARD CELVA 356");
  EXPECT_TRUE(Logged("SDIGetSensorVersion found sensor info: HALVARD CELVA 356"));
}

TEST_F(SdiSensorTest, HostileIdentificationsAreReadWithinTheirBytes) {
  struct Case {
    std::string answer;
    int32_t version;
  };
  // The cases cover an answer too short for a version, a version of one digit, a 300-byte answer,
  // and control bytes. Whatever the input, the identification never grows past 35.
  const Case cases[] = {
      {"0", 0},
      {"013HALV", 0},
      {"013HALVARD CELVA 3", 3},
      {std::string(300, '7'), 777},
      {std::string("0\x01\xff\x80 binary \x7f\x7f\x7f 12x"), 2},
  };
  for (const Case& c : cases) {
    Answer("?I!", c.answer);
    EXPECT_EQ(SDIGetSensorVersion(&sensor), c.version) << c.answer;
    EXPECT_LE(sensor.identification.size(), 35u);
  }
}

TEST_F(SdiSensorTest, TypeIsALetterOrANumber) {
  Answer("?X8!", "0 z");
  EXPECT_EQ(SDIGetSensorType(&sensor), 1);
  EXPECT_EQ(sensor.sensor_type, 'z');
  EXPECT_FALSE(sensor.numeric_type);
  Answer("?X8!", "0 93");
  EXPECT_EQ(SDIGetSensorType(&sensor), 1);
  EXPECT_EQ(sensor.sensor_type, 93);
  EXPECT_TRUE(sensor.numeric_type);
}

// With one try and no reply, reading the type fails with -21. The type then comes from the stored
// identification instead.
TEST_F(SdiSensorTest, TypeFromTheIdentificationWhenTheSensorCannotSay) {
  sensor.identification.Assign("HALVARD Rilo 350");
  sensor.tries = 1;
  EXPECT_EQ(SDIGetSensorType(&sensor), 1);
  EXPECT_EQ(sensor.sensor_type, 'z');
  EXPECT_TRUE(Logged("SDIGetSensorType received error -21"));
}

TEST_F(SdiSensorTest, FamilyTypesResolveToTheSensorsOwnLetter) {
  sensor.sensor_type = 'y';
  Answer("?X9 y!", "0OK");
  // Type 261 is accepted only when the sensor's own type is 'y', and then the command is sent as
  // "y".
  EXPECT_EQ(SDISetSensorType(&sensor, 261), 1);
  EXPECT_TRUE(line->Finished());

  sensor.sensor_type = 'z';
  EXPECT_EQ(SDISetSensorType(&sensor, 261), -30);
  EXPECT_TRUE(Logged("SDISetSensorType didn't get a valid Pomar Sensor type (261)"));
  // 0 and 255 are refused with -11 before anything is sent.
  EXPECT_EQ(SDISetSensorType(&sensor, 0), -11);
  EXPECT_EQ(SDISetSensorType(&sensor, 255), -11);

  sensor.numeric_type = 1;
  Answer("?X9 93!", "0OK");
  EXPECT_EQ(SDISetSensorType(&sensor, 93), 1);
  // Any answer other than "OK" after the address counts as a failure, -30.
  Answer("?X9 94!", "0NO");
  EXPECT_EQ(SDISetSensorType(&sensor, 94), -30);
}

TEST_F(SdiSensorTest, SerialNumber) {
  Answer("?X#!", "0 SN-0042");
  EXPECT_EQ(SDIGetSensorSN(&sensor), 1);
  EXPECT_EQ(sensor.serial_number, "SN-0042");
  Answer("?X#SN-0042!", "0OK");
  EXPECT_EQ(SDISetSensorSN(&sensor), 1);
  line->Expect("|").Expect("?X#!").Reply("0\r\n");
  EXPECT_EQ(SDIGetSensorSN(&sensor), 0);
  // With an empty serial number, the routine returns 0 without writing, because no answer was
  // queued.
  sensor.serial_number.Clear();
  EXPECT_EQ(SDISetSensorSN(&sensor), 0);
}

TEST_F(SdiSensorTest, RiloCalibrationLosesItsMinusOnesAndGetsTheXaDefault) {
  sensor.sensor_type = 'z';
  sensor.sensor_version = 360;
  Answer("?!", "0");
  // Each whole "-1" becomes "+0". The empty Xa answer is replaced by the default for 'z' at
  // version 360.
  Answer("?X4!", "0 -1 2.5 -1 7 -1");
  Answer("?Xa!", "0");
  EXPECT_EQ(SDIGetSensorCalibration(&sensor), 1);
  EXPECT_EQ(sensor.x4_calibration, "+0 2.5 +0 7 +0");
  EXPECT_EQ(sensor.xa_calibration, "1 1.39619 2.03054 2.54573 2.9907");
  EXPECT_TRUE(Logged("SDIGetSensorCalibration updated X4 to remove '-1'"));
  EXPECT_TRUE(Logged("SDIGetSensorCalibration set calibration Xa \"1 1.39619 2.03054"));
}

TEST_F(SdiSensorTest, XaDefaultsByTypeAndVersion) {
  struct Case {
    uint8_t type;
    uint32_t version;
    std::string answer;
    std::string xa;
  };
  const std::string old_default = "1 1.44832 1.91683 2.35961 2.991";
  // These cases fix which Xa answers are kept and which are replaced. An empty answer takes a
  // default chosen by type and version. For 'z' at 380, an answer of seven 9s is replaced, while
  // at 400 it is kept.
  const Case cases[] = {
      {'z', 300, "", old_default},
      {'z', 380, "0 1 1.44832 1.91683 2.35961 2.991", old_default},
      {'z', 380, "0 9 9 9 9 9 9 9", "1 1.39619 2.03054 2.54573 2.9907"},
      {'z', 400, "0 9 9 9 9 9 9 9", "9 9 9 9 9 9 9"},
      {'w', 352, "", old_default},
      {'w', 353, "", "1 1.4724 2.03944 2.5652 2.9907"},
      {'w', 402, "0 5 5 5 5 5", "5 5 5 5 5"},
      {'k', 300, "0 4 4", "4 4"},
  };
  for (const Case& c : cases) {
    sensor.sensor_type = c.type;
    sensor.sensor_version = c.version;
    Answer("?!", "0");
    Answer("?X4!", "0 1 2 3");
    Answer("?Xa!", c.answer);
    EXPECT_EQ(SDIGetSensorCalibration(&sensor), 1);
    EXPECT_EQ(sensor.xa_calibration.view(), c.xa) << c.type << c.version << c.answer;
  }
}

TEST_F(SdiSensorTest, PluvoHasNoCalibration) {
  sensor.sensor_type = '^';
  // Type '^' has no calibration, so both calls return 0 and write nothing.
  EXPECT_EQ(SDIGetSensorCalibration(&sensor), 0);
  EXPECT_EQ(SDISetSensorCalibration(&sensor, "1 2 3"), 0);
  EXPECT_TRUE(line->Written().empty());
}

TEST_F(SdiSensorTest, CalibrationIsWrittenBackWithItsCommands) {
  sensor.sensor_type = ']';
  sensor.xa_calibration.Assign("1 2");
  sensor.xo_calibration.Assign("7");
  sensor.xo_present = 1;
  // The order is fixed: X5 with the given text, then Xb with Xa, then XO, which is sent only
  // because xo_present is set.
  Answer("?X51 2 3!", "0OK");
  Answer("?Xb1 2!", "0OK");
  Answer("?XO7!", "0OK");
  EXPECT_EQ(SDISetSensorCalibration(&sensor, "1 2 3"), 1);
  EXPECT_TRUE(line->Finished());

  sensor.sensor_type = 'l';  // Xa is read but never written
  // The first X5 is answered "ERROR" and the second attempt succeeds. Because type 'l' has its Xa
  // skipped, only X5 is queued.
  Answer("?X51 2 3!", "0ERROR");
  Answer("?X51 2 3!", "0OK");
  EXPECT_EQ(SDISetSensorCalibration(&sensor, "1 2 3"), 1);
  EXPECT_TRUE(line->Finished());
}

// A type reported as digits is the character of its code: "93" reads and
// writes Xa and XO as a "]" does.
TEST_F(SdiSensorTest, NumericTypeIsTheCharacterOfItsCode) {
  // 93 is the code of ']', so this sensor takes the same Xa and XO path as the test above.
  sensor.sensor_type = 93;
  sensor.numeric_type = 1;
  sensor.sensor_version = 105;
  Answer("?!", "0");
  Answer("?X4!", "0 1 2 3");
  Answer("?Xa!", "0 4 5 6");
  Answer("?XO!", "0 7 8");
  EXPECT_EQ(SDIGetSensorCalibration(&sensor), 1);
  EXPECT_EQ(sensor.xa_calibration, "4 5 6");
  EXPECT_EQ(sensor.xo_present, 1);
  EXPECT_EQ(sensor.xo_calibration, "7 8");
  Answer("?X51 2 3!", "0OK");
  Answer("?Xb4 5 6!", "0OK");
  Answer("?XO7 8!", "0OK");
  EXPECT_EQ(SDISetSensorCalibration(&sensor, nullptr), 1);
  EXPECT_TRUE(line->Finished()) << line->Written();
}

// Only whole "-1" values become "+0"; exponents and other numbers stay.
TEST_F(SdiSensorTest, MinusOneReplacementTouchesWholeValuesOnly) {
  // The third case has no "-1" at all. The fourth shows that "-10", "-1.5" and "x-1" stay as they
  // are.
  const std::pair<std::string, std::string> cases[] = {
      {"0 -1 2.5e-1 3", "+0 2.5e-1 3"},
      {"0 1 2.5e-1 -1", "1 2.5e-1 +0"},
      {"0 1 2.5e-1", "1 2.5e-1"},
      {"0 -10 -1.5 x-1 -1 4", "-10 -1.5 x-1 +0 4"},
  };
  sensor.sensor_type = 'z';
  sensor.sensor_version = 410;
  for (const auto& [answer, x4] : cases) {
    Answer("?!", "0");
    Answer("?X4!", answer);
    Answer("?Xa!", "0 1 9 9 9 9");
    EXPECT_EQ(SDIGetSensorCalibration(&sensor), 1);
    EXPECT_EQ(sensor.x4_calibration.view(), x4) << answer;
  }
}

// An Xa that holds nothing is never sent as "?Xb!": that would wipe it.
TEST_F(SdiSensorTest, EmptyXaIsNotWrittenBack) {
  // With xa_calibration empty, only X5 is queued; a "?Xb" would be left unanswered.
  sensor.sensor_type = ']';
  Answer("?X51 2 3!", "0OK");
  EXPECT_EQ(SDISetSensorCalibration(&sensor, "1 2 3"), 1);
  EXPECT_TRUE(line->Finished()) << line->Written();
  EXPECT_EQ(line->Written().find("?Xb"), std::string::npos);
  EXPECT_TRUE(Logged("SDISetSensorCalibration has no Xa calibration to write back"));
}

// The address comes from the first character of the identification; one
// that is neither a digit nor a letter is refused, and never written back.
TEST_F(SdiSensorTest, AddressMustBeADigitOrALetter) {
  // Each bad first character gives -30, and the address stays at '0'.
  for (const char* bad : {"\x01", "?", " "}) {
    Answer("?I!", std::string(bad) + "13HALVARD CELVA 356");
    EXPECT_EQ(SDIGetSensorVersion(&sensor), -30) << int(bad[0]);
    EXPECT_EQ(sensor.address, '0');
  }
  line->ClearWritten();
  // These are refused with -11 before any byte goes out, as the empty Written() below confirms.
  for (const char bad : {'\r', '!', '\0', '\xff'}) {
    EXPECT_EQ(SDISetSensorAddress(&sensor, bad), -11) << int(bad);
  }
  EXPECT_EQ(line->Written(), "");
  Answer("?I!", "z13HALVARD CELVA 356");
  EXPECT_EQ(SDIGetSensorVersion(&sensor), 356);
  EXPECT_EQ(sensor.address, 'z');
}

// A retry after the probe starts from an empty input: the line end of the
// probe's answer, arriving late, is not read as part of the command's answer.
TEST_F(SdiSensorTest, RetryPurgesWhatTheProbeLeft) {
  sensor.tries = 2;
  line->Expect("|").Expect("?X#!");
  // The probe's answer arrives in two parts: "0\r" and then a late "\n".
  line->Expect("|||?!").Reply("0\r", 20).Reply("\n", 5);
  // The retry has to drop that late "\n" first, otherwise the serial number would be read from
  // stale input.
  line->Expect("?X#!").Reply("0 SN-7\r\n", 30);
  EXPECT_EQ(SDIGetSensorSN(&sensor), 1);
  EXPECT_EQ(sensor.serial_number, "SN-7");
  EXPECT_TRUE(line->Finished());
}

// A serial-number answer of only the address, ended by a bare carriage
// return, is no serial number.
TEST_F(SdiSensorTest, SerialNumberAnswerWithABareCarriageReturn) {
  // An answer that holds only the address counts as no serial number, so the result is 0.
  line->Expect("|").Expect("?X#!").Reply("0\r");
  EXPECT_EQ(SDIGetSensorSN(&sensor), 0);
  EXPECT_TRUE(sensor.serial_number.empty());
  EXPECT_FALSE(Logged("SDIGetSensorSN found SN"));
}

TEST_F(SdiSensorTest, ConversionOfOldCalibrations) {
  // Version 339 is below 340, so the old X4 layout is converted into the six values written below.
  sensor.sensor_version = 339;
  sensor.x4_calibration.Assign("1 2 4 0 10 20 0 0 5");
  EXPECT_EQ(SDIConvertCalibration(&sensor), 1);
  EXPECT_EQ(sensor.x4_calibration, "1.000 -1.000000e+03 5.000000e+02 0.000000e+00 15.0 5.0");

  // With zero span, the two fitted coefficients come out as zero rather than being divided out.
  sensor.x4_calibration.Assign("1 2 2 0 10 20 0 0 5");  // no span
  EXPECT_EQ(SDIConvertCalibration(&sensor), 1);
  EXPECT_EQ(sensor.x4_calibration, "1.000 0.000000e+00 0.000000e+00 0.000000e+00 0.0 5.0");

  // From version 340 on, no conversion is done and the result is 0.
  sensor.sensor_version = 340;
  EXPECT_EQ(SDIConvertCalibration(&sensor), 0);
}

TEST_F(SdiSensorTest, MissingLoaderStopsBeforeTheLoaderBytes) {
  line->Expect("|").Expect("?B!").Reply("0No BSL\r\n");
  // "No BSL" stops the routine with -82 before the loader bytes "]P" are sent. Even so, tries and
  // reply_wait_ms are left at 5 and 2000.
  EXPECT_EQ(SDIInvokeHalvBSL(&sensor), -82);
  EXPECT_EQ(line->Written(), "|?B!");
  EXPECT_EQ(sensor.tries, 5u);
  EXPECT_EQ(sensor.reply_wait_ms, 2000u);

  line->ClearWritten();
  line->Expect("|").Expect("?B!").Reply("0\r\n");
  EXPECT_EQ(SDIInvokeHalvBSL(&sensor), 1);
  EXPECT_EQ(line->Written(), "|?B!]P");
}

TEST_F(SdiSensorTest, FirmwareCheck) {
  struct Case {
    std::string answer;
    int32_t result;
  };
  // "Code Good!" gives 1, "Code Corrupt!" gives -66, and any other answer gives -1.
  for (const Case& c : {Case{"0Code Good!", 1}, Case{"0Code Corrupt!", -66}, Case{"0huh", -1}}) {
    Answer("?post!", c.answer);
    EXPECT_EQ(SDICheckBinary(&sensor), c.result) << c.answer;
  }
}

}  // namespace
}  // namespace halv
