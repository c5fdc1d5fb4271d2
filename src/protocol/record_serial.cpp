// The equation and user records read from and written to the device.
#include <cstdio>
#include <cstring>

#include "logger/logger_link.h"
#include "protocol/settings_capture.h"

namespace halv {
namespace {

// Used only when the count query itself fails: that many slots are allocated and reading stops at
// the first index that fails. For example, a failed equation query allocates 100 and a failure at
// index 12 leaves 12 records.
constexpr int32_t kAssumedEquations = 100;
constexpr int32_t kAssumedUsers = 25;
// More than any instrument keeps; a wild count must not exhaust memory.
constexpr int32_t kMostRecords = 1000;

}  // namespace

// Any held list is released first, then the count is asked for, that many records are allocated
// and each is read by index; reported records whether the count came from the instrument.
int32_t GetRecords_Serial(InstrumentConnection* connection, RecordList* list, int type) {
  DiagLog* log = connection->log;
  const char* word = RecordTypeWord(type);
  if (word == nullptr || list == nullptr) {
    LogMessage(log, kLogNote, kProtocolTag,
               "GetRecords_Serial found an unexpected record type \"%d\"", type);
    return kProtocolNotForDevice;
  }
  if (ReleaseRecords(list)) {
    LogMessage(log, kLogNote, kProtocolTag, "GetRecords_Serial found a non-null \"%s\" set", word);
  }
  char command[32];
  snprintf(command, sizeof command, "get -%s\r", word);
  char reply[32];
  uint32_t length = sizeof reply;
  uint32_t elapsed = 0;
  int32_t count = 0;
  bool reported = false;
  if (DeviceCommand(connection->link.get(), command, '>', 2000, reply, &length, &elapsed) < 0) {
    // With an assumed count reported stays false, so list->reported is left at the zero
    // ReleaseRecords set.
    count = type == kEquationRecords ? kAssumedEquations : kAssumedUsers;
  } else if (sscanf(reply, "%d", &count) != 1 || count < 0) {
    count = 0;
  } else {
    reported = true;
  }
  // A reply of "5000" is cut to 1000 before allocation.
  if (count > kMostRecords) count = kMostRecords;
  if (count == 0) {
    LogMessage(log, kLogNote, kProtocolTag,
               "GetRecords_Serial found no \"%s\" records in instrument", word);
    return 0;
  }
  LogMessage(log, kLogNote, kProtocolTag, "GetRecords_Serial instrument reports %d \"%s\" records",
             count, word);
  if (!AllocateRecords(list, count)) {
    LogMessage(log, kLogNote, kProtocolTag,
               "GetRecords_Serial couldn't allocate memory for %d records", count);
    return kProtocolNoMemory;
  }
  int32_t read = 0;
  for (; read < count; ++read) {
    snprintf(command, sizeof command, "get -%s %d", word, read);
    FixedText<257>& value = list->records[read].value;
    // The first failed or empty read clears that slot and ends the loop, so read counts only the
    // records before it.
    if (GetValueString(connection, command, 2000, value.text, FixedText<257>::Capacity()) <= 0) {
      value.Clear();
      break;
    }
  }
  LogMessage(log, kLogNote, kProtocolTag, "GetRecords_Serial retrieved %d of %d \"%s\" records",
             read, count, word);
  // For example, a reported 10 of which 7 were read leaves count 7 and reported 10.
  list->count = read;
  // Records the instrument said it holds but that could not be read are no
  // complete capture: the restore must leave the device's list alone.
  if (reported) list->reported = count;
  return RecordsPartial(*list) ? kProtocolPartlyDone : 1;
}

int32_t SetRecords_Serial(InstrumentConnection* connection, RecordList* list, int type) {
  DiagLog* log = connection->log;
  const char* word = RecordTypeWord(type);
  if (word == nullptr || list == nullptr) {
    LogMessage(log, kLogNote, kProtocolTag,
               "SetRecords_Serial found an unexpected record type \"%d\"", type);
    return kProtocolNotForDevice;
  }
  // An empty or unallocated list sends nothing and returns 0.
  if (list->count <= 0 || list->records == nullptr) {
    LogMessage(log, kLogNote, kProtocolTag, "SetRecords_Serial found an empty \"%s\" set", word);
    return 0;
  }
  // AlphabetizeRecords runs before any index is sent, so the indexes written follow the order it
  // leaves the list in.
  AlphabetizeRecords(connection, list, type);
  int32_t index = 0;
  // The loop stops at the first empty value, so records after it are not sent; a failed set does
  // not stop it.
  for (; index < list->count && !list->records[index].value.empty(); ++index) {
    const char* value = list->records[index].value.c_str();
    char command[300];
    // The %.256s bound matches the record's text capacity; with an index of at most three digits
    // the command stays well inside 300 bytes.
    snprintf(command, sizeof command, "set -%s %d %.256s\r", word, index, value);
    char reply[32];
    uint32_t length = sizeof reply;
    uint32_t elapsed = 0;
    const int32_t result =
        DeviceCommand(connection->link.get(), command, '>', 2000, reply, &length, &elapsed);
    if (result > 0 && strstr(reply, "OK") != nullptr) {
      LogMessage(log, kLogNote, kProtocolTag, "SetRecords_Serial set \"%s\" %d to \"%s\" (%d ms)",
                 word, index, value, static_cast<int32_t>(elapsed));
    }
  }
  LogMessage(log, kLogNote, kProtocolTag, "SetRecords_Serial retrieved %d of %d \"%s\" records",
             index, list->count, word);
  // 1 is returned whatever the individual sets returned; a failed set shows only as a missing log
  // line.
  return 1;
}

}  // namespace halv
