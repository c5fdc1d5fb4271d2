// Writing the settings file: the header, the type line and the keys of the
// device's group.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "protocol/settings_file.h"
#include "protocol/settings_file_keys.h"

namespace halv {
namespace {

using C = CapturedSettings;
constexpr KeyForm kT = KeyForm::kText;
constexpr KeyForm kN = KeyForm::kNumber;

// The format attribute lets the compiler check each call's arguments against its printf-style
// format string.
void Line(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats one piece of text and appends it to out. Output that fits in 512 bytes is copied from
// the stack buffer. Longer output is formatted a second time into a string sized from the first
// call's return value. For example, a 600-character value returns n = 600, so a 601-byte string is
// filled and 600 characters are appended. A negative return appends nothing.
void Line(std::string* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  char small[512];
  va_list again;
  // The first vsnprintf consumes args, so the second pass needs this untouched copy.
  va_copy(again, args);
  const int n = vsnprintf(small, sizeof small, format, args);
  if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
    out->append(small, static_cast<size_t>(n));
  } else if (n > 0) {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(big.data(), big.size(), format, again);
    out->append(big.data(), static_cast<size_t>(n));
  }
  va_end(again);
  va_end(args);
}

// Writes the "a b c d e" form that ReadFive parses back. It needs all five values, so values must
// point at five bytes.
void FiveNumbers(std::string* out, const char* key, const uint8_t* values) {
  Line(out, "%s=\"%u %u %u %u %u\"\r\n", key, values[0], values[1], values[2], values[3],
       values[4]);
}

// Writes the logger keys that ReadLaganXKeys reads back. The type line comes from
// device_kind_name, and ReadLoggerFile checks that line against the device kind before reading
// anything.
void LoggerGroup(const LoggerSettings& s, std::string* out) {
  Line(out, "type=\"%s\"\r\n", s.device_kind_name.c_str());
  Line(out, "deviceid=\"%s\"\r\n", s.device_id.c_str());
  Line(out, "name=\"%s\"\r\n", s.device_name.c_str());
  Line(out, "sn=\"%s\"\r\n", s.serial_number.c_str());
  Line(out, "trait=\"%d\"\r\n", static_cast<int>(s.trait));
  Line(out, "wake=\"%d\"\r\n", s.measurement_interval);
  Line(out, "padc=\"%d\"\r\n", s.padc);
  FiveNumbers(out, "ports", s.port_sensor_types);
  FiveNumbers(out, "depth", s.port_depths);
  // Bit 26 is the reader's kBitAdc15. It is set only when both rows were read and their first
  // values are neither 0 nor 255, so a table that was never calibrated is not written.
  if (s.present_mask & (1u << 26)) {
    FiveNumbers(out, "ADC15 slopes", s.adc15_calibration[0]);
    FiveNumbers(out, "ADC15 offsets", s.adc15_calibration[1]);
  }
  // Bit 25 is kBitAdc30, under the same rule as the ADC15 table.
  if (s.present_mask & (1u << 25)) {
    FiveNumbers(out, "ADC30 slopes", s.adc30_calibration[0]);
    FiveNumbers(out, "ADC30 offsets", s.adc30_calibration[1]);
  }
  Line(out, "rmode=\"%d\"\r\n", s.radio_mode);
  Line(out, "rch=\"%d\"\r\n", s.radio_channel);
  Line(out, "rsch=\"%d\"\r\n", s.radio_subchannel);
  Line(out, "data=\"%d\"\r\n", s.data_parameter);
  Line(out, "site=\"%s\"\r\n", s.site_name.c_str());
  // The sign and five decimals are always written, so 51.5 becomes "+51.50000". ReadKeyReal hands
  // this to strtod, which accepts the leading '+'.
  Line(out, "lat=\"%+.5f\"\r\n", s.latitude);
  Line(out, "lon=\"%+.5f\"\r\n", s.longitude);
  Line(out, "timezone=\"%d\"\r\n", s.time_zone);
  Line(out, "report=\"%u\"\r\n", static_cast<unsigned>(s.report_mode));
  Line(out, "apn=\"%s\"\r\n", s.apn.c_str());
  Line(out, "user=\"%s\"\r\n", s.apn_user_name.c_str());
  Line(out, "passwd=\"%s\"\r\n", s.apn_password.c_str());
  Line(out, "host=\"%s\"\r\n", s.remote_host_name.c_str());
  Line(out, "authkey=\"%s\"\r\n", s.authorisation_key.c_str());
  Line(out, "ipport=\"%u\"\r\n", static_cast<unsigned>(s.ip_port));
  // Bit 27 is kBitBuild, so the build is written only if it was read.
  if (s.present_mask & (1u << 27)) Line(out, "HalvBuild=\"%s\"\r\n", s.build.c_str());
}

// Writes word plus a two-digit index, such as user00 and user01. The loop stops at count or at the
// first empty value, so records after an empty one are not written.
void RecordLines(const RecordList& list, const char* word, std::string* out) {
  for (int32_t k = 0; k < list.count && !list.records[k].value.empty(); ++k) {
    Line(out, "%s%02d=\"%s\"\r\n", word, k, list.records[k].value.c_str());
  }
  // A list read in part says how many the device held, so that a restore
  // from the file leaves the records not read on the device.
  if (RecordsPartial(list)) Line(out, "%sReported=\"%d\"\r\n", word, list.reported);
}

// Writes the type line that ReadInstrumentFile looks for, then the capturedFlags line, then the
// rows of kInstrumentKeys in table order. On reading, capturedFlags is ANDed into the flags so
// that keys the capture never read are dropped.
void InstrumentGroup(InstrumentConnection* connection, std::string* out) {
  CapturedSettings* c = &connection->captured;
  Line(out, "type=\"%s\"\r\n", DeviceKindModelCode(connection->device_kind));
  // The flags of what the capture read: the keys of settings it did not read
  // hold empty or zero values that must not be written to the instrument.
  Line(out, "capturedFlags=\"%u\"\r\n", static_cast<unsigned>(c->flags));
  for (int k = 0; k < kInstrumentKeyCount; ++k) {
    const InstrumentKey& key = kInstrumentKeys[k];
    // Rows with only_with set are written only when the capture set one of those flags. Rows with
    // zero are always written.
    if (key.only_with != 0 && (c->flags & key.only_with) == 0) continue;
    switch (key.form) {
      case KeyForm::kText:
        Line(out, "%s=\"%s\"\r\n", key.key, key.text(c).text);
        break;
      case KeyForm::kNumber:
        // Numbers are widened to long so that %ld matches whatever type the number field has.
        Line(out, "%s=\"%ld\"\r\n", key.key, static_cast<long>(*key.number(c)));
        break;
      // Tau is read back into c->tau whether or not it was written, so leaving the line out keeps
      // the device's value from being replaced by 0.
      case KeyForm::kTau:
        // A tau that was not read is left out, so that it is not restored as 0.
        if (c->tau_read) Line(out, "%s=\"%ld\"\r\n", key.key, static_cast<long>(c->tau));
        break;
    }
  }
  // Handix slots are written as cal00 upward and stop at the first empty slot. ReadHandixSlots
  // stops at the first missing key, so the two sides agree.
  if (connection->device_kind == kKindHandix) {
    for (int k = 0; k < kCaptureSlots && !c->slots[k].empty(); ++k) {
      Line(out, "cal%02d=\"%s\"\r\n", k, c->slots[k].c_str());
    }
  } else if (connection->device_kind == kKindHydrelQTdl) {
    // Slot n is "cal" n + 1; the reader looks for the same keys.
    for (int k = 0; k < kCaptureSlots; ++k) {
      // Every slot is written, including empty ones. ReadTdlSlots uses FindKeyValue to step past
      // an empty value and clears that slot instead of stopping.
      Line(out, "cal%02d=\"%s\"\r\n", k + 1, c->slots[k].c_str());
    }
  }
  // Record lists are written for every instrument kind. An empty list writes nothing, or only its
  // Reported line if it was read in part.
  RecordLines(connection->user_records, "user", out);
  RecordLines(connection->equation_records, "eqn", out);
}

// Writes the address twice, as a character and as an integer. ReadDigitalSensorFile reads back
// only addressInt and accepts it only from 1 to 127. It does not read identity.
void DigitalSensorGroup(const SDISensor& sdi, std::string* out) {
  Line(out, "type=\"Digital Sensor\"\r\n");
  Line(out, "identity=\"%s\"\r\n", sdi.identification.c_str());
  Line(out, "address=\"%c\"\r\n", sdi.address);
  // Casting through unsigned char keeps a byte above 127 from printing as a negative number.
  Line(out, "addressInt=\"%i\"\r\n", static_cast<int>(static_cast<unsigned char>(sdi.address)));
  Line(out, "calibration=\"%s\"\r\n", sdi.x4_calibration.c_str());
  Line(out, "calibration2=\"%s\"\r\n", sdi.xa_calibration.c_str());
  Line(out, "sn=\"%s\"\r\n", sdi.serial_number.c_str());
  // Without the type a restore from the file (after an update that stopped
  // in the loader) cannot tell that the sensor takes Xb and XO back: those
  // calibrations would be lost. Readers that predate these keys skip them.
  Line(out, "sensorType=\"%u\"\r\n", static_cast<unsigned>(sdi.sensor_type));
  // The reader uses this only if sensorType is between 1 and 254, and treats only the value 1 as
  // true.
  Line(out, "sensorTypeNumeric=\"%u\"\r\n", static_cast<unsigned>(sdi.numeric_type));
  // On reading, xo_present is set only when this key holds a non-empty value.
  if (sdi.xo_present) Line(out, "calibrationXO=\"%s\"\r\n", sdi.xo_calibration.c_str());
}

}  // namespace

// clang-format off
const InstrumentKey kInstrumentKeys[] = {
// key          form           text field                number field        written
  {"name",      kT,            &TextFieldOf<&C::i>,             nullptr,            0},
  {"sn",        kT,            &TextFieldOf<&C::sn>,            nullptr,            0},
  {"lang",      kN,            nullptr,                  &NumberFieldOf<&C::lang>,  0},
  {"HalvBuild", kT,            &TextFieldOf<&C::build>,         nullptr,            0},
  {"contr",     kN,            nullptr,                  &NumberFieldOf<&C::contr>, 0},
  {"config",    kT,            &TextFieldOf<&C::config>,        nullptr,            0},
  {"fvals",     kT,            &TextFieldOf<&C::fvals>,         nullptr,            0},
  {"uvals",     kT,            &TextFieldOf<&C::uvals>,         nullptr,            0},
  {"units",     kN,            nullptr,                  &NumberFieldOf<&C::units>, 0},
  {"adc",       kT,            &TextFieldOf<&C::adc>,           nullptr,            0},
  {"adccal",    kT,            &TextFieldOf<&C::adccal>,        nullptr,            0},
  {"calprefs",  kT,            &TextFieldOf<&C::c76>,           nullptr,            0},
  {"PCUnits",   kT,            &TextFieldOf<&C::units_text>,    nullptr,            0},
  {"sample",    kT,            &TextFieldOf<&C::sample>,        nullptr,            0},
  {"usage",     kT,            &TextFieldOf<&C::usage>,         nullptr,            0},
  {"adc15",     kT,            &TextFieldOf<&C::adc15>,         nullptr,            0},
  {"adc30",     kT,            &TextFieldOf<&C::adc30>,         nullptr,            0},
  {"location",  kT,            &TextFieldOf<&C::loc>,           nullptr,            0},
  {"chai",      kT,            &TextFieldOf<&C::x>,             nullptr,            0},
  {"extCal",    kT,            &TextFieldOf<&C::ext>,           nullptr,            0},
  {"tadj",      kT,            &TextFieldOf<&C::tadj>,          nullptr,            0},
  {"tau",       KeyForm::kTau, nullptr,                  nullptr,            0},
  {"hadj",      kT,            &TextFieldOf<&C::hadj>,          nullptr,            0},
  // Settings only a Sorbex keeps; without them its file would lose them.
  {"wtoffset",  kT,            &TextFieldOf<&C::wtoffset>,      nullptr,            kFlagWtoffset},
  {"p1offset",  kT,            &TextFieldOf<&C::p1offset>,      nullptr,            kFlagP1offset},
  {"auto",      kT,            &TextFieldOf<&C::autosec>,       nullptr,            kFlagAuto},
  {"wtfactory", kT,            &TextFieldOf<&C::wtfactory>,     nullptr,            kFlagWtfactory},
  {"sys",       kT,            &TextFieldOf<&C::sys>,           nullptr,            kFlagSys},
};
// clang-format on
const int kInstrumentKeyCount = sizeof kInstrumentKeys / sizeof kInstrumentKeys[0];

// Finds a row by an exact match on the key, taking the first row that matches. Returns a pointer
// into the static table, or nullptr, in which case ReadInstrumentKey reads nothing for that key.
const InstrumentKey* FindInstrumentKey(const char* key) {
  for (const InstrumentKey& row : kInstrumentKeys) {
    if (strcmp(row.key, key) == 0) return &row;
  }
  return nullptr;
}

// Builds the whole file in memory and writes it with a single fwrite. Returns 1 on success or a
// negative errno value, and logs any failure to open or write.
int32_t WriteInfoFile(InstrumentConnection* connection, const char* path) {
  if (connection == nullptr) return kProtocolMissingArgument;
  if (path == nullptr || path[0] == '\0') return kProtocolMissingArgument;
  // Opening with "wb" empties any file already at this path before the new text is written.
  FILE* file = fopen(path, "wb");
  if (file == nullptr) {
    const int error = errno;
    LogMessage(connection->log, kLogError, kProtocolTag,
               "WriteInfoFile got error %d trying to open settings file %s", error, path);
    // Returns the raw errno negated, without the protocol codes that ReadInfoFile maps open errors
    // to.
    return -error;
  }
  std::string text = kSettingsFileHeader;
  const int kind = connection->device_kind;
  // The group chosen here must match the reader ReadInfoFile picks for the same device_kind, or
  // the type line check will reject the file.
  if (IsLoggerKind(kind)) {
    LoggerGroup(connection->settings, &text);
  } else if (kind == kKindDigitalSensor) {
    DigitalSensorGroup(*connection->sdi, &text);
  } else {
    InstrumentGroup(connection, &text);
  }
  int32_t result = 1;
  // The fflush makes buffered write errors show up here instead of being lost. If errno is zero,
  // -EIO is used.
  if (fwrite(text.data(), 1, text.size(), file) != text.size() || fflush(file) != 0) {
    result = errno != 0 ? -errno : -EIO;
  }
  // The file is always closed. A close error is kept only when nothing failed earlier, so the
  // first error is the one reported.
  if (fclose(file) != 0 && result == 1) result = errno != 0 ? -errno : -EIO;
  if (result < 0) {
    LogMessage(connection->log, kLogError, kProtocolTag,
               "WriteInfoFile got error %d writing settings file %s", -result, path);
  }
  return result;
}

}  // namespace halv
