/*
 * Answers the info command: connects once to the device on the port, judges it as an update's
 * checks would, disconnects, and reports either as JSON events or as lines of text.
 * JudgeInstrument compares the device's kind and firmware version with the held image and the
 * updater's own version. JudgeReader, in the digital-sensor build, checks the reader's kind and,
 * for a Handix, its firmware version and a hardware revision it queries from the device. Each
 * Verdict carries the exit status the update would end with, and a connect failure becomes a
 * user-facing reason through ConnectFailureMeaning.
 */
#include "cli/info_command.h"

#include <cctype>
#include <cstdio>

#include "app/build_product.h"
#include "app/messages.h"
#include "bsl/host_bsl.h"
#include "cli/exit_status.h"
#include "logger/logger_link.h"
#include "protocol/instrument.h"
#include "serial/port.h"

namespace halv::cli {
namespace {

// The source tag of this file's diagnostic log lines.
constexpr const char* kHostTag = "HalvBSL Host";

// The reader a digital sensor is updated through must carry the update as
// the sensor sequence checks it: a VADRO Comm Device, or a Handix from
// firmware 1.23 and hardware revision B on.
constexpr uint32_t kLowestReaderVersion = 123;
// Compared as a byte: 'B' and later letters pass, while 'A', a digit or no reply at all fails.
constexpr char kLowestReaderRevision = 'B';
// How long the hardware-version query waits for the reader's '>' prompt.
constexpr uint32_t kRevisionWaitMs = 1500;

// kExitSuccess with a non-empty reason means the update can go ahead, with a remark to show
// alongside.
struct Verdict {
  int status = kExitSuccess;
  std::string reason;  // why not, or a remark on a run that can go ahead
};

// The instrument build: what the update sequence's checks would say about
// the device against the image held (the build's, or a file's with --rep or
// --factory).
Verdict JudgeInstrument(const DeviceInfo& device, const UpdateSettings& settings, int image_kind) {
  // The checks run in a fixed order and the first that fails decides the verdict: kind, then
  // support, then above the window, then below it, then newer than the updater. For example,
  // firmware 1.30 against a window of 1.00 to 1.20 is reported as too new.
  const std::string found = device.kind_name.c_str();
  const std::string version = msg::Version(device.firmware_version);
  // In factory mode update asks instead of refusing.
  const std::string asks = settings.factory_mode ? " (in factory mode update asks first)" : "";
  if (device.kind != image_kind) {
    return {kExitWrongDevice, "a " + found + ", which this " + settings.device_name +
                                  " updater does not serve" + asks};
  }
  if (!device.supported) return {kExitWrongDevice, "firmware " + version + " is too old"};
  // This note is only added to the two version-window refusals.
  const std::string forced = settings.FactorySwitch() ? " (update asks whether to force it)" : "";
  if (device.version_window && device.firmware_version > device.highest_version) {
    return {kExitWrongDevice, "firmware " + version + " is too new (this updater works with " +
                                  msg::Version(device.highest_version) + " or older)" + forced};
  }
  if (device.version_window && device.firmware_version < device.lowest_version) {
    return {kExitWrongDevice, "firmware " + version + " is too old (this updater works with " +
                                  msg::Version(device.lowest_version) + " or newer)" + forced};
  }
  // This is only a remark, so the status stays success. For example, an updater holding 1.20 and a
  // device on 1.25 counts as updatable, with the remark that update asks first.
  if (device.firmware_version > settings.updater_firmware_version) {
    return {kExitSuccess, "it asks first: firmware " + version + " is newer than this updater's " +
                              msg::Version(settings.updater_firmware_version)};
  }
  // An empty verdict means success, with nothing to remark.
  return {};
}

// The digital-sensor build: the device on the port is the reader, which
// `update` checks before it reaches the sensor behind it.
Verdict JudgeReader(InstrumentConnection* connection, const DeviceInfo& device) {
  const std::string found = device.kind_name.c_str();
  const uint8_t kind = connection->settings.device_kind;
  // A Comm Device is accepted without querying it further.
  if (kind == kLoggerKindCommDevice) return {};
  if (kind != kLoggerKindHandix) {
    return {kExitWrongDevice,
            "a " + found + ", not a Handix or VADRO Comm Device that carries sensor updates"};
  }
  char reply[32] = {};
  uint32_t length = sizeof reply;
  uint32_t elapsed = 0;
  // Asks the reader for its hardware version; rc of 1 or more is treated as a reply in the buffer,
  // with length giving how many bytes came back.
  const int32_t rc = DeviceCommand(ConnectionLink(connection), "get -hver\r", '>', kRevisionWaitMs,
                                   reply, &length, &elapsed);
  char revision = '\0';
  // The revision is the first non-blank byte of the reply. The loop is bounded by both the
  // reported length and the buffer size.
  for (uint32_t i = 0; rc >= 1 && i < length && i < sizeof reply; ++i) {
    if (!isspace(static_cast<unsigned char>(reply[i]))) {
      revision = reply[i];
      break;
    }
  }
  const uint32_t version = static_cast<uint32_t>(connection->settings.firmware_version);
  // All three conditions must hold. Version 123 with revision 'B' passes; 122, 'A' or a failed
  // query refuses.
  if (rc >= 1 && version >= kLowestReaderVersion && revision >= kLowestReaderRevision) return {};
  std::string what = "a " + found + " " + msg::Version(version);
  // The revision is only quoted when it is printable, so a stray byte in the reply never reaches
  // the message.
  if (revision != '\0' && isprint(static_cast<unsigned char>(revision))) {
    what += std::string(" with hardware revision '") + revision + "'";
  }
  return {kExitWrongDevice, what +
                                ", which cannot carry a sensor update (firmware 1.23 and "
                                "hardware revision B or later needed)"};
}

// What a device reported, fit for a terminal: a control byte in a reply
// (an escape sequence, a bell) is shown as "?" instead of being obeyed.
std::string Printable(const char* reply) {
  // Bytes from 0x80 upward are left as they are; only the C0 control bytes and DEL are replaced.
  std::string text = reply;
  for (char& c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return text;
}

void PrintDevice(const DeviceInfo& device) {
  printf("Device:    %s (kind %d)\n", device.kind_name.c_str(), device.kind);
  // The "Reports" line is left out when the device gave no identification text.
  if (!device.identification.empty()) {
    printf("Reports:   %s\n", Printable(device.identification.c_str()).c_str());
  }
  printf("Version:   %s\n", msg::Version(device.firmware_version).c_str());
}

}  // namespace

// Codes not named here fall to the default message, which carries the number.
std::string ConnectFailureMeaning(int32_t rc, const std::string& program) {
  switch (rc) {
    case kPortNoDevice:
      return "there is no such port ('" + program + " ports' lists them)";
    case kPortBusy:
      return "the port is in use by another program";
    case kPortNoPermission:
      return "no permission: join the dialout group (sudo usermod -aG dialout $USER, "
             "then log out and in again)";
    case kLoggerNothingListening:
    case kLoggerNoAnswer:
      return "nothing answered (check the cable, the port and that the device is on)";
    case kProtocolCannotUpdate:
      return "the device that answered is not one this updater knows";
    default:
      return "the connection failed (error " + std::to_string(rc) + ")";
  }
}

int InfoCommand(TerminalWindow* window, DiagLog* log, InstrumentConnection* connection,
                const UpdateSettings& settings, int image_kind) {
  const std::string& port = settings.port_name;
  const std::string program = window->ProgramName();
  DeviceInfo device;
  const int32_t rc = DPConnect(connection, port.c_str(), 2, 3, &device);
  Verdict verdict;
  bool identified = false;
  // A loader answering means no device was identified, yet the status stays success: info exits 0
  // and says update can finish the run.
  if (rc == kBslAlreadyActive || rc == kBslWaitingForHost) {
    verdict.reason =
        "a firmware loader is waiting: an earlier update did not finish; run update "
        "to finish it";
    LogMessage(log, kLogNote, kHostTag, "info: a firmware loader answered on %s (%d)", port.c_str(),
               rc);
  } else if (rc < 0 && (rc != kProtocolCannotUpdate || device.kind == 0)) {
    // The number stays in the log; the user reads what it means.
    LogMessage(log, kLogError, kHostTag, "info: could not identify the device on %s (%d)",
               port.c_str(), rc);
    // kProtocolCannotUpdate with a known kind does not end here; that device counts as identified
    // and is judged below.
    verdict = {kExitConnection, ConnectFailureMeaning(rc, program)};
  } else {
    identified = true;
    verdict = kSensorBuild ? JudgeReader(connection, device)
                           : JudgeInstrument(device, settings, image_kind);
    // A device the judges would accept, but whose firmware the connect reported as not updatable,
    // is refused. A verdict that already refused keeps its own reason.
    if (rc == kProtocolCannotUpdate && verdict.status == kExitSuccess) {
      verdict = {kExitWrongDevice, "this firmware version cannot be updated"};
    }
  }
  // The device is released before any output is written, whatever the verdict.
  DPDisconnect(connection, false);

  const bool can = verdict.status == kExitSuccess;
  // In JSON mode the device event is only sent for an identified device. The result event is
  // always sent, and its reason may be empty.
  if (window->Json()) {
    if (identified) {
      JsonEvent event = window->Event("device");
      event.Number("kind", device.kind)
          .Text("name", device.kind_name.c_str())
          .Text("reports", device.identification.c_str())
          .Text("version", msg::Version(device.firmware_version));
      window->Emit(event);
    }
    JsonEvent result = window->Event("result");
    result.Number("status", verdict.status).Bool("can_update", can).Text("reason", verdict.reason);
    window->Emit(result);
    return verdict.status;
  }
  // Only this case writes to standard error, since there is no device to show.
  if (!identified && !can) {
    fprintf(stderr, "Could not identify the device on %s: %s.\n", port.c_str(),
            verdict.reason.c_str());
    return verdict.status;
  }
  // Only the waiting-loader case reaches this point.
  if (!identified) {
    printf("Device:    %s\n", verdict.reason.c_str());
    printf("Update:    this updater can finish the update\n");
    return verdict.status;
  }
  PrintDevice(device);
  const char* subject =
      kSensorBuild ? "this updater can update a sensor through it" : "this updater can update it";
  if (can) {
    // A remark is added in parentheses, as in "(it asks first: ...)"; with no remark the line ends
    // after the subject.
    printf("Update:    %s%s%s\n", subject, verdict.reason.empty() ? "" : " (",
           verdict.reason.empty() ? "" : (verdict.reason + ")").c_str());
  } else {
    printf("Update:    this updater cannot update it: %s\n", verdict.reason.c_str());
  }
  return verdict.status;
}

}  // namespace halv::cli
