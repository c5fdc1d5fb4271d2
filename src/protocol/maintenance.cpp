// The checks and maintenance around an update: battery, the new firmware's
// self-check, the data erase and the clock.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "logger/settings_transfer.h"
#include "protocol/instrument.h"
#include "protocol/wall_clock.h"
#include "serial/clock.h"

namespace halv {
namespace {

// The Unix time of 1 January 2000 at midnight UTC; DPSetTime subtracts it to move wall-clock
// seconds onto the device's count.
constexpr int64_t kSeconds1970To2000 = 946684800;
// DPCheckFirmware ends early on a good or corrupt reply, so this count only limits retries after
// failed exchanges or unreadable replies.
constexpr int kFirmwareCheckTries = 3;

// Reads time(); on its failure value of -1 the error receives errno and seconds is left untouched.
bool SystemWallClock(int64_t* seconds, int* error) {
  const time_t now = ::time(nullptr);
  if (now == static_cast<time_t>(-1)) {
    *error = errno;
    return false;
  }
  *seconds = static_cast<int64_t>(now);
  return true;
}

// ReadWallClock always calls through this pointer, so SetWallClockSource can replace time() as the
// clock DPSetTime uses.
WallClockSource g_wall_clock = &SystemWallClock;

// The instruments whose data is erased with a plain "yes".
bool ErasesWithYes(int kind) {
  switch (kind) {
    case 7:
    case 8:
    case 9:
    case 11:
    case 14:
    case 15:
    case 16:
    case 22:
    case 23:
      return true;
    default:
      return false;
  }
}

// The instruments whose clock is set in seconds since 2000.
bool SetsSeconds(int kind) {
  switch (kind) {
    case 8:
    case 11:
    case 15:
    case 16:
    case 21:
    case 22:
    case 23:
      return true;
    default:
      return false;
  }
}

// The length passed to DeviceCommand is a local copy, so the caller's capacity is never changed by
// the call; every reply is read up to the '>' prompt.
int32_t Exchange(InstrumentConnection* c, const char* command, uint32_t wait_ms, char* reply,
                 uint32_t capacity, uint32_t* elapsed) {
  uint32_t length = capacity;
  return DeviceCommand(c->link.get(), command, '>', wait_ms, reply, &length, elapsed);
}

}  // namespace

// Returns the source in place before, so a caller can put it back; a null source falls back to the
// system clock, so g_wall_clock is never null.
WallClockSource SetWallClockSource(WallClockSource source) {
  WallClockSource previous = g_wall_clock;
  g_wall_clock = source != nullptr ? source : &SystemWallClock;
  return previous;
}

bool ReadWallClock(int64_t* seconds, int* error) {
  return g_wall_clock(seconds, error);
}

int32_t DPCheckBattery(InstrumentConnection* connection, int32_t* percent) {
  if (connection == nullptr || percent == nullptr) return kProtocolMissingArgument;
  char reply[32];
  uint32_t elapsed = 0;
  const int32_t result = Exchange(connection, "get -batt\r", 2000, reply, sizeof reply, &elapsed);
  *percent = -1;
  // The percentage was set to -1 before this check, so a failed exchange or an unparsable reply
  // leaves -1 for the caller; a reply of "87" gives 87 and a result of 1.
  if (result < 0) return result;
  int value = 0;
  if (sscanf(reply, "%d", &value) != 1) {
    LogMessage(connection->log, kLogError, kProtocolTag,
               "DPCheckBattery failed to parse battery power (%d ms)",
               static_cast<int32_t>(elapsed));
    return kProtocolBadReply;
  }
  *percent = value;
  LogMessage(connection->log, kLogNote, kProtocolTag, "DPCheckBattery: %d%% battery (%d ms)", value,
             static_cast<int32_t>(elapsed));
  return 1;
}

int32_t DPCheckFirmware(InstrumentConnection* connection, uint8_t initialise) {
  if (connection == nullptr) return kProtocolMissingArgument;
  DiagLog* log = connection->log;
  const char* command = initialise ? "post -init\r" : "post\r";
  int32_t result = kProtocolBadReply;
  // result carries the latest attempt's outcome, so after three failures the caller gets the last
  // exchange error or kProtocolBadReply.
  for (int attempt = 0; attempt < kFirmwareCheckTries; ++attempt) {
    char reply[64];
    uint32_t elapsed = 0;
    result = Exchange(connection, command, 7000, reply, sizeof reply, &elapsed);
    if (result < 0) {
      LogMessage(log, kLogError, kProtocolTag,
                 "DPCheckFirmware can't determine firmware code status (error %d)", result);
    } else if (strstr(reply, "Code Good!") != nullptr) {
      LogMessage(log, kLogNote, kProtocolTag,
                 "DPCheckFirmware: Device reports good firmware code!");
      return 1;
    } else if (strstr(reply, "Code Corrupt!") != nullptr) {
      LogMessage(log, kLogError, kProtocolTag,
                 "DPCheckFirmware: Device reports corrupt firmware code!");
      return kProtocolRefused;
    } else {
      // A reply with neither marker replaces the exchange's non-negative result, so it cannot be
      // mistaken for success after the loop.
      result = kProtocolBadReply;
      LogMessage(log, kLogError, kProtocolTag,
                 "DPCheckFirmware can't determine firmware code status");
    }
    // The one-second pause also follows the last attempt.
    WaitMs(1000);
  }
  return result;
}

int32_t DPEraseData(InstrumentConnection* connection) {
  if (connection == nullptr) return kProtocolMissingArgument;
  const int kind = connection->device_kind;
  // Logger kinds erase through the logger link; any other kind not listed in ErasesWithYes gets
  // kProtocolNotForKind before anything is sent.
  if (IsLoggerKind(kind)) return EraseData(connection->link.get());
  if (!ErasesWithYes(kind)) return kProtocolNotForKind;
  char reply[32];
  uint32_t elapsed = 0;
  int32_t result = Exchange(connection, "yes\r", 17000, reply, sizeof reply, &elapsed);
  // Only a positive result has a reply to search; zero or a negative result is logged and returned
  // unchanged.
  if (result > 0) {
    if (strstr(reply, "OK") != nullptr) {
      LogMessage(connection->log, kLogNote, kProtocolTag, "DPEraseData erased device data (%d ms)",
                 static_cast<int32_t>(elapsed));
      return 1;
    }
    if (strstr(reply, "DataFlash FAIL") != nullptr) {
      LogMessage(connection->log, kLogError, kProtocolTag,
                 "DPEraseData failed due to a broken DataFlash (%d ms)",
                 static_cast<int32_t>(elapsed));
      return kProtocolBrokenDataFlash;
    }
    // A reply with neither "OK" nor "DataFlash FAIL" counts as unreadable.
    result = kProtocolBadReply;
  }
  LogMessage(connection->log, kLogError, kProtocolTag, "DPEraseData failed with error %d (%d ms)",
             result, static_cast<int32_t>(elapsed));
  return result;
}

int32_t DPSetTime(InstrumentConnection* connection) {
  if (connection == nullptr) return kProtocolMissingArgument;
  // The device row's set_time flag decides; a row without it returns before any exchange or clock
  // read.
  if (!connection->device.set_time) return kProtocolNotForKind;
  const uint32_t start = MsTick();
  int32_t result = 0;
  bool done = false;
  long seconds = 0;
  if (SetsSeconds(connection->device_kind)) {
    int64_t now = 0;
    int error = 0;
    if (!ReadWallClock(&now, &error)) {
      LogMessage(connection->log, kLogError, kProtocolTag,
                 "DPSetTime failed to get system time with error %d", error);
      return kProtocolBadReply;
    }
    // The device keeps local time in seconds since 1 January 2000.
    seconds = static_cast<long>(now + UtcOffsetSeconds() - kSeconds1970To2000);
    char command[48];
    snprintf(command, sizeof command, "set -sec %ld\r", seconds);
    char reply[32];
    uint32_t elapsed = 0;
    result = Exchange(connection, command, 20000, reply, sizeof reply, &elapsed);
    done = result > 0 && strstr(reply, "OK") != nullptr;
  } else {
    int64_t time = 0;
    // Kinds that do not take seconds go through the logger link's DeviceTime; seconds then only
    // feeds the log line.
    result = DeviceTime(connection->link.get(), &time, 1);
    seconds = static_cast<long>(time);
    done = result > 0;
  }
  if (done) {
    LogMessage(connection->log, kLogProgress, kProtocolTag, "DPSetTime set the time to: %ld",
               seconds);
  } else {
    LogMessage(connection->log, kLogProgress, kProtocolTag, "DPSetTime got error %d (%d ms)",
               result, static_cast<int32_t>(MsTick() - start));
  }
  // done only chooses which line is logged; the caller gets the exchange's result as it came back.
  return result;
}

}  // namespace halv
