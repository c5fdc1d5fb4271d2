// Identification, address, sensor type and serial number of a sensor.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "sdi12/sdi_internal.h"
#include "sdi12/sdi_sensor.h"

namespace halv {
namespace {

using sdi::Log;
using sdi::Send;

// The identification's characters 18 to 20 are the sensor's version.
constexpr size_t kVersionOffset = 17;
constexpr size_t kVersionDigits = 3;
// The stored identification skips the reply's first three characters, the address and the two
// after it, while the version offset above counts from the address itself.
constexpr size_t kIdentificationOffset = 3;

// Builds the version from at most three digits starting at offset 17, stopping at the first
// non-digit or the end of the answer. For example, digits "34a" give 34. An answer of 17
// characters or fewer, or a non-digit at offset 17, gives 0.
uint32_t VersionDigits(const char* answer) {
  const size_t length = strnlen(answer, kSdiReplySize);
  uint32_t version = 0;
  for (size_t i = kVersionOffset; i < kVersionOffset + kVersionDigits && i < length; ++i) {
    if (!isdigit(static_cast<unsigned char>(answer[i]))) break;
    version = version * 10 + static_cast<uint32_t>(answer[i] - '0');
  }
  return version;
}

// A family number that SDISetSensorType accepts in place of a type: the letters in members are the
// types that belong to it, and name is used only in the log.
struct Family {
  uint32_t number;
  const char* members;
  const char* name;
};

// All family numbers lie above 255, so none of them can be mistaken for a one-byte type.
constexpr Family kFamilies[] = {
    {260, "nors", "Nilt"},  {261, "ly", "Pomar"},   {262, "eitj", "Wesk"},
    {263, "fp", "Corra-x"}, {264, "gh", "Garno K"},
};

const Family* FindFamily(uint32_t number) {
  for (const Family& f : kFamilies) {
    if (f.number == number) return &f;
  }
  return nullptr;
}

}  // namespace

// Returns the parsed version on success, so a valid answer with no digits at offset 17 returns 0.
// SDISaveSensor treats only a negative result as failure.
int32_t SDIGetSensorVersion(SDISensor* s) {
  const int32_t rc = Send(s, "?I!");
  if (rc < 0) {
    Log(s, "SDIGetSensorVersion received error %i", rc);
    return rc;
  }
  // The answer begins with the sensor's address, a digit or a letter; a
  // garbled one must never be written back as the sensor's address.
  if (!SdiValidAddress(s->reply[0])) {
    Log(s, "SDIGetSensorVersion found no valid address in \"%s\"", s->reply);
    return kSdiUnexpected;
  }
  // This address is what SDIRestoreSensor later writes back to the sensor.
  s->address = s->reply[0];
  const size_t length = strnlen(s->reply, kSdiReplySize);
  // An answer of three bytes or less gives an empty identification instead of a pointer past the
  // reply's end.
  const char* identification =
      length > kIdentificationOffset ? s->reply + kIdentificationOffset : "";
  s->identification.Assign(SdiUpToCarriageReturn(identification));
  s->sensor_version = VersionDigits(s->reply);
  Log(s, "SDIGetSensorVersion found sensor info: %s", s->identification.c_str());
  return static_cast<int32_t>(s->sensor_version);
}

// The command is built with the literal address 0, not '?' as the other commands are.
int32_t SDISetSensorAddress(SDISensor* s, char address) {
  if (!SdiValidAddress(address)) {
    Log(s, "SDISetSensorAddress didn't get a valid sensor address (%d)",
        static_cast<int>(static_cast<unsigned char>(address)));
    return kSdiInvalidType;
  }
  char command[8];
  snprintf(command, sizeof command, "0A%c!", address);
  const int32_t rc = Send(s, command);
  if (rc < 0) {
    Log(s, "SDISetSensorAddress received error %i", rc);
    return rc;
  }
  if (s->reply[0] == address) {
    Log(s, "SDISetSensorAddress successfully set sensor address to '%c'", address);
    return 1;
  }
  Log(s, "SDISetSensorAddress could not set sensor address to '%c'", address);
  return kSdiUnexpected;
}

// A value that starts with a digit is read as up to three digits and stored as one byte, so "93"
// gives 93 with numeric_type set, and 300 wraps to 44. Any other value keeps its first character,
// so "]" stays ']'.
int32_t SDIGetSensorType(SDISensor* s) {
  const int32_t rc = Send(s, "?X8!");
  if (rc >= 0) {
    const std::string_view value = SdiAnswerValue(s->reply).substr(0, 3);
    if (!value.empty() && isdigit(static_cast<unsigned char>(value[0]))) {
      unsigned number = 0;
      for (char c : value) {
        if (!isdigit(static_cast<unsigned char>(c))) break;
        number = number * 10 + static_cast<unsigned>(c - '0');
      }
      s->sensor_type = static_cast<uint8_t>(number);
      s->numeric_type = 1;
    } else {
      s->sensor_type = value.empty() ? 0 : static_cast<uint8_t>(value[0]);
      s->numeric_type = 0;
    }
  } else {
    // When the query fails, the type comes from the identification, which is read only if it is
    // still empty. A later match overrides an earlier one, and numeric_type is left unchanged.
    Log(s, "SDIGetSensorType received error %i", rc);
    if (s->identification.empty()) SDIGetSensorVersion(s);
    const std::string_view id = s->identification.view();
    if (id.find("Rilo") != std::string_view::npos) s->sensor_type = 'z';
    if (id.find("Sadel-A") != std::string_view::npos) s->sensor_type = 125;
    if (id.find("Sadel-B") != std::string_view::npos) s->sensor_type = 127;
  }
  // Zero covers an empty answer, a numeric "0", and a failed query whose identification matched
  // nothing.
  if (s->sensor_type == 0) {
    Log(s, "SDIGetSensorType couldn't detirmine sensor type");
    return kSdiNotKnown;
  }
  Log(s, "SDIGetSensorType found sensor type as \"%u\"", static_cast<unsigned>(s->sensor_type));
  return 1;
}

// A family number is resolved to the sensor's current type before sending. With 262 and a current
// type of 'i', the command is "?X9 i!"; with a current type of 'z', it fails with -30.
int32_t SDISetSensorType(SDISensor* s, uint32_t type) {
  if (type == 0 || type == 255) {
    Log(s, "SDISetSensorType didn't get a valid sensor type (%u)", type);
    return kSdiInvalidType;
  }
  if (const Family* family = FindFamily(type)) {
    // The zero check is needed because strchr finds the string's terminator when asked for '\0',
    // which would wrongly count type 0 as a member.
    if (s->sensor_type == 0 || strchr(family->members, s->sensor_type) == nullptr) {
      Log(s, "SDISetSensorType didn't get a valid %s Sensor type (%u)", family->name, type);
      return kSdiUnexpected;
    }
    type = s->sensor_type;
  } else if (type > 255) {
    // A sensor type is one byte; a larger number names no type.
    Log(s, "SDISetSensorType didn't get a valid sensor type (%u)", type);
    return kSdiInvalidType;
  }
  char command[16];
  // numeric_type, as set by the last SDIGetSensorType, decides whether the type is written as
  // decimal digits or as its character.
  if (s->numeric_type) {
    snprintf(command, sizeof command, "?X9 %u!", type);
  } else {
    snprintf(command, sizeof command, "?X9 %c!", static_cast<char>(type));
  }
  const int32_t rc = Send(s, command);
  if (rc < 0) {
    Log(s, "SDISetSensorType received error %i", rc);
    return rc;
  }
  if (strstr(s->reply, "OK") != nullptr) {
    Log(s, "SDISetSensorType successfully set sensor type to \"%u\"", type);
    return 1;
  }
  Log(s, "SDISetSensorType could not set sensor type to \"%u\"", type);
  return kSdiUnexpected;
}

int32_t SDIGetSensorSN(SDISensor* s) {
  const int32_t rc = Send(s, "?X#!");
  if (rc < 0) {
    Log(s, "SDIGetSensorSN received error %i looking for X#", rc);
    return rc;
  }
  // Nothing after the address, whether the line ended with a carriage return
  // and line feed or with a bare carriage return: no serial number.
  const std::string_view value = SdiAnswerValue(s->reply);
  // An empty value returns 0 and leaves serial_number as it was.
  if (value.empty()) return 0;
  s->serial_number.Assign(value);
  Log(s, "SDIGetSensorSN found SN \"%s\"", s->serial_number.c_str());
  return 1;
}

int32_t SDISetSensorSN(SDISensor* s) {
  if (s->serial_number.empty()) {
    Log(s, "SDISetSensorSN didn't find a valid serial number");
    return 0;
  }
  char command[80];
  // Capping the serial number at 63 characters keeps the command within 68 bytes of the 80
  // available.
  snprintf(command, sizeof command, "?X#%.63s!", s->serial_number.c_str());
  // Returns 1 on "OK". If the last attempt failed on the channel, its error is returned even when
  // an earlier reply said "ERROR". Otherwise the result is -34 if any reply held "ERROR", and -22
  // if none did.
  int32_t result = kSdiCommandUnanswered;
  int32_t rc = 0;
  for (uint32_t attempt = 0; attempt < s->tries; ++attempt) {
    rc = Send(s, command);
    if (rc < 0) continue;
    if (strstr(s->reply, "OK") != nullptr) {
      Log(s, "SDISetSensorSN successfully set sensor serial number to \"%s\"",
          s->serial_number.c_str());
      return 1;
    }
    if (strstr(s->reply, "ERROR") != nullptr) result = kSdiErrorAnswer;
  }
  if (rc < 0) {
    Log(s, "SDISetSensorSN received error %i setting serial number.", rc);
    return rc;
  }
  return result;
}

}  // namespace halv
